// VeloraTestView: the result table and the interface tests' table.
#include "veloratestview.h"
#include "ui_veloratestview.h"

#include "customersettings.h"
#include "deviceaccess.h"
#include "deviceinfokey.h"
#include "firmwarechecksettings.h"
#include "handlework.h"
#include "plaintext.h"
#include "snchecksumsettings.h"
#include "touchbase.h"
#include "touchlogfile.h"
#include "veloratestview_p.h"

#include <QDebug>
#include <QHeaderView>
#include <QMutexLocker>
#include <QTableWidget>
#include <QTimer>

using VeloraTestViewPrivate::Settings;
using VeloraTestViewPrivate::TableItem;

namespace {
// Bits of the hardware record's interface type.
constexpr int32_t kInterfaceSecondUsb = 0x04;
constexpr int32_t kInterfaceSerial = 0x10;
// LED rows of a result set as its table is built, and then a slice at a
// time: a few milliseconds of the GUI thread each.
constexpr int kLedRowsAtOnce = 500;
constexpr int kLedRowsASlice = 1000;

// The code and message of a failing "Signal Test" (left as they are when
// the test core names no fault): a replay's as its run gave them, however far
// it has stepped since; a live frame's from its current readings. The caller
// holds the device mutex; bReplay: the object is a log replay.
void SignalVerdictOf(CTouchBase* pDevice, bool bReplay, QString& strCode, QString& strMessage)
{
    if (bReplay) {
        auto* pReplay = static_cast<CTouchLogfile*>(pDevice);
        QString strKeptCode;
        QString strKeptMessage;
        if (pReplay->GetRunVerdict(strKeptCode, strKeptMessage)) {
            if (!strKeptCode.isEmpty()) {
                strCode = strKeptCode;
                strMessage = strKeptMessage;
            }
            return;
        }
    }
    pDevice->GetTestResultCode(strCode, strMessage);
}

// The settings of a plugged frame's checks now; a list only where its
// check is on.
CUnitVerdict::SCheckSettings CheckSettingsNow()
{
    CCustomerSettings* pSettings = Settings();
    CUnitVerdict::SCheckSettings settings;
    settings.bSerialNumber = pSettings->GetBool(QStringLiteral("SupportSNCheck"), true);
    settings.bFirmware = pSettings->GetBool(QStringLiteral("FirmwareCheckEnable"), false);
    if (settings.bFirmware)
        settings.firmwareList = CFirmwareCheckSettings::GetInstance()->ReadAll();
    settings.bBatch = pSettings->GetBool(QStringLiteral("SNChecksumCheckEnable"), false);
    if (settings.bBatch)
        settings.batchList = CSNChecksumSettings::GetInstance()->ReadAll();
    return settings;
}

// Whether the serial and the second USB interface are under test: the
// device object tests it, its setting is on (read only then) and the
// hardware record has it. The caller holds the device mutex.
void InterfacesUnderTest(CTouchBase* pDevice, bool& bSerial, bool& bSecondUsb)
{
    const int32_t nInterfaces = pDevice->GetHardwareInfo().GetInterfaceType();
    bSerial = pDevice->GetEnableTestUart() && Settings()->GetBool(QStringLiteral("ComTestEn"), true)
              && (nInterfaces & kInterfaceSerial);
    bSecondUsb = pDevice->GetEnableTestDoubleUsb() && Settings()->GetBool(QStringLiteral("D-UsbTestEn"), true)
                 && (nInterfaces & kInterfaceSecondUsb);
}
} // namespace

// ---------------------------------------------------------------------------
// The result table

bool VeloraTestView::ShowTestResult(QMap<QString, QString> mapTestResult, bool bRealTime)
{
    // The answer to "ReTest" (a new run of the frame, filed) or to
    // "UpdateTestResult" (the table again).
    if (!IsAnswerOfOpenRun("ShowTestResult", {bRealTime ? QStringLiteral("ReTest") : QStringLiteral("UpdateTestResult")}))
        return false;
    return ShowResultNow(mapTestResult, bRealTime);
}

bool VeloraTestView::ShowResultNow(const QMap<QString, QString>& mapTestResult, bool bRealTime)
{
    // A hidden view shows no result.
    if (!isVisible())
        return false;
    // A final result: its table, diagram, histograms and log from one frame.
    if (bRealTime)
        HoldRefreshForThisTurn();
    SDeviceFacts facts;
    {
        CDeviceAccess access(m_pHandleWork, ShownFrame(), bRealTime ? kResultWaitMs : kPageWaitMs, "ShowTestResult",
                             bRealTime ? "the result is not shown" : "this real-time result is skipped");
        if (access.Answer() == CDeviceAccess::EAnswer::Busy) {
            // A final result is never dropped unsaid; a real-time one is
            // followed by the next.
            if (bRealTime)
                TellNotDone("ShowTestResult",
                            tr("The result of the test cannot be shown: the device is busy. Press Retest."));
            return false;
        }
        facts = ReadDeviceFacts(access.Device(), mapTestResult);
    }
    return ShowTestResultOf(mapTestResult, bRealTime, facts);
}

VeloraTestView::SDeviceFacts VeloraTestView::ReadDeviceFacts(CTouchBase* pDevice,
                                                             const QMap<QString, QString>& mapTestResult) const
{
    SDeviceFacts facts;
    if (!pDevice)
        return facts;
    facts.bPresent = true;
    facts.frame = m_pHandleWork ? m_pHandleWork->CurrentFrame() : CFrameIdentity();
    CUnitVerdict::SUnit& unit = facts.unit;
    if (!mapTestResult.isEmpty())
        SignalVerdictOf(pDevice, facts.frame.IsReplay(), unit.faultCode, unit.faultMessage);
    unit.bLive = facts.frame.IsLive();
    if (unit.bLive) {
        unit.batch = pDevice->GetProperty(DeviceInfoKey::kBatchInfo);
        unit.checksum = pDevice->GetProperty(DeviceInfoKey::kCheckSum);
        unit.product = pDevice->GetProperty(DeviceInfoKey::kProduct);
    }
    unit.bReplay = facts.frame.IsReplay();
    if (unit.bReplay) {
        unit.interfaceResult = pDevice->GetInterfaceTestResult();
        facts.replayName = pDevice->GetName();
    }
    return facts;
}

bool VeloraTestView::ShowTestResultOf(const QMap<QString, QString>& mapTestResult, bool bRealTime,
                                      const SDeviceFacts& facts)
{
    QTableWidget* pTable = ui->testResult;
    // Without a source (no frame, no log) nothing is known of the unit.
    if (!facts.bPresent || !m_bSourcePresent.load()) {
        ResetTable(pTable, tr("Unknown..."));
        return false;
    }
    m_strShownReplay = facts.unit.bReplay ? facts.replayName : QString();
    UpdateSourceMark();
    const bool bLive = facts.unit.bLive;
    const CUnitVerdict verdict =
        CUnitVerdict::OfTest(mapTestResult, facts.unit, m_strScannedSN,
                             bLive ? CheckSettingsNow() : CUnitVerdict::SCheckSettings(),
                             CUnitVerdict::SInterfaceWords{m_nComTestResult, m_nDUsbTestResult});
    m_nComTestResult = verdict.Words().nCom;
    m_nDUsbTestResult = verdict.Words().nDUsb;

    // Only a result that differs from the one shown builds the table again;
    // the same result only fits its rows.
    SResultContent shown;
    shown.rows = verdict.Rows();
    shown.leds = mapTestResult;
    shown.bOverallPass = verdict.Passed();
    shown.dFontScale = m_dFontScale;
    if (!m_bResultShown || !(shown == m_shownResult)) {
        BuildResultTable(shown);
        m_shownResult = shown;
        m_bResultShown = true;
    } else {
        FitTable(pTable, m_nFirstLedRow);
    }

    // The draw test.
    bool bDrawDisabled = false;
    if (!verdict.ChecksPassed()) {
        bDrawDisabled = Settings()->GetBool(QStringLiteral("DisableDrawWhenFail"), true);
    } else if (m_nPassCount == 0 || m_nPassCount == 1) {
        ++m_nPassCount;
        if (m_nPassCount == 1 && bLive && Settings()->GetBool(QStringLiteral("DefaultJumpToDraw"), true))
            on_drawButton_clicked();
    }

    // A final result: filed in the turns that follow (FileResult), so
    // that no turn of the GUI thread builds the whole of a large result.
    if (bRealTime) {
        qInfo().noquote() << "ShowTestResult" << ": " + QLatin1String(verdict.Passed() ? "PASS" : "NG")
                                                     + QLatin1Char(' ') + verdict.Code();
        SFiling filing;
        filing.before = Current();
        filing.nFiling = ++m_nFiling;
        filing.verdict = verdict;
        filing.bDrawDisabled = bDrawDisabled;
        m_bFilingHeld = true;
        OnNextTurn([this, filing] { FileResult(filing, 0); });
        return true;
    }
    EndResult(bDrawDisabled);
    return true;
}

void VeloraTestView::FileResult(const SFiling& filing, int nStep)
{
    if (filing.nFiling != m_nFiling)
        return; // a later final result is filed in its place
    if (!StillCurrent(filing.before, "ShowTestResult", "filing of the result")) {
        EndFiling();
        return;
    }
    if (nStep == 0) {
        UpdatePanelView();
        UpdateHistogramView();
        OnNextTurn([this, filing] { FileResult(filing, 1); });
        return;
    }
    const QString path = SaveLogDataAuto(filing.verdict);
    // The upload may ask the operator in a box of its own, whose event loop
    // can end this run and start the next one: then nothing of the end
    // belongs to the run that is open now.
    EndFiling();
    const SCurrent before = Current();
    UploadTestData(path, filing.verdict);
    if (!StillCurrent(before, "ShowTestResult", "upload"))
        return;
    EndResult(filing.bDrawDisabled);
}

QString VeloraTestView::SaveLogDataAuto(const CUnitVerdict& verdict)
{
    return SaveLogDataAuto(verdict.SignalPassed());
}

bool VeloraTestView::UploadTestData(const QString& logPath, const CUnitVerdict& verdict)
{
    return UploadTestData(logPath, verdict.Code());
}

void VeloraTestView::EndFiling()
{
    m_bFilingHeld = false;
}

void VeloraTestView::EndResult(bool bDrawDisabled)
{
    // The tool buttons of the source again; the draw button as the result
    // left it.
    SetButtonsEnabled(true);
    UpdateSourceButtons();
    ui->drawButton->setEnabled(!bDrawDisabled);
    m_bTestRunning = false;
}

void VeloraTestView::BuildResultTable(const SResultContent& content)
{
    QTableWidget* pTable = ui->testResult;
    pTable->setUpdatesEnabled(false);
    pTable->clear();
    pTable->clearSpans();
    pTable->setRowCount(0);
    pTable->setColumnCount(2);
    pTable->setColumnWidth(0, pTable->width() / 3);
    pTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    pTable->horizontalHeader()->setStretchLastSection(true);
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);

    const double dDefault = QTableWidgetItem().font().pointSizeF();
    auto sized = [&](double dFactor, bool bItalic) {
        QFont font = QTableWidgetItem().font();
        font.setPointSizeF(dFactor * dDefault * m_dFontScale);
        font.setBold(true);
        font.setItalic(bItalic);
        return font;
    };
    const QFont nameFont = sized(1.5, false);
    const QFont verdictFont = sized(4.0, false);
    auto colour = [](bool bPass) { return bPass ? QColor(Qt::darkGreen) : QColor(Qt::red); };

    // Row 0 is the overall line, then the checks, then the LEDs.
    pTable->setRowCount(1 + content.rows.size() + content.leds.size());
    int nRow = 1;
    for (const CUnitVerdict::SRow& row : content.rows) {
        const QColor rowColour = colour(row.bPass);
        QTableWidgetItem* pName = TableItem(row.name);
        pName->setFont(nameFont);
        pName->setTextAlignment(Qt::AlignCenter);
        pName->setForeground(rowColour);
        pName->setToolTip(CPlainText::ToolTip(row.name));
        QTableWidgetItem* pVerdict = TableItem(row.verdict);
        pVerdict->setFont(verdictFont);
        pVerdict->setTextAlignment(Qt::AlignCenter);
        pVerdict->setForeground(rowColour);
        pVerdict->setToolTip(CPlainText::ToolTip(row.detail));
        pTable->setItem(nRow, 0, pName);
        pTable->setItem(nRow, 1, pVerdict);
        ++nRow;
    }
    m_ledRowsToSet = content.leds;
    m_itNextLedRow = m_ledRowsToSet.cbegin();
    m_nNextLedRow = nRow;
    SetLedRows(kLedRowsAtOnce);

    const QString overall = content.bOverallPass ? QStringLiteral("PASS") : QStringLiteral("NG");
    QTableWidgetItem* pOverall = TableItem(overall);
    QFont overallFont = QTableWidgetItem().font();
    overallFont.setPointSize(int(6.0 * dDefault * m_dFontScale));
    overallFont.setBold(true);
    overallFont.setItalic(true);
    pOverall->setFont(overallFont);
    pOverall->setTextAlignment(Qt::AlignCenter);
    pOverall->setForeground(colour(content.bOverallPass));
    pOverall->setToolTip(CPlainText::ToolTip(overall));
    pTable->setItem(0, 0, pOverall);
    pTable->setSpan(0, 0, 1, 2);
    // The rows sized to their texts, the LED rows stretched below the checks.
    m_nFirstLedRow = 1 + content.rows.size();
    FitTable(pTable, m_nFirstLedRow);
    pTable->setUpdatesEnabled(true);
    const quint64 nBuild = ++m_nResultBuild;
    if (m_itNextLedRow != m_ledRowsToSet.cend())
        OnNextTurn([this, nBuild] { SetLedRowSlice(nBuild); });
}

void VeloraTestView::OnNextTurn(const std::function<void()>& fn)
{
    // A timer of its own rather than a posted call: the timers due meanwhile
    // run between two turns, as an operator's input does.
    auto* pTimer = new QTimer(this);
    pTimer->setSingleShot(true);
    pTimer->setInterval(0);
    connect(pTimer, &QTimer::timeout, this, [pTimer, fn] {
        pTimer->deleteLater();
        fn();
    });
    pTimer->start();
}

void VeloraTestView::SetLedRows(int nCount)
{
    QTableWidget* pTable = ui->testResult;
    for (; nCount > 0 && m_itNextLedRow != m_ledRowsToSet.cend(); --nCount, ++m_itNextLedRow, ++m_nNextLedRow) {
        QTableWidgetItem* pKey = TableItem(m_itNextLedRow.key());
        pKey->setForeground(QColor(Qt::red));
        pKey->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        pKey->setToolTip(CPlainText::ToolTip(m_itNextLedRow.key()));
        QTableWidgetItem* pValue = TableItem(m_itNextLedRow.value());
        pValue->setForeground(QColor(Qt::red));
        pValue->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        pValue->setToolTip(CPlainText::ToolTip(m_itNextLedRow.value()));
        pTable->setItem(m_nNextLedRow, 0, pKey);
        pTable->setItem(m_nNextLedRow, 1, pValue);
    }
}

void VeloraTestView::SetLedRowSlice(quint64 nBuild)
{
    // A table built or reset since: its own rows are set.
    if (nBuild != m_nResultBuild)
        return;
    SetLedRows(kLedRowsASlice);
    if (m_itNextLedRow != m_ledRowsToSet.cend()) {
        OnNextTurn([this, nBuild] { SetLedRowSlice(nBuild); });
        return;
    }
    m_ledRowsToSet.clear();
    m_itNextLedRow = m_ledRowsToSet.cbegin();
    // The rows measured again for their texts.
    FitTable(ui->testResult, m_nFirstLedRow);
}

// ---------------------------------------------------------------------------
// Interface tests (not wired)

bool VeloraTestView::CheckInterfaceTests()
{
    if (!m_pHandleWork)
        return false;
    bool bSerial = false;
    bool bSecondUsb = false;
    QPair<QString, QString> stored;
    {
        CDeviceAccess access(m_pHandleWork, ShownFrame(), kPageWaitMs, "CheckInterfaceTests",
                             "the interfaces are not checked");
        CTouchBase* pDevice = access.Device();
        if (!pDevice) {
            // The result words keep what they were.
            return false;
        }
        InterfacesUnderTest(pDevice, bSerial, bSecondUsb);
        stored = pDevice->GetInterfaceTestResult();
    }
    if (bSerial)
        Post(QStringLiteral("ComTestEn"));
    m_nComTestResult = CUnitVerdict::InterfaceWord(bSerial, stored, QStringLiteral("Com Test"));
    if (bSecondUsb)
        Post(QStringLiteral("D-UsbTestEn"));
    m_nDUsbTestResult = CUnitVerdict::InterfaceWord(bSecondUsb, stored, QStringLiteral("D-Usb Test"));
    return true;
}

bool VeloraTestView::ShowInterfaceTestResult(QMap<QString, QString> mapTestResult)
{
    if (!m_pHandleWork)
        return false;
    QString strCode;
    QString strMessage;
    bool bSerial = false;
    bool bSecondUsb = false;
    bool bLive = false;
    {
        CDeviceAccess access(m_pHandleWork, ShownFrame(), kPageWaitMs, "ShowInterfaceTestResult",
                             "the interface results are not shown");
        CTouchBase* pDevice = access.Device();
        if (!pDevice) {
            // The table keeps what it showed.
            return false;
        }
        SignalVerdictOf(pDevice, access.Frame().IsReplay(), strCode, strMessage);
        InterfacesUnderTest(pDevice, bSerial, bSecondUsb);
        bLive = access.Frame().IsLive();
    }
    const CUnitVerdict verdict = CUnitVerdict::OfInterfaces(
        mapTestResult, strCode, bSecondUsb, bSerial, CUnitVerdict::SInterfaceWords{m_nComTestResult, m_nDUsbTestResult});

    QTableWidget* pTable = ui->testResult;
    ++m_nResultBuild; // the LED rows still to come are not this table's
    pTable->clear();
    pTable->clearSpans();
    pTable->setRowCount(0);
    pTable->setColumnCount(2);
    pTable->setColumnWidth(0, pTable->width() / 3);
    auto scaled = [this](QFont font, double dFactor) {
        font.setPointSizeF(font.pointSizeF() * dFactor * m_dFontScale);
        font.setWeight(QFont::Bold);
        return font;
    };
    auto colour = [](bool bPass) { return bPass ? QColor(Qt::darkGreen) : QColor(Qt::red); };
    for (const CUnitVerdict::SRow& row : verdict.Rows()) {
        const int nRow = pTable->rowCount();
        pTable->insertRow(nRow);
        QTableWidgetItem* pName = TableItem(row.name);
        pName->setTextAlignment(Qt::AlignCenter);
        pName->setFont(scaled(pName->font(), 1.5));
        pName->setForeground(colour(row.bPass));
        pName->setToolTip(CPlainText::ToolTip(row.name));
        QTableWidgetItem* pVerdict = TableItem(row.verdict);
        pVerdict->setTextAlignment(Qt::AlignCenter);
        pVerdict->setFont(scaled(pVerdict->font(), 4));
        pVerdict->setForeground(Qt::white);
        pVerdict->setBackground(colour(row.bPass));
        pTable->setItem(nRow, 0, pName);
        pTable->setItem(nRow, 1, pVerdict);
    }
    const int nLast = pTable->rowCount();
    pTable->insertRow(nLast);
    QTableWidgetItem* pOverall = TableItem(verdict.Passed() ? QStringLiteral("PASS") : QStringLiteral("NG"));
    pOverall->setTextAlignment(Qt::AlignCenter);
    pOverall->setFont(scaled(pOverall->font(), 4));
    pOverall->setForeground(Qt::white);
    pOverall->setBackground(colour(verdict.Passed()));
    pTable->setItem(nLast, 0, pOverall);
    pTable->setSpan(nLast, 0, 1, 2);
    m_nFirstLedRow = pTable->rowCount(); // no LED rows here

    SetButtonsEnabled(true);
    if (verdict.Passed() && bLive && Settings()->GetBool(QStringLiteral("DefaultJumpToDraw"), true))
        on_drawButton_clicked();
    return true;
}
