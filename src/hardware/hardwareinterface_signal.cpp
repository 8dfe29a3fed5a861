// HardwareInterface: test preparation (limits the frame reports, labels and
// relations of every light path) and the reading of signal frames into the
// test core's maps.

#include "hardwareinterface.h"

#include "deviceerror.h"
#include "deviceinfokey.h"
#include "signalkind.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

namespace {

// LEDs of one A5 01 chunk.
constexpr int kChunk = 55;
// Read time-out of a signal chunk, in ms.
constexpr int kChunkTimeoutMs = 30;
// Wait for an idle frame before a read, in ms.
constexpr int kIdleTimeoutMs = 30000;

const QString kAbsolute = QStringLiteral("Absolute");
const QString kPercent = QStringLiteral("Percent");

QString Hex(int32_t n)
{
    return QStringLiteral("0x%1").arg(quint32(n), 8, 16, QLatin1Char('0'));
}

// A status result of a limits query: the command is not supported this way.
bool IsStatusResult(int32_t r)
{
    // The comparison is signed, so negative error codes are never status results. For example,
    // 0x1000 counts as a status result while -5 does not.
    return r > 0xFFF;
}

} // namespace

// Limits of one axis and direction as a frame reports them, in signal units.
struct HardwareInterface::SLimitSet
{
    // Each pair holds an upper and lower bound in signal units, after the reply's or block's
    // values are scaled.
    uint32_t adcHi = 0, adcLo = 0;
    uint32_t untHi = 0, untLo = 0;
    uint32_t agcHi = 0, agcLo = 0;
    // Only the A8 16 reply sets the reverse bounds and the tolerance. For A8 06 and the parameter
    // block they stay at the full byte range 0..255 and at 0.
    uint32_t reverseHi = 255, reverseLo = 0;
    uint32_t problemHi = 0, problemLo = 0;
    uint32_t tolerance = 0;
    QString strUntType = kAbsolute;
};

int32_t HardwareInterface::AxisIndex(const QString &strAxis) const
{
    const int n = m_lstAxisNames.indexOf(strAxis);
    // A name missing from m_lstAxisNames is treated as the X axis.
    return n < 0 ? CPanelGeometry::AxisX : n;
}

uint8_t HardwareInterface::SignalSelector(const QString &strAxis, const QString &strDir, const QString &strKind)
{
    // The selector adds 1 for Y, 2 for T1 or 4 for T0, and 6 for ORG or 12 for AGC. For example,
    // Y, T0, AGC gives 1 + 4 + 12 = 17. X with any other direction and kind gives 0.
    int n = strAxis == QLatin1String("Y") ? 1 : 0;
    if (strDir == QLatin1String("T1"))
        n += 2;
    else if (strDir == QLatin1String("T0"))
        n += 4;
    if (strKind == QLatin1String("ORG"))
        n += 6;
    else if (strKind == SignalKind::kAgc)
        n += 12;
    return uint8_t(n);
}

SignalFrame HardwareInterface::ShiftFrame(const SignalFrame &frame, int p)
{
    const int n = frame.size();
    SignalFrame out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Each output sample i is taken from i + p, clamped to the frame. With n = 5 and p = 2,
        // the result is [f2, f3, f4, f4, f4]. An empty frame stays empty.
        const qint64 k = qBound<qint64>(0, qint64(i) + p, n - 1);
        out.append(frame[int(k)]);
    }
    return out;
}

// ---------------------------------------------------------------- limits

void HardwareInterface::PrepareSignalAxes(int nDivide, int nAxisMinimum)
{
    for (int a = 0; a < m_lstAxisNames.size() && a < 2; ++a) {
        // Axes under nAxisMinimum or with no LEDs are not prepared, and their map entries are left
        // as they were.
        if (m_panelGeometry.Total(a) < nAxisMinimum || m_panelGeometry.Total(a) <= 0)
            continue;
        CAxisSignalInfo &axis = GetAxisSignalMap()[m_lstAxisNames[a]];
        const int nMax = m_panelGeometry.MaxSignal(a);
        axis.SetMaxValue(255);
        axis.SetSignalStart(uint32_t(m_panelGeometry.SignalStart(a)));
        axis.SetMaxSignal(uint32_t(nMax));
        if (nDivide != 0)
            axis.SetDivide(QList<uint32_t>{uint32_t(nDivide), uint32_t(std::max(nMax - nDivide, 0))});
    }
}

void HardwareInterface::AppendLimits(int nAxis, int nDir, const SLimitSet &l, int nDivide, double dFactor)
{
    // operator[] creates the axis entry if it is missing. An index outside m_lstAxisNames yields
    // the empty name.
    CAxisSignalInfo &axis = GetAxisSignalMap()[m_lstAxisNames.value(nAxis)];
    const QString strDir = m_lstDirNames.value(nDir);
    // One set of ranges is appended per zone, so the zones are told apart by the order of the
    // AddTestStandard calls. A second call for the same direction adds more ranges rather than
    // replacing them.
    const int nZones = nDivide != 0 ? 3 : 1;
    for (int z = 0; z < nZones; ++z) {
        uint32_t nAdcLo = l.adcLo;
        // The edge zones of the straight direction may sit lower by the threshold factor.
        if (nZones == 3 && z != 1 && nDir == 1)
            nAdcLo = uint32_t(std::trunc(double(l.adcLo) * dFactor));
        axis.AddTestStandard(strDir, SignalKind::kAdc, nAdcLo, l.adcHi);
        axis.AddTestStandard(strDir, SignalKind::kUnt, l.untLo, l.untHi);
        axis.AddTestStandard(strDir, SignalKind::kAgc, l.agcLo, l.agcHi);
        axis.AddTestStandard(strDir, SignalKind::kReverse, l.reverseLo, l.reverseHi);
        axis.AddProblemStandard(strDir, SignalKind::kAdc, l.problemLo, l.problemHi);
    }
    // The tolerance, standard types and display bases are set once per direction, not per zone.
    axis.SetMaxTolerantSignalCount(strDir, l.tolerance);
    axis.SetStandardType(strDir, SignalKind::kAdc, kAbsolute);
    axis.SetStandardType(strDir, SignalKind::kAgc, kAbsolute);
    axis.SetStandardType(strDir, SignalKind::kUnt, l.strUntType);
    axis.SetStandardType(strDir, SignalKind::kReverse, kAbsolute);
    axis.SetBaseShow(strDir, SignalKind::kAdc, SignalKind::kAdc, SignalKind::kAdc);
    axis.SetBaseShow(strDir, SignalKind::kAgc, SignalKind::kAgc, SignalKind::kAgc);
    axis.SetBaseShow(strDir, SignalKind::kUnt, SignalKind::kAdc, SignalKind::kUnt);
    axis.SetBaseShow(strDir, SignalKind::kReverse, SignalKind::kReverse, SignalKind::kAdc);
}

int32_t HardwareInterface::ReadSignalA816(int nAxis, int nDir, int nDivide, double dFactor)
{
    CDeviceReport request = CDeviceReport::Request(Opcode::kSignalA816, 2);
    request.Set(5, uint8_t(nDir));
    // The axis byte is inverted: X (0) is sent as 1 and Y (1) as 0. The reply must echo both bytes
    // at [5] and [6].
    request.Set(6, uint8_t(1 - nAxis));
    return RunCommand(request, READ_TIMEOUT_MS, [&](const CDeviceReport &r) -> std::optional<int32_t> {
        if (r.IsStatusFor(Opcode::kSignalA816)) {
            // 0x81: done, but nothing reported for this direction.
            if (r.Status() == CDeviceReport::kStatusDone)
                return 0;
            // A busy frame gives RESULT_BUSY and any other status gives RESULT_STATUS. These are
            // the values kLimitsA816 stops on.
            return r.Status() == CDeviceReport::kStatusBusy ? RESULT_BUSY : RESULT_STATUS;
        }
        if (!r.IsData(Opcode::kSignalA816) || r.At(5) != request.At(5) || r.At(6) != request.At(6))
            return std::nullopt;
        SLimitSet l;
        // Each 16-bit little-endian field is divided by 4 with a right shift. For example, 800
        // becomes 200.
        l.adcHi = r.U16Le(11) >> 2;
        l.adcLo = r.U16Le(13) >> 2;
        l.untHi = r.U16Le(19) >> 2;
        l.untLo = r.U16Le(21) >> 2;
        // A zero byte at [23] means the UNT bounds are absolute, and anything else means they are
        // percentages.
        l.strUntType = r.At(23) == 0 ? kAbsolute : kPercent;
        l.reverseHi = r.U16Le(29) >> 2;
        l.reverseLo = r.U16Le(31) >> 2;
        l.problemHi = r.U16Le(33) >> 2;
        l.problemLo = r.U16Le(35) >> 2;
        l.agcHi = r.U16Le(37) >> 2;
        l.agcLo = r.U16Le(39) >> 2;
        l.tolerance = r.At(45);
        AppendLimits(nAxis, nDir, l, nDivide, dFactor);
        return 0;
    });
}

int32_t HardwareInterface::ReadSignalA806(int nAxis, int nDir, int nDivide, double dFactor)
{
    CDeviceReport request = CDeviceReport::Request(Opcode::kSignalA806, 2);
    request.Set(5, uint8_t(nDir));
    request.Set(6, uint8_t(1 - nAxis));
    const int nOffset = m_panelGeometry.Offset(nAxis, nDir);
    const int nMax = m_panelGeometry.MaxSignal(nAxis);
    const uint16_t nFirst = uint16_t(std::max(0, nOffset));
    // The reply must echo the sensor range this direction covers. With nMax 100, offset -3 gives
    // 0..96 and offset 2 gives 2..99.
    const uint16_t nLast = uint16_t(std::min(nMax - 1 + nOffset, nMax - 1));
    return RunCommand(request, READ_TIMEOUT_MS, [&](const CDeviceReport &r) -> std::optional<int32_t> {
        if (!r.IsData(Opcode::kSignalA806) || r.U16Le(5) != nFirst || r.U16Le(7) != nLast)
            return std::nullopt;
        SLimitSet l;
        l.adcHi = r.U16Le(9) >> 2;
        l.adcLo = r.U16Le(11) >> 2;
        // The UNT upper bound here is a single byte, still divided by 4. The lower bound is fixed
        // at 0.
        l.untHi = uint32_t(r.At(13)) >> 2;
        l.untLo = 0;
        l.problemHi = r.U16Le(19) >> 2;
        l.problemLo = r.U16Le(21) >> 2;
        l.agcHi = r.U16Le(23) >> 2;
        l.agcLo = r.U16Le(25) >> 2;
        AppendLimits(nAxis, nDir, l, nDivide, dFactor);
        return 0;
    });
}

// Describes one way of reading limits: the retry family and name, the reader called per axis and
// direction, and the test for a result that ends the walk.
struct HardwareInterface::SLimitsQuery
{
    const char *pszName;
    uint8_t nFamily;
    // Sends the query's opcode for one axis and direction and appends the
    // limits of its reply.
    int32_t (HardwareInterface::*read)(int nAxis, int nDir, int nDivide, double dFactor);
    // True for a result that ends the walk over the directions.
    bool (*stops)(int32_t nResult);
};

// A8 16 stops at a status (the command unsupported, the frame busy) as much
// as at a failure: every result above 0xFFF taken as unsigned.
const HardwareInterface::SLimitsQuery HardwareInterface::kLimitsA816{
    "GetSignalA816", CommandFamily::kGetSignalA816, &HardwareInterface::ReadSignalA816,
    [](int32_t nResult) { return uint32_t(nResult) > 0xFFF; }};
// A8 06 answers with data only: it stops at a failure.
const HardwareInterface::SLimitsQuery HardwareInterface::kLimitsA806{
    "GetSignalA806", CommandFamily::kGetSignalA806, &HardwareInterface::ReadSignalA806,
    [](int32_t nResult) { return nResult < 0; }};

int32_t HardwareInterface::GetLimits(const SLimitsQuery &query, int nAxis, int nDir, int nDivide, double dFactor)
{
    return RunWithRetry(
        query.nFamily, [&] { return (this->*query.read)(nAxis, nDir, nDivide, dFactor); }, query.pszName);
}

int32_t HardwareInterface::GetLimitsWithThreshold(const SLimitsQuery &query)
{
    int nDivide = 0;
    double dFactor = 1.0;
    // The threshold query supplies the zone border and the edge factor that AppendLimits uses for
    // every direction.
    int32_t r = GetSignalThreshold(&nDivide, &dFactor);
    if (r < 0)
        return r;
    PrepareSignalAxes(nDivide, 1);
    for (int a = 0; a < 2 && a < m_lstAxisNames.size(); ++a) {
        if (m_panelGeometry.Total(a) <= 0)
            continue;
        // Directions 0, 1 and 2 are walked in the same order as m_lstDirNames. Direction 1 is the
        // straight one.
        for (int d = 0; d < 3; ++d) {
            r = GetLimits(query, a, d, nDivide, dFactor);
            if (query.stops(r))
                return r;
        }
    }
    // The result is the last reader's result. It is 0 from the threshold if no axis has LEDs.
    // InitTestConfig inspects it with IsStatusResult.
    return r;
}

int32_t HardwareInterface::GetSignalA816(int nAxis, int nDir, int nDivide, double dFactor)
{
    return GetLimits(kLimitsA816, nAxis, nDir, nDivide, dFactor);
}

int32_t HardwareInterface::GetSignalA816WithThreshold()
{
    return GetLimitsWithThreshold(kLimitsA816);
}

int32_t HardwareInterface::GetSignalA806(int nAxis, int nDir, int nDivide, double dFactor)
{
    return GetLimits(kLimitsA806, nAxis, nDir, nDivide, dFactor);
}

int32_t HardwareInterface::GetSignalA806WithThreshold()
{
    return GetLimitsWithThreshold(kLimitsA806);
}

int32_t HardwareInterface::ConvertSignal(const QByteArray &block)
{
    // A block shorter than ParamBlockSize is refused before any query is sent.
    if (block.size() < CPanelGeometry::ParamBlockSize)
        return ERROR_CODE_NULL_DEVICE;
    int nDivide = 0;
    double dFactor = 1.0;
    const int32_t r = GetSignalThreshold(&nDivide, &dFactor);
    if (r < 0)
        return r;
    PrepareSignalAxes(nDivide, 1);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(block.constData());
    // Signed 16-bit words as the block stores them; a negative limit is no limit a frame can mean.
    auto word = [p](int nOffset, int nDivisor) -> uint32_t {
        // The sign is applied before the check. Bytes 0x10 0xFF give -240, which is read as 0 with
        // a warning. Division truncates toward zero, so -3 / 4 becomes 0 without a warning.
        const int v = int16_t(uint16_t(p[nOffset] | (p[nOffset + 1] << 8))) / nDivisor;
        if (v < 0) {
            qWarning() << "Parameter block: negative limit" << v << "at offset" << nOffset << "read as 0";
            return 0;
        }
        return uint32_t(v);
    };
    for (int a = 0; a < 2 && a < m_lstAxisNames.size(); ++a) {
        if (m_panelGeometry.Total(a) < 1)
            continue;
        for (int d = 0; d < 3; ++d) {
            SLimitSet l;
            // Only the ADC bounds differ per direction, at 104 + 2d and 110 + 2d. UNT, problem and
            // AGC bounds are shared by all directions and both axes. The AGC words are divided by
            // 4.
            l.adcHi = word(104 + 2 * d, 1);
            l.adcLo = word(110 + 2 * d, 1);
            l.untHi = word(128, 1);
            l.untLo = 0;
            l.problemHi = word(130, 1);
            l.problemLo = word(132, 1);
            l.agcHi = word(134, 4);
            l.agcLo = word(136, 4);
            AppendLimits(a, d, l, nDivide, dFactor);
        }
    }
    return 0;
}

int32_t HardwareInterface::CheckTestRanges()
{
    for (int a = 0; a < 2 && a < m_lstAxisNames.size(); ++a) {
        if (m_panelGeometry.Total(a) <= 0)
            continue;
        const QString &strAxis = m_lstAxisNames[a];
        const auto it = GetAxisSignalMap().constFind(strAxis);
        // The axis is expected to have divide.size() + 1 zones: 1 without a divide and 3 with one.
        // An axis missing from the map has one zone and no ranges, so it fails.
        const int nZones = it == GetAxisSignalMap().constEnd() ? 1 : it->GetDivide().size() + 1;
        for (const QString &strDir : qAsConst(m_lstDirNames)) {
            const CDirSignalInfo *pDir = it == GetAxisSignalMap().constEnd() ? nullptr : it->FindDir(strDir);
            const CSignalTypeInfo *pKind = pDir ? pDir->FindType(SignalKind::kAdc) : nullptr;
            const int nRanges = pKind ? pKind->GetTestStandards().size() : 0;
            if (nRanges < nZones) {
                qCritical().noquote() << QStringLiteral(
                                             "Test preparation: %1-%2 has %3 ADC test ranges for %4 zones; the frame "
                                             "reported no limits for it, so it could not be tested")
                                             .arg(strAxis, strDir)
                                             .arg(nRanges)
                                             .arg(nZones);
                // The failure carries the A8 16 family even when the limits came from A8 06 or
                // from the block.
                return FamilyCode(CommandFamily::kGetSignalA816, ERROR_CODE_NULL_DEVICE);
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------- labels and relations

int32_t HardwareInterface::MapSensorSides()
{
    CHardwareInfo &info = GetHardwareInfo();
    for (auto it = GetAxisSignalMap().begin(); it != GetAxisSignalMap().end(); ++it) {
        const int nAxis = AxisIndex(it.key());
        // The X axis pairs the Bottom side with the Top side, and the Y axis pairs Right with
        // Left.
        const QString strA = QLatin1String(nAxis == CPanelGeometry::AxisX ? "Bottom" : "Right");
        const QString strB = QLatin1String(nAxis == CPanelGeometry::AxisX ? "Top" : "Left");
        CAxisSignalInfo &axis = it.value();
        const int nDirs = axis.GetDirMap().size();
        const int nMax = int(axis.GetMaxSignal());
        const int s = int(axis.GetSignalStart());
        if (nMax <= 0)
            continue;

        // Every path names two of the axis's sensors s .. s + nMax - 1: their
        // side texts and the board-and-position texts are made once per side.
        QVector<QString> vecSideA(nMax), vecSideB(nMax), vecPlaceA(nMax), vecPlaceB(nMax);
        for (int n = 0; n < nMax; ++n) {
            vecSideA[n] = strA + QLatin1Char(':') + QString::number(s + n);
            vecSideB[n] = strB + QLatin1Char(':') + QString::number(s + n);
            vecPlaceA[n] = LedIndexText(strA, QString(), s + n, -1);
            // The -1 stands for the unused side, so each text describes one sensor. The two are
            // concatenated into the path label below.
            vecPlaceB[n] = LedIndexText(QString(), strB, -1, s + n);
        }
        // Directions are named by position in m_lstDirNames, not by the dir map's keys. operator[]
        // creates a direction entry if its name is not already there.
        for (int d = 0; d < nDirs && d < m_lstDirNames.size(); ++d) {
            const QString &strDir = m_lstDirNames[d];
            CDirSignalInfo &dir = axis.GetDirMap()[strDir];
            dir.GetSignalLabels().reserve(dir.GetSignalLabels().size() + nMax);
            dir.GetSignalRelations().reserve(dir.GetSignalRelations().size() + nMax);
            const int nOffset = m_panelGeometry.Offset(nAxis, d);
            for (int i = 0; i < nMax; ++i) {
                // k and r as offsets from the start s: the receiver is s + k, or s itself for k < 1.
                const int k = std::min(nOffset + i, nMax - 1);
                const int r = k >= 1 ? k : 0;
                const QString strRelation = vecSideA[i] + QLatin1Char('-') + vecSideB[r];
                // Every relation text is handed to the hardware info as well as stored in the
                // direction.
                info.ParseRelation(strRelation);
                dir.AddSignalLabel(vecPlaceA[i] + vecPlaceB[r]);
                dir.AddSignalRelation(strRelation);
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------- preparation

int32_t HardwareInterface::InitTestConfig()
{
    // The geometry is cleared first, so nothing from an earlier frame can carry into this
    // preparation.
    m_panelGeometry.Clear();
    QByteArray block;
    QVector<float> table;
    int32_t r = GetParamBlock(&block, &table);
    if (r < 0) {
        qCritical().noquote() << "Test preparation: the parameter block could not be read:" << Hex(r);
        return r;
    }
    // An empty block with a non-negative result means the frame answered the block query with a
    // status, so the older LED-count path is used.
    if (block.isEmpty()) {
        // No parameter block: geometry from the LED-count and layout queries.
        r = InitPanelInfo(PortVersion());
        if (r < 0)
            return r;
        r = GetSignalA816WithThreshold();
        if (r < 0)
            return r;
        // A status result from A8 16 means the frame does not supply limits that way. The
        // directions it may already have filled are cleared, because AppendLimits only ever adds
        // ranges, and the limits are read again with A8 06.
        if (IsStatusResult(r)) {
            qInfo().noquote() << "Limits: A8 16 answered" << Hex(r) << "- reading them with A8 06";
            for (CAxisSignalInfo &axis : GetAxisSignalMap())
                axis.GetDirMap().clear();
            r = GetSignalA806WithThreshold();
            if (r < 0)
                return r;
        }
    } else {
        r = InitPanelFromParamBlock(block, table);
        if (r < 0)
            return r;
        r = GetSignalA816WithThreshold();
        if (r < 0)
            return r;
        if (IsStatusResult(r)) {
            qInfo().noquote() << "Limits: A8 16 answered" << Hex(r) << "- taking them from the parameter block";
            for (CAxisSignalInfo &axis : GetAxisSignalMap())
                axis.GetDirMap().clear();
            // If A8 16 gives only a status, the limits come from the parameter block instead.
            r = ConvertSignal(block);
            if (r < 0)
                return r;
        }
    }
    // The ranges are checked whichever source supplied the limits. Labels and device info are only
    // prepared after they pass.
    r = CheckTestRanges();
    if (r < 0)
        return r;
    MapSensorSides();
    r = InitDeviceInfo();
    if (r < 0)
        return r;
    ParseProductModel2(GetProperty(DeviceInfoKey::kProduct));
    const int32_t nTable = LoadTouchTestInfo(GetProperty(DeviceInfoKey::kProduct), GetProperty(DeviceInfoKey::kCheckSum));
    // A test-standard table failure takes precedence. Otherwise the InitDeviceInfo result is
    // returned.
    return nTable < 0 ? nTable : r;
}

// ---------------------------------------------------------------- signal frames

int32_t HardwareInterface::ReadSignalFrame(uint16_t nFirst, uint16_t nCount, uint8_t nSelector, SignalFrame *pOut)
{
    // At most one chunk of 55 samples fits one reply.
    if (nCount > kChunk)
        return ERROR_CODE_NULL_DEVICE;
    CDeviceReport request = CDeviceReport::Request(Opcode::kSignalFrame, 2);
    request.Set(5, nSelector);
    request.SetU16Le(6, nFirst);
    request.SetU16Le(8, nCount);
    return RunCommand(request, kChunkTimeoutMs, [&](const CDeviceReport &r) -> std::optional<int32_t> {
        // The count is compared as the single byte [8], which holds for counts up to 55. The
        // samples start at [9].
        if (!r.IsData(Opcode::kSignalFrame) || r.At(5) != nSelector || r.U16Le(6) != nFirst || r.At(8) != nCount)
            return std::nullopt;
        for (int i = 0; i < nCount; ++i)
            pOut->append(r.At(9 + i));
        return 0;
    });
}

int32_t HardwareInterface::GetSignalFrame(uint16_t nFirst, uint16_t nCount, uint8_t nSelector, SignalFrame *pOut)
{
    // A retry removes only the samples this chunk added. Earlier chunks already in pOut are kept.
    const int nBefore = pOut->size();
    return RunWithRetry(
        CommandFamily::kGetSignalFrame,
        [&] {
            // A retry starts the chunk afresh.
            while (pOut->size() > nBefore)
                pOut->removeLast();
            return ReadSignalFrame(nFirst, nCount, nSelector, pOut);
        },
        "GetSignalFrame");
}

int32_t HardwareInterface::ReadOrgAgcSignal(const QString &strAxis, const QString &strDir, const QString &strKind,
                                            SignalFrame *pOut)
{
    pOut->clear();
    const auto it = GetAxisSignalMap().constFind(strAxis);
    const uint16_t nTotal = it == GetAxisSignalMap().constEnd() ? 0 : uint16_t(it->GetMaxSignal());
    const uint8_t nSelector = SignalSelector(strAxis, strDir, strKind);
    // One request and reply per chunk, each with its own retry. For example, 120 signals are read
    // as chunks 0 (55), 55 (55) and 110 (10). The result is the number of samples.
    for (int nFirst = 0; nFirst < nTotal; nFirst += kChunk) {
        const int32_t r = GetSignalFrame(uint16_t(nFirst), uint16_t(std::min(kChunk, nTotal - nFirst)), nSelector, pOut);
        if (r < 0) {
            pOut->clear();
            return r;
        }
    }
    return pOut->size();
}

int32_t HardwareInterface::ReadOrgAgcSignalDirect(const QString &strAxis, const QString &strDir,
                                                  const QString &strKind, SignalFrame *pOut)
{
    pOut->clear();
    const auto it = GetAxisSignalMap().constFind(strAxis);
    const int nTotal = it == GetAxisSignalMap().constEnd() ? 0 : uint16_t(it->GetMaxSignal());
    const uint8_t nSelector = SignalSelector(strAxis, strDir, strKind);
    // Every chunk request is sent before any reply is read. A send failure returns with pOut still
    // empty.
    for (int nFirst = 0; nFirst < nTotal; nFirst += kChunk) {
        CDeviceReport request = CDeviceReport::Request(Opcode::kSignalFrame, 2);
        request.Set(5, nSelector);
        request.SetU16Le(6, uint16_t(nFirst));
        request.SetU16Le(8, uint16_t(std::min(kChunk, nTotal - nFirst)));
        const int32_t r = SendRequest(request);
        if (r < 0)
            return r;
    }
    pOut->reserve(nTotal);
    int nSkipped = 0;
    // nFirst only advances on the reply for the expected chunk, so replies must come in request
    // order. Skipped reports are counted across the whole read, not per chunk.
    for (int nFirst = 0; nFirst < nTotal;) {
        const int nCount = std::min(kChunk, nTotal - nFirst);
        CDeviceReport reply;
        const int32_t r = ReadReport(&reply, kChunkTimeoutMs);
        if (r < 0) {
            pOut->clear();
            return r;
        }
        if (!reply.IsData(Opcode::kSignalFrame) || reply.At(5) != nSelector || reply.U16Le(6) != nFirst
            || reply.At(8) != nCount) {
            if (++nSkipped > MAX_SKIPPED_REPORTS) {
                pOut->clear();
                return ERROR_CODE_TIMEOUT;
            }
            continue;
        }
        for (int i = 0; i < nCount; ++i)
            pOut->append(reply.At(9 + i));
        nFirst += nCount;
    }
    return pOut->size();
}

int32_t HardwareInterface::GetOrgAgcSignal(const QString &strAxis, const QString &strDir, const QString &strKind,
                                           SignalFrame *pOut)
{
    return RunWithRetry(
        CommandFamily::kGetOrgAgcSignal, [&] { return ReadOrgAgcSignalDirect(strAxis, strDir, strKind, pOut); }, "GetOrgAgcSignal");
}

int32_t HardwareInterface::ReadSignalByVersion(const QString &strAxis, const QString &strDir, const QString &strKind,
                                               SignalFrame *pOut)
{
    // Ports of version 44 or 45 are read chunk by chunk. All others use the pipelined read.
    if (IsVersion44Or45(PortVersion()))
        return ReadOrgAgcSignal(strAxis, strDir, strKind, pOut);
    return GetOrgAgcSignal(strAxis, strDir, strKind, pOut);
}

// ---------------------------------------------------------------- test core reads

int32_t HardwareInterface::ReadSignal(const QString &strKind, SignalMap &mapSignal)
{
    int32_t r = WaitDeviceIdle(kIdleTimeoutMs);
    if (r < 0)
        return r;
    // Frames are gathered locally and merged only after every axis and direction has been read, so
    // a failed read leaves mapSignal untouched. The result counts all keys in mapSignal, including
    // earlier ones.
    SignalMap mapLocal;
    for (auto it = GetAxisSignalMap().constBegin(); it != GetAxisSignalMap().constEnd(); ++it) {
        for (auto dir = it->GetDirMap().constBegin(); dir != it->GetDirMap().constEnd(); ++dir) {
            SignalFrame frame;
            r = ReadSignalByVersion(it.key(), dir.key(), strKind, &frame);
            if (r < 0)
                return r;
            mapLocal[it.key() + QLatin1Char('-') + dir.key()].append(frame);
        }
    }
    for (auto it = mapLocal.constBegin(); it != mapLocal.constEnd(); ++it)
        mapSignal[it.key()].append(it.value());
    return mapSignal.size();
}

int32_t HardwareInterface::ReadReverseSignal(SignalMap &mapSignal)
{
    // Reverse mode is switched on after A8 11. It is switched off again even after a failed read,
    // and the read's failure takes precedence over the switch-off result.
    int32_t r = SendCmdA811AndWaitReady(PortVersion(), true);
    if (r < 0)
        return r;
    r = SetReverseMode(true);
    if (r < 0)
        return r;
    const QString strStraight = m_lstDirNames.value(1);
    int32_t nFailure = 0;
    for (auto it = GetAxisSignalMap().constBegin(); it != GetAxisSignalMap().constEnd(); ++it) {
        if (it->GetMaxSignal() == 0)
            continue;
        SignalFrame frame;
        // Only the straight direction is read from the frame. Directions 0 and 2 are built from it
        // by shifting with their geometry offsets.
        r = ReadSignalByVersion(it.key(), strStraight, SignalKind::kReverse, &frame);
        if (r < 0) {
            nFailure = r;
            break;
        }
        const int nAxis = AxisIndex(it.key());
        mapSignal[it.key() + QLatin1Char('-') + strStraight].append(frame);
        mapSignal[it.key() + QLatin1Char('-') + m_lstDirNames.value(0)].append(
            ShiftFrame(frame, m_panelGeometry.Offset(nAxis, 0)));
        mapSignal[it.key() + QLatin1Char('-') + m_lstDirNames.value(2)].append(
            ShiftFrame(frame, m_panelGeometry.Offset(nAxis, 2)));
    }
    r = SetReverseMode(false);
    return nFailure < 0 ? nFailure : r;
}

int32_t HardwareInterface::ReadAxisSignal(const QString &strAxis, const QString &strDir, const QString &strKind,
                                          SignalFrame &lstOut, uint32_t *pFrameNumber)
{
    const QString strKey = strAxis + QLatin1Char('-') + strDir;
    // Keeps only the newest frame under the axis-direction key.
    auto keepOne = [&](SignalMap &map) {
        QList<SignalFrame> &lst = map[strKey];
        if (!lst.isEmpty())
            lst.removeFirst();
        lst.append(lstOut);
    };
    auto record = [&](const QString &strType) {
        if (m_bRecording)
            GetAxisSignalMap()[strAxis].AddTestData(strDir, strType, lstOut, m_nFrameNumber);
    };

    int32_t r = 0;
    if (strKind == SignalKind::kUnt) {
        lstOut.clear();
        CAxisSignalInfo &axis = GetAxisSignalMap()[strAxis];
        // UNT is computed from the stored ADC frames of this key rather than read from the frame.
        r = CalcFluctuation(axis.GetStandardType(strDir, SignalKind::kUnt), m_mapAdcSignal.value(strKey), lstOut,
                            axis.GetMaxSignal());
        // Even an empty result (no ADC frame yet) takes the place of the last one.
        if (r >= 0)
            keepOne(m_mapUntSignal);
    } else if (strKind == SignalKind::kAgc) {
        r = ReadSignalByVersion(strAxis, strDir, SignalKind::kAgc, &lstOut);
        if (r >= 0) {
            keepOne(m_mapAgcSignal);
            record(SignalKind::kAgc);
        }
    } else if (strKind == SignalKind::kAdc) {
        // In reverse mode the frame sends REVERSE levels for an ADC query.
        const QString strType = m_bReverseMode ? SignalKind::kReverse : SignalKind::kAdc;
        r = ReadSignalByVersion(strAxis, strDir, strType, &lstOut);
        if (r >= 0) {
            if (m_bReverseMode) {
                keepOne(m_mapReverseSignal);
            } else {
                QList<SignalFrame> &lst = m_mapAdcSignal[strKey];
                // The ADC history keeps at most TEST_TIMES_FOR_UNT frames. Once it is full, each
                // new frame drops the oldest, and CalcFluctuation uses the history for UNT.
                if (lst.size() >= TEST_TIMES_FOR_UNT && !lst.isEmpty())
                    lst.removeFirst();
                lst.append(lstOut);
            }
            record(strType);
        }
    }
    if (pFrameNumber)
        *pFrameNumber = m_nFrameNumber;
    return r;
}

int32_t HardwareInterface::RecordSignal(const QString &strKind, const SignalMap &mapSignal, uint32_t nFrameNumber)
{
    for (auto it = mapSignal.constBegin(); it != mapSignal.constEnd(); ++it) {
        if (it.value().isEmpty())
            continue;
        // The key is split at '-': the first part names the axis and the last part names the
        // direction. Only the newest frame per key is recorded.
        const QString strAxis = it.key().section(QLatin1Char('-'), 0, 0);
        const QString strDir = it.key().section(QLatin1Char('-'), -1);
        GetAxisSignalMap()[strAxis].AddTestData(strDir, strKind, it.value().last(), nFrameNumber);
    }
    return 0;
}

int32_t HardwareInterface::ClearSignalData()
{
    for (CAxisSignalInfo &axis : GetAxisSignalMap())
        axis.ClearTestData();
    // The frame number and every stored frame map start over, together with the recorded test data
    // of each axis.
    m_nFrameNumber = 0;
    m_mapSignalError.clear();
    m_mapReverseSignal.clear();
    m_mapAdcSignal.clear();
    m_mapAgcSignal.clear();
    m_mapUntSignal.clear();
    return 0;
}
