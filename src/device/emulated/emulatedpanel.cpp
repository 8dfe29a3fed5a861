/*
 * Simulates the panel side of a touch frame: an in-memory Model of sides, boards, offsets, limits
 * and sensor levels from which the panel commands are answered. Install registers the handlers
 * with the owning CEmulatedFrame; each handler gets the frame, the request and an action list, and
 * returns false to refuse a request. The parameter block is served as a numbered packet stream
 * built from the model, with switches that swap, repeat, damage or flag packets in chosen
 * transfers. Signal chunks read per-beam levels that are computed once per axis, direction and
 * kind and kept in m_levelCache. Snapshot copies the model under the frame's mutex.
 */
#include "emulatedpanel.h"

#include "emulatedcommands.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

using namespace EmulatedCommand;

namespace {

using Action = CEmulatedFrame::Action;

quint8 B(const QByteArray &r, int i)
{
    return CEmulatedFrame::Byte(r, i);
}

// Every panel reply is padded to a 64-byte report and queued as an immediate Reply action.
void Send(QList<Action> *pA, const QByteArray &report)
{
    Action a;
    a.kind = Action::Reply;
    a.report = CEmulatedFrame::Pad64(report);
    pA->append(a);
}

// Stores a signed value as little-endian two's complement; for example, -3 becomes FD FF.
void PutS16(QByteArray *p, int i, int v)
{
    CEmulatedFrame::PutU16Le(p, i, quint16(qint16(v)));
}

// Writes the float's raw bit pattern, little-endian, without any conversion.
void PutFloat(QByteArray *p, int i, float f)
{
    quint32 u;
    std::memcpy(&u, &f, sizeof u);
    CEmulatedFrame::PutU32Le(p, i, u);
}

// Even selectors address axis 0 and odd ones address axis 1.
int SelectorAxis(int nSel)
{
    return nSel % 2;
}

} // namespace

CEmulatedPanel::CEmulatedPanel(CEmulatedFrame *pFrame)
    : m_pFrame(pFrame)
{
}

CEmulatedPanel::Model CEmulatedPanel::Snapshot() const
{
    // Holds the frame's recursive mutex, the one returned by Mutex(), while m_model is copied.
    std::lock_guard<std::recursive_mutex> lock(m_pFrame->Mutex());
    return m_model;
}

const char *CEmulatedPanel::SideName(int nSide)
{
    static const char *const names[4] = {"Bottom", "Top", "Left", "Right"};
    // Sides are numbered 0 bottom, 1 top, 2 left and 3 right. Other numbers give an empty name.
    return (nSide >= 0 && nSide < 4) ? names[nSide] : "";
}

QString CEmulatedPanel::SensorName(int nSide, int n)
{
    // Produces keys such as "Bottom:5", which index sensorAdc and sensorAgc.
    return QStringLiteral("%1:%2").arg(QLatin1String(SideName(nSide))).arg(n);
}

void CEmulatedPanel::SetBoardAdc(Model *pModel, int nSide, int nBoard, quint8 nLevel)
{
    // A board's first sensor number is the sum of the sizes of the boards before it. For example,
    // with boards {8, 8, 6}, board 2 sets Bottom:16 to Bottom:21.
    int nFirst = 0;
    for (int b = 0; b < nBoard && b < pModel->boards[nSide].size(); ++b)
        nFirst += pModel->boards[nSide][b];
    // A board number past the side's list changes nothing.
    if (nBoard >= pModel->boards[nSide].size())
        return;
    for (int k = 0; k < pModel->boards[nSide][nBoard]; ++k)
        pModel->sensorAdc[SensorName(nSide, nFirst + k)] = nLevel;
}

int CEmulatedPanel::SignalStart(const Model &m, int nAxis)
{
    return nAxis == 0 ? m.sides[0] : m.sides[2];
}

int CEmulatedPanel::MaxSignal(const Model &m, int nAxis)
{
    // Example: nX = 100 with sides[0] = 2 and sides[1] = 3 gives 95 beams. A negative result is
    // clamped to 0.
    const int n = nAxis == 0 ? m.nX - m.sides[0] - m.sides[1] : m.nY - m.sides[2] - m.sides[3];
    return std::max(n, 0);
}

int CEmulatedPanel::Emitter(const Model &m, int nAxis, int, int i)
{
    // The direction is ignored: emitter i is simply the i-th LED after the axis start.
    return SignalStart(m, nAxis) + i;
}

int CEmulatedPanel::Receiver(const Model &m, int nAxis, int nDir, int i)
{
    const int M = MaxSignal(m, nAxis);
    // The receiver is shifted by the direction's offset and clamped to the axis. With start 2, M =
    // 95 and offset 3, i = 93 maps to 2 + min(96, 94) = 96.
    return SignalStart(m, nAxis) + std::max(0, std::min(m.offsets[nAxis][nDir] + i, M - 1));
}

QVector<quint8> CEmulatedPanel::Levels(const Model &m, int nAxis, int nDir, const QString &strKind)
{
    const int M = MaxSignal(m, nAxis);
    QVector<quint8> v(M);
    const int nEmitterSide = nAxis == 0 ? Bottom : Right;
    const int nReceiverSide = nAxis == 0 ? Top : Left;
    // Each beam's level is the lower of its emitter's and receiver's values; a sensor missing from
    // the map uses the model default. Emitters sit on Bottom or Right and receivers on Top or
    // Left. ORG falls into the last branch and so reads the same ADC values.
    for (int i = 0; i < M; ++i) {
        const QString e = SensorName(nEmitterSide, Emitter(m, nAxis, nDir, i));
        const QString r = SensorName(nReceiverSide, Receiver(m, nAxis, nDir, i));
        if (strKind == QLatin1String("AGC")) {
            v[i] = std::min(m.sensorAgc.value(e, m.nAgc), m.sensorAgc.value(r, m.nAgc));
        } else if (strKind == QLatin1String("REVERSE")) {
            v[i] = i < m.reverseLevels[nAxis].size() ? m.reverseLevels[nAxis][i] : m.nReverse;
        } else {
            v[i] = std::min(m.sensorAdc.value(e, m.nAdc), m.sensorAdc.value(r, m.nAdc));
        }
    }
    return v;
}

QByteArray CEmulatedPanel::ParamStream(const Model &m)
{
    // The block is 524 bytes, 568 with the extension. It is followed by the LED table, making 524
    // + 16 × (nX + nY) bytes in total.
    QByteArray block(524, '\0');
    CEmulatedFrame::PutU32Le(&block, 12, m.bExtension ? 0x20000000u : 0x10000000u);
    PutS16(&block, 52, m.nX);
    PutS16(&block, 54, m.nY);
    PutS16(&block, 80, -m.offsets[0][0]);
    PutS16(&block, 86, -m.offsets[1][0]);
    PutS16(&block, 96, m.nX - m.offsets[0][2]);
    PutS16(&block, 102, m.nY - m.offsets[1][2]);
    // Limits of the block as stored (ADC per direction, the rest shared);
    // the AGC words are stored four times larger.
    for (int d = 0; d < 3; ++d) {
        PutS16(&block, 104 + 2 * d, m.limits[0][d].adcHi);
        PutS16(&block, 110 + 2 * d, m.limits[0][d].adcLo);
    }
    PutS16(&block, 128, m.limits[0][1].untHi);
    PutS16(&block, 130, m.limits[0][1].adcProblemHi);
    PutS16(&block, 132, m.limits[0][1].adcProblemLo);
    PutS16(&block, 134, m.limits[0][1].agcHi * 4);
    PutS16(&block, 136, m.limits[0][1].agcLo * 4);
    const int nOffsets[4] = {492, 508, 516, 500}; // bottom, top, left, right
    for (int side = 0; side < 4; ++side)
        for (int b = 0; b < 8 && b < m.boards[side].size(); ++b)
            block[nOffsets[side] + b] = char(quint8(m.boards[side][b]));
    if (m.bExtension)
        block.append(QByteArray(44, char(0xEE)));

    // LED table: bottom and top rows along x, left and right rows along y.
    const float p = m.fPitch;
    const float fBottom = -6.6f;
    // The top and right rows lie 6.6 beyond the last LED; for example, nY = 10 with pitch 5 puts
    // the top row at y = 51.6.
    const float fTop = float(std::max(m.nY - 1, 0)) * p + 6.6f;
    const float fLeft = -6.6f;
    const float fRight = float(std::max(m.nX - 1, 0)) * p + 6.6f;
    // Each LED takes 8 bytes (float x, float y), and each axis has two rows, so the table needs 16
    // × (nX + nY) bytes.
    QByteArray table((m.nX + m.nY) * 16, '\0');
    int o = 0;
    auto put = [&](float x, float y) {
        PutFloat(&table, o, x);
        PutFloat(&table, o + 4, y);
        o += 8;
    };
    for (int i = 0; i < m.nX; ++i)
        put(float(i) * p, fBottom);
    for (int i = 0; i < m.nX; ++i)
        put(float(i) * p, fTop);
    for (int i = 0; i < m.nY; ++i)
        put(fLeft, float(i) * p);
    for (int i = 0; i < m.nY; ++i)
        put(fRight, float(i) * p);
    return block + table;
}

int CEmulatedPanel::PacketCount(const Model &m)
{
    // Data per packet is clamped to 1..55, so 8 header bytes, the data and 1 checksum byte fit in
    // 64. Example: a 3084-byte stream at 55 bytes per packet needs 57 data packets, plus packet 0,
    // for 58 in all.
    const int nData = std::max(1, std::min(m.nPacketData, 55));
    const int nStream = ParamStream(m).size();
    return 1 + (nStream + nData - 1) / nData;
}

void CEmulatedPanel::Install()
{
    using namespace std::placeholders;
    // Each std::bind captures this, so the panel must outlive the frame's use of these handlers.
    m_pFrame->AddHandler(kParamBlock.nCmd, kParamBlock.nSub, std::bind(&CEmulatedPanel::OnParamBlock, this, _1, _2, _3));
    m_pFrame->AddHandler(kLedCounts.nCmd, kLedCounts.nSub, std::bind(&CEmulatedPanel::OnLedCounts, this, _1, _2, _3));
    m_pFrame->AddHandler(kLayoutParams.nCmd, kLayoutParams.nSub, std::bind(&CEmulatedPanel::OnLayout, this, _1, _2, _3));
    m_pFrame->AddHandler(kSignalThreshold.nCmd, kSignalThreshold.nSub, std::bind(&CEmulatedPanel::OnThreshold, this, _1, _2, _3));
    m_pFrame->AddHandler(kSignalA816.nCmd, kSignalA816.nSub, std::bind(&CEmulatedPanel::OnA816, this, _1, _2, _3));
    m_pFrame->AddHandler(kSignalA806.nCmd, kSignalA806.nSub, std::bind(&CEmulatedPanel::OnA806, this, _1, _2, _3));
    m_pFrame->AddHandler(kSignalFrame.nCmd, kSignalFrame.nSub, std::bind(&CEmulatedPanel::OnSignal, this, _1, _2, _3));
}

QByteArray CEmulatedPanel::Packet(int nIndex, quint8 nStatus) const
{
    QByteArray data;
    if (nIndex == 0) {
        data = QByteArray(16, '\0');
        // Packet 0 carries only the count at [12..15]; nAnnouncedPackets can announce a number
        // other than the real one.
        const int n = m_model.nAnnouncedPackets > 0 ? m_model.nAnnouncedPackets : m_nPackets;
        CEmulatedFrame::PutU32Le(&data, 12, quint32(n));
    } else {
        const int nData = std::max(1, std::min(m_model.nPacketData, 55));
        // The last slice may be short. mid() past the end of the stream gives an empty slice.
        data = m_stream.mid((nIndex - 1) * nData, nData);
    }
    // L counts the status byte, the two index bytes and the data. With 55 data bytes L = 58, the
    // sum covers bytes 5..62, and the checksum lands at 63.
    const int L = 3 + data.size();
    QByteArray r(64, '\0');
    r[0] = char(0xFC);
    r[1] = char(kParamBlock.nCmd);
    r[2] = char(kParamBlock.ReplySub());
    if (m_model.bLittleEndianLength)
        CEmulatedFrame::PutU16Le(&r, 3, quint16(L));
    else
        CEmulatedFrame::PutU16Be(&r, 3, quint16(L));
    r[5] = char(nStatus);
    CEmulatedFrame::PutU16Le(&r, 6, quint16(nIndex));
    for (int i = 0; i < data.size(); ++i)
        r[8 + i] = data[i];
    quint8 sum = 0;
    for (int i = 5; i < 5 + L; ++i)
        sum = quint8(sum + quint8(r[i]));
    r[5 + L] = char(sum);
    return r;
}

bool CEmulatedPanel::OnParamBlock(CEmulatedFrame &frame, const QByteArray &q, QList<Action> *pA)
{
    Model &m = m_model;
    // A first request starts a transfer. Any other request must be a two-byte index at [5..6] with
    // its byte sum at [7]; for example, index 1 is 01 00 01.
    if (B(q, 3) == 6) {
        // First request: [5..10] = 00 00 01 00 00 00, [11] = their byte sum.
        quint8 sum = 0;
        for (int i = 5; i <= 10; ++i)
            sum = quint8(sum + B(q, i));
        if (B(q, 7) != 1 || B(q, 11) != sum)
            return false;
        if (!m.bParamBlock) {
            Send(pA, frame.StatusReplyFor(kParamBlock.nCmd, kParamBlock.nSub, m.nNoBlockStatus));
            return true;
        }
        // Each new transfer rebuilds the stream from the current model. It also uses up one count
        // of the swap and status switches, so each switch affects only as many transfers as its
        // counter allows.
        ++m.nTransfers;
        m_stream = ParamStream(m);
        m_nPackets = PacketCount(m);
        m_bSwapThisTransfer = m.nSwapFirstWindow > 0;
        if (m_bSwapThisTransfer)
            --m.nSwapFirstWindow;
        m_bStatusThisTransfer = m.nStatusPacket > 0 && m.nStatusTimes > 0;
        if (m_bStatusThisTransfer)
            --m.nStatusTimes;
        Send(pA, Packet(0, 0));
        return true;
    }
    if (B(q, 3) != 2 || quint8(B(q, 5) + B(q, 6)) != B(q, 7))
        return false;
    const int nIndex = CEmulatedFrame::GetU16Le(q, 5);
    // Out-of-range indices are accepted but get no reply.
    if (nIndex < 1 || nIndex >= m_nPackets)
        return true; // nothing to send for packets past the end
    // With the swap on, packet 1 is held back and sent right after packet 2, so it arrives out of
    // order.
    if (m_bSwapThisTransfer && nIndex == 1)
        return true; // goes out after packet 2
    // A stale packet first repeats the previous packet; packet 1 is never treated as stale.
    if (nIndex == m.nStalePacket && nIndex > 1)
        Send(pA, Packet(nIndex - 1, 0));
    if (nIndex == m.nBadChecksumPacket) {
        // Its data bytes damaged on the way, its sum that of the good packet:
        // only the checksum tells it from the copy that follows.
        QByteArray bad = Packet(nIndex, 0);
        for (int i = 8; i < 16; ++i)
            bad[i] = char(quint8(bad[i]) ^ 0xA5);
        Send(pA, bad);
    }
    // The status byte is set only in transfers chosen for it, and only on packet nStatusPacket.
    const quint8 nStatus = (m_bStatusThisTransfer && nIndex == m.nStatusPacket) ? m.nPacketStatus : 0;
    Send(pA, Packet(nIndex, nStatus));
    if (m_bSwapThisTransfer && nIndex == 2)
        Send(pA, Packet(1, 0));
    return true;
}

bool CEmulatedPanel::OnLedCounts(CEmulatedFrame &frame, const QByteArray &, QList<Action> *pA)
{
    const Model &m = m_model;
    QByteArray r = frame.DataReply(kLedCounts);
    r[3] = char(59);
    // The counts are beams per axis, the LEDs left after the side counts, which are stored at
    // 54..61.
    CEmulatedFrame::PutU16Le(&r, 6, quint16(m.nX - m.sides[0] - m.sides[1]));
    CEmulatedFrame::PutU16Le(&r, 8, quint16(m.nY - m.sides[2] - m.sides[3]));
    for (int i = 0; i < 4; ++i)
        CEmulatedFrame::PutU16Le(&r, 54 + 2 * i, quint16(m.sides[i]));
    // Divisors that give the symmetric offsets when they divide evenly; the
    // layout values (A5 87) carry the exact ones.
    const int a = m.offsets[0][2];
    const int b = m.offsets[1][2];
    // Example: nY = 60 with offset 4 gives 15 at [62]. An offset that does not divide evenly, or a
    // quotient of 256 or more, gives 0.
    r[62] = char((a > 0 && m.nY % a == 0 && m.nY / a < 256) ? m.nY / a : 0);
    r[63] = char((b > 0 && m.nX % b == 0 && m.nX / b < 256) ? m.nX / b : 0);
    // A frame with one axis sends that axis's offset itself as g + 256 h.
    const int nSingle = m.nY == 0 ? a : m.nX == 0 ? b : -1;
    // For a one-axis frame the offset overwrites both bytes; for example, 300 becomes 2C 01.
    if (m.nX + m.nY > 0 && nSingle >= 0) {
        r[62] = char(nSingle & 0xFF);
        r[63] = char((nSingle >> 8) & 0xFF);
    }
    Send(pA, r);
    return true;
}

bool CEmulatedPanel::OnLayout(CEmulatedFrame &frame, const QByteArray &, QList<Action> *pA)
{
    const Model &m = m_model;
    // f = total / (offset +- 0.5): the station's truncated total / f gives the offset.
    auto f = [](int nTotal, int nOffset) -> float {
        if (nOffset == 0 || nTotal == 0)
            return 0.0f;
        // Example: total 60 with offset 4 gives 60 / 4.5 = 13.33, and 60 / 13.33 = 4.5 truncates
        // back to 4. An offset of -4 mirrors this and gives -4.
        return float(double(nTotal) / (nOffset + (nOffset > 0 ? 0.5 : -0.5)));
    };
    QByteArray r = frame.DataReply(kLayoutParams);
    r[3] = char(0x28);
    PutFloat(&r, 5, f(m.nY, m.offsets[0][0]));
    PutFloat(&r, 21, f(m.nY, m.offsets[0][2]));
    PutFloat(&r, 25, f(m.nX, m.offsets[1][0]));
    PutFloat(&r, 41, f(m.nX, m.offsets[1][2]));
    Send(pA, r);
    return true;
}

bool CEmulatedPanel::OnThreshold(CEmulatedFrame &frame, const QByteArray &, QList<Action> *pA)
{
    // Each threshold request restarts the count that OnA816 checks before it switches to status
    // replies.
    m_nA816Answers = 0;
    QByteArray r = frame.DataReply(kSignalThreshold);
    r[3] = char(5);
    r[5] = char(m_model.nDivide);
    r[9] = char(m_model.nPercent);
    Send(pA, r);
    return true;
}

bool CEmulatedPanel::OnA816(CEmulatedFrame &frame, const QByteArray &q, QList<Action> *pA)
{
    const Model &m = m_model;
    const int d = B(q, 5);
    // A byte [6] of 1 selects axis 0 and 0 selects axis 1. Other values, or a direction above 2,
    // are refused.
    const int nAxis = 1 - B(q, 6);
    if (d > 2 || nAxis < 0 || nAxis > 1)
        return false;
    // When A8 16 is unsupported, the first nA816StatusAfter requests since the last threshold
    // request still get data, and later ones get nA816Status.
    if (!m.bA816 && m_nA816Answers >= m.nA816StatusAfter) {
        Send(pA, frame.StatusReplyFor(kSignalA816.nCmd, kSignalA816.nSub, m.nA816Status));
        return true;
    }
    ++m_nA816Answers;
    const Limits &l = m.limits[nAxis][d];
    QByteArray r = frame.DataReply(kSignalA816);
    // The length of 41 covers bytes 5..45. Limits are sent four times larger, and the tolerance is
    // the last byte.
    r[3] = char(41);
    r[5] = char(d);
    r[6] = char(B(q, 6));
    CEmulatedFrame::PutU16Le(&r, 11, quint16(l.adcHi * 4));
    CEmulatedFrame::PutU16Le(&r, 13, quint16(l.adcLo * 4));
    CEmulatedFrame::PutU16Le(&r, 19, quint16(l.untHi * 4));
    CEmulatedFrame::PutU16Le(&r, 21, quint16(l.untLo * 4));
    r[23] = char(l.untType);
    CEmulatedFrame::PutU16Le(&r, 29, quint16(l.reverseHi * 4));
    CEmulatedFrame::PutU16Le(&r, 31, quint16(l.reverseLo * 4));
    CEmulatedFrame::PutU16Le(&r, 33, quint16(l.adcProblemHi * 4));
    CEmulatedFrame::PutU16Le(&r, 35, quint16(l.adcProblemLo * 4));
    CEmulatedFrame::PutU16Le(&r, 37, quint16(l.agcHi * 4));
    CEmulatedFrame::PutU16Le(&r, 39, quint16(l.agcLo * 4));
    r[45] = char(l.tolerance);
    Send(pA, r);
    return true;
}

bool CEmulatedPanel::OnA806(CEmulatedFrame &frame, const QByteArray &q, QList<Action> *pA)
{
    const Model &m = m_model;
    const int d = B(q, 5);
    const int nAxis = 1 - B(q, 6);
    if (d > 2 || nAxis < 0 || nAxis > 1)
        return false;
    const int O = m.offsets[nAxis][d];
    const int M = MaxSignal(m, nAxis);
    const Limits &l = m.limits[nAxis][d];
    QByteArray r = frame.DataReply(kSignalA806);
    r[3] = char(22);
    // The reported range is the receiver span after the offset. With M = 95, O = -3 gives 0..91
    // and O = 3 gives 3..94.
    CEmulatedFrame::PutU16Le(&r, 5, quint16(std::max(0, O)));
    CEmulatedFrame::PutU16Le(&r, 7, quint16(std::min(M - 1 + O, M - 1)));
    CEmulatedFrame::PutU16Le(&r, 9, quint16(l.adcHi * 4));
    CEmulatedFrame::PutU16Le(&r, 11, quint16(l.adcLo * 4));
    // This field is a single byte, so the scaled value is capped at 255.
    r[13] = char(quint8(std::min(l.untHi * 4, 255)));
    CEmulatedFrame::PutU16Le(&r, 19, quint16(l.adcProblemHi * 4));
    CEmulatedFrame::PutU16Le(&r, 21, quint16(l.adcProblemLo * 4));
    CEmulatedFrame::PutU16Le(&r, 23, quint16(l.agcHi * 4));
    CEmulatedFrame::PutU16Le(&r, 25, quint16(l.agcLo * 4));
    Send(pA, r);
    return true;
}

const QVector<quint8> &CEmulatedPanel::CachedLevels(int nAxis, int nDir, const QString &strKind)
{
    // Keys look like "0/2/ADC". The levels are computed on the first request and then reused.
    const QString strKey = QStringLiteral("%1/%2/%3").arg(nAxis).arg(nDir).arg(strKind);
    auto it = m_levelCache.find(strKey);
    if (it == m_levelCache.end())
        it = m_levelCache.insert(strKey, Levels(m_model, nAxis, nDir, strKind));
    return it.value();
}

bool CEmulatedPanel::OnSignal(CEmulatedFrame &frame, const QByteArray &q, QList<Action> *pA)
{
    const int nSel = B(q, 5);
    if (nSel == kReadyPollSelector)
        return false; // the ready poll belongs to the frame
    Model &m = m_model;
    if (nSel > 17 || B(q, 3) != 2)
        return false;
    const int nFirst = CEmulatedFrame::GetU16Le(q, 6);
    const int nCount = CEmulatedFrame::GetU16Le(q, 8);
    if (nCount > 55)
        return false;
    const int nAxis = SelectorAxis(nSel);
    // Selectors 0..17 encode axis, direction and kind. Example: 9 gives axis 1, 9 % 6 - 1 = 2, so
    // direction 1, and kind ORG. Example: 4 gives axis 0 and direction 0, kind ADC.
    const int nDirPart = (nSel % 6) - nAxis; // 0 T2, 2 T1, 4 T0
    const int nDir = nDirPart == 4 ? 0 : nDirPart == 2 ? 1 : 2;
    QString strKind = nSel >= 12 ? QStringLiteral("AGC") : nSel >= 6 ? QStringLiteral("ORG") : QStringLiteral("ADC");
    // Reverse mode comes from the frame's settings (OnReverseMode). Because the kind is replaced
    // before the cache lookup, reverse levels are cached separately.
    if (strKind == QLatin1String("ADC") && frame.StateRef().settings.bReverse)
        strKind = QStringLiteral("REVERSE");

    // After nUnplugAfterChunks answered chunks, each further request unplugs instead of replying,
    // because the counter stops there. A negative value disables this.
    if (m.nUnplugAfterChunks >= 0 && m.nChunkRequests >= m.nUnplugAfterChunks) {
        Action a;
        a.kind = Action::Unplug;
        pA->append(a);
        return true;
    }
    ++m.nChunkRequests;

    const QVector<quint8> &levels = CachedLevels(nAxis, nDir, strKind);
    QByteArray r = frame.DataReply(kSignalFrame);
    // The length of 4 + count covers the selector, first index, count and levels. With count at
    // most 55 the levels end by byte 63, and indices past the axis read 0.
    r[3] = char(4 + nCount);
    r[5] = char(nSel);
    CEmulatedFrame::PutU16Le(&r, 6, quint16(nFirst));
    r[8] = char(nCount);
    for (int i = 0; i < nCount; ++i)
        r[9 + i] = char(nFirst + i < levels.size() ? levels[nFirst + i] : 0);
    Send(pA, r);
    return true;
}
