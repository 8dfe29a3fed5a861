#include "veloratestview.h"
#include "ui_veloratestview.h"

#include "comportusb.h"
#include "customersettings.h"
#include "devicefacts.h"
#include "devicemode.h"
#include "firmwarechecksettings.h"
#include "snchecksumsettings.h"
#include "deviceaccess.h"
#include "deviceinfokey.h"
#include "handlework.h"
#include "hardwareinterface.h"
#include "logfiler.h"
#include "plaintext.h"
#include "resulttable.h"
#include "recorddialog.h"
#include "screenshot.h"
#include "setupdialog.h"
#include "stationinfo.h"
#include "tablerowfitter.h"
#include "timerthread.h"
#include "touchbase.h"
#include "touchhardware.h"
#include "touchpanelview.h"
#include "touchpaintview.h"
#include "touchtestinfotable.h"
#include "veloratestview_p.h"
#include "wrappingitemdelegate.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMutexLocker>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableWidget>

using VeloraTestViewPrivate::AfterDelivery;
using VeloraTestViewPrivate::BoldFont;
using VeloraTestViewPrivate::OnNextTurn;
using VeloraTestViewPrivate::Settings;
using VeloraTestViewPrivate::TableItem;
using VeloraTestViewPrivate::TellNotDone;

namespace {
QString StationTitle()
{
    return QString::fromLatin1(StationInfo::kAppName) + QString::fromLatin1(StationInfo::kAppVersion);
}


// The text with a break opportunity between any two characters, for a label
// that wraps a name without spaces in a narrow column.
QString BreakableAnywhere(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (!out.isEmpty())
            out += QChar(0x200B); // zero width space
        out += c;
    }
    return out;
}

// Bits of the hardware record's interface type.
constexpr int32_t kInterfaceSecondUsb = 0x04;
constexpr int32_t kInterfaceSerial = 0x10;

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

VeloraTestView::VeloraTestView(QWidget* parent, HandleWork* pHandleWork)
    : QDialog(parent), ui(new Ui::VeloraTestView), m_pHandleWork(pHandleWork), m_run(pHandleWork, this)
{
    // The form, in the window of a dialog with its minimise, maximise and
    // close buttons.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    // The USB port, as the dispatcher holds it.
    if (m_pHandleWork)
        m_pUsbPort = m_pHandleWork->GetUsbPort();

    // The serial set-up dialog, the refresh timer, the record dialog and the
    // draw test window (both hidden until they are used), and the font scale
    // of the result table: half size on a screen of less than 1.1 x 96 dpi.
    m_pSetUpDialog = new CSetUpDialog(m_pHandleWork ? m_pHandleWork->GetUartPort() : nullptr, nullptr);
    m_pTimerThread = new CTimerThread(&VeloraTestView::RefreshTimer_CB, this, nullptr);
    m_pRecordDialog = new CRecordDialog(this);
    m_pRecordDialog->hide();
    connect(m_pRecordDialog, &CRecordDialog::emitExitRecord, this, &VeloraTestView::ExitRecordWork);
    m_dFontScale = 1.0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty())
        m_dFontScale = screens.first()->logicalDotsPerInch() / 96.0 < 1.1 ? 0.5 : 1.0;
    m_pResultTable = std::make_unique<CResultTable>(ui->testResult, m_dFontScale);
    m_pFeeds = std::make_unique<CRefreshFeeds>(
        m_pHandleWork, m_run, this, ui->touchPannelVerticalLayout, ui->touchHistogramVerticalLayout,
        [this](const CRefreshFeeds::SVerdict& verdict) { ShowRealTimeVerdict(verdict); });
    m_pTouchPaintView = new CTouchPaintView(this);
    m_pTouchPaintView->setWindowFlags(Qt::Window);
    m_pTouchPaintView->hide();

    // The page shown last time, the notice, the menu, the replay mark and
    // the source buttons; the information tables say that nothing is known.
    RestoreCurrentTab();
    InitNoticeLabel();
    InitActionMenu();
    m_pFiler = std::make_unique<CLogFiler>(m_pHandleWork, m_run, *m_pFeeds, this, m_pRecordAction, m_pRecordDialog);
    InitReplayMark();
    UpdateSourceButtons();
    ResetInfoTables();

    // The draw window's verdict and its end; the frames' raw reports, which
    // come on their reader threads, directly; the test status for the
    // dispatcher; the page switch.
    connect(this, &VeloraTestView::ShowTouchTestResult, m_pTouchPaintView, &CTouchPaintView::ShowTouchTestResult);
    connect(m_pTouchPaintView, &CTouchPaintView::exit, this, &VeloraTestView::TouchPaintClose);
    if (m_pUsbPort)
        connect(m_pUsbPort, &CComPortUsb::SendTouchData, this, &VeloraTestView::ProcessTouchData,
                Qt::DirectConnection);
    if (m_pHandleWork)
        connect(this, &VeloraTestView::emitSignalTestStatus, m_pHandleWork, &HandleWork::UpdateSignalTestStatus);
    connect(ui->touchTabWidget, &QTabWidget::currentChanged, this, &VeloraTestView::SelectTab);

    // The signal page is not offered.
    ui->signalButton->hide();
    ui->touchTabWidget->removeTab(0);

    // The station's name and version titles the window (the form's label
    // for it stays hidden).
    ui->ver_label->setText(StationTitle());
    ui->ver_label->hide();
    m_strSourceTitle = StationTitle();
    setWindowTitle(m_strSourceTitle);

    // The side column is narrow: its texts wrap, in a word where they must,
    // and are never cut.
    for (QTableWidget* pTable : {ui->FirmwareInfo, ui->testResult}) {
        pTable->setItemDelegate(new CWrappingItemDelegate(pTable));
        new CTableRowFitter(pTable);
        pTable->setWordWrap(true);
        pTable->setTextElideMode(Qt::ElideNone);
        pTable->viewport()->installEventFilter(this);
    }
    NotePage();
    // The injector's screen, kept for the reader threads.
    NoteScreenSize();
    auto watchScreen = [this](QScreen* pScreen) {
        if (pScreen)
            connect(pScreen, &QScreen::geometryChanged, this, &VeloraTestView::NoteScreenSize, Qt::UniqueConnection);
        NoteScreenSize();
    };
    watchScreen(QGuiApplication::primaryScreen());
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, watchScreen);
}

VeloraTestView::~VeloraTestView()
{
    // No raw report reaches the view any more, and none is still being taken
    // in: the readers run until the port goes, after the views.
    if (m_pUsbPort)
        disconnect(m_pUsbPort, &CComPortUsb::SendTouchData, this, &VeloraTestView::ProcessTouchData);
    {
        QMutexLocker lock(&m_intakeMutex);
        m_bIntakeClosed = true;
    }
    StopRefresh();
    qInfo().noquote() << "Save Log Data Manul...";
    if (m_pFiler->IsRecording())
        m_pFiler->SaveRecordingAtEnd();
    CCustomerSettings* pSettings = Settings();
    pSettings->SetBool(QStringLiteral("TouchPannelChecked"), ui->rectButton->isChecked());
    pSettings->SetBool(QStringLiteral("TouchSignalChecked"), ui->signalButton->isChecked());
    pSettings->SetBool(QStringLiteral("TouchHistogramChecked"), ui->histogramButton->isChecked());
    delete m_pSetUpDialog;
    m_pSetUpDialog = nullptr;
    delete m_pTimerThread;
    m_pTimerThread = nullptr;
    delete m_pTouchPaintView;
    m_pTouchPaintView = nullptr;
    m_pFeeds->RemoveViews();
    // A run still open when the station ends.
    m_run.Release();
    delete ui;
}

// ---------------------------------------------------------------------------
// Construction helpers

void VeloraTestView::RestoreCurrentTab()
{
    CCustomerSettings* pSettings = Settings();
    if (pSettings->GetBool(QStringLiteral("TouchPannelChecked"), true)) {
        ui->rectButton->setChecked(true);
        ui->touchTabWidget->setCurrentWidget(ui->pannelTab);
    } else if (pSettings->GetBool(QStringLiteral("TouchHistogramChecked"), true)) {
        ui->histogramButton->setChecked(true);
        ui->touchTabWidget->setCurrentWidget(ui->HistogramTab);
    }
}

void VeloraTestView::InitNoticeLabel()
{
    auto* pLayout = new QGridLayout(ui->touchTabWidget);
    pLayout->setObjectName(QStringLiteral("tabWidgetGridLayout"));
    pLayout->setSpacing(0);
    pLayout->setContentsMargins(0, 0, 0, 0);

    m_pNoticeLabel = new QLabel();
    m_pNoticeLabel->setObjectName(QStringLiteral("noticeLabel"));
    QFont font(QStringLiteral("italic"));
    font.setPointSize(30);
    font.setWeight(50);
    m_pNoticeLabel->setFont(font);
    m_pNoticeLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_pNoticeLabel->setStyleSheet(QStringLiteral("color:blue;font-weight:bold;font-style:italic;font-size:100;"));
    m_pNoticeLabel->setTextFormat(Qt::PlainText);
    m_pNoticeLabel->setAlignment(Qt::AlignCenter);
    m_pNoticeLabel->setWordWrap(true);
    m_pNoticeLabel->setMargin(7);
    m_pNoticeLabel->setText(tr("There is no device inserted, Please insert device!"));
    // Added as a page, then laid over the whole tab widget, which takes it
    // out of the page stack again: it lies over both pages.
    ui->touchTabWidget->addTab(m_pNoticeLabel, QString());
    pLayout->addWidget(m_pNoticeLabel, 0, 0, 1, 1);
    m_pNoticeLabel->show();
}

void VeloraTestView::InitActionMenu()
{
    auto action = [this](const QString& icon, const QString& text) {
        return icon.isEmpty() ? new QAction(text, this) : new QAction(QIcon(icon), text, this);
    };
    m_pSetUpAction = action(QStringLiteral(":/Image/Image-UI/setUp.png"), tr("Set..."));
    m_pSetUpAction->setShortcuts(QKeySequence::InsertParagraphSeparator);
    connect(m_pSetUpAction, &QAction::triggered, this, &VeloraTestView::setUpResponse);

    m_pPrtSrcAction = action(QStringLiteral(":/Image/Image-UI/PrtScreen.png"), tr("Print screen..."));
    m_pPrtSrcAction->setShortcut(QKeySequence::Print);
    connect(m_pPrtSrcAction, &QAction::triggered, this, &VeloraTestView::prtSrcResponse);

    m_pOpenLogAction = action(QStringLiteral(":/Image/Image-UI/OpenLog.png"), tr("Open log file..."));
    m_pOpenLogAction->setShortcut(QKeySequence::Open);
    connect(m_pOpenLogAction, &QAction::triggered, this, &VeloraTestView::openLogResponse);

    QIcon recordIcon;
    recordIcon.addFile(QStringLiteral(":/Image/Image-UI/Record_Off.png"), QSize(), QIcon::Normal, QIcon::Off);
    recordIcon.addFile(QStringLiteral(":/Image/Image-UI/Record_On.png"), QSize(), QIcon::Normal, QIcon::On);
    m_pRecordAction = new QAction(recordIcon, tr("Record Data..."), this);
    m_pRecordAction->setCheckable(true);
    m_pRecordAction->setShortcut(QKeySequence(QCoreApplication::translate("MainWindow", "Ctrl+R")));
    // Only the operator's trigger records: unchecking from code runs nothing.
    connect(m_pRecordAction, &QAction::triggered, this, &VeloraTestView::recordResponse);

    m_pModifySnAction = action(QString(), tr("Modify SN code..."));
    m_pModifySnAction->setShortcut(QKeySequence(QCoreApplication::translate("MainWindow", "Ctrl+M")));
    connect(m_pModifySnAction, &QAction::triggered, this, &VeloraTestView::modifySnResponse);

    // On the view: the replay speed and stepping.
    m_pSpeedUpAction = action(QString(), tr("Speed Up..."));
    m_pSpeedUpAction->setShortcut(QKeySequence(QCoreApplication::translate("MainWindow", "Up")));
    connect(m_pSpeedUpAction, &QAction::triggered, this, &VeloraTestView::speedUpResponse);
    m_pSpeedDownAction = action(QString(), tr("Speed Down..."));
    m_pSpeedDownAction->setShortcut(QKeySequence(QCoreApplication::translate("MainWindow", "Down")));
    connect(m_pSpeedDownAction, &QAction::triggered, this, &VeloraTestView::speedDownResponse);
    m_pNextFrameAction = action(QString(), tr("Next Frame..."));
    m_pNextFrameAction->setShortcut(QKeySequence(Qt::Key_Right));
    m_pNextFrameAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_pNextFrameAction, &QAction::triggered, this, &VeloraTestView::nextFrameResponse);
    m_pPreFrameAction = action(QString(), tr("Pre Frame..."));
    m_pPreFrameAction->setShortcut(QKeySequence(Qt::Key_Left));
    m_pPreFrameAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_pPreFrameAction, &QAction::triggered, this, &VeloraTestView::preFrameResponse);
    addAction(m_pSpeedUpAction);
    addAction(m_pSpeedDownAction);
    addAction(m_pNextFrameAction);
    addAction(m_pPreFrameAction);

    m_pActionMenu = new QMenu(this);
    m_pActionMenu->setStyleSheet(QStringLiteral("QMenu::item:selected {background-color: #2dabf9;}"));
    m_pActionMenu->addAction(m_pModifySnAction);
    m_pActionMenu->addSeparator();
    m_pActionMenu->addAction(m_pOpenLogAction);
    m_pActionMenu->addSeparator();
    m_pActionMenu->addAction(m_pPrtSrcAction);
    m_pActionMenu->addAction(m_pRecordAction);
    m_pActionMenu->addSeparator();
    m_pActionMenu->addAction(m_pSetUpAction);
    ui->testActionToolButton->setMenu(m_pActionMenu);
}

void VeloraTestView::InitReplayMark()
{
    // Above the result table, not a row of it: a replay's rows are its own.
    m_pReplayMark = new QLabel(ui->splitter);
    m_pReplayMark->setObjectName(QStringLiteral("replayMarkLabel"));
    m_pReplayMark->setTextFormat(Qt::PlainText);
    m_pReplayMark->setWordWrap(true);
    m_pReplayMark->setAlignment(Qt::AlignCenter);
    m_pReplayMark->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    m_pReplayMark->setStyleSheet(QStringLiteral(
        "QLabel{background-color:#fff4ce;color:#8a4b00;font-weight:bold;border:2px solid #e0a800;padding:4px;}"));
    ui->splitter->insertWidget(ui->splitter->indexOf(ui->testResult), m_pReplayMark);
    ui->splitter->setCollapsible(ui->splitter->indexOf(m_pReplayMark), false);
    m_pReplayMark->hide();
}

// ---------------------------------------------------------------------------
// Small helpers

bool VeloraTestView::HasDevice() const
{
    return m_pHandleWork && m_pHandleWork->CurrentFrame().Kind() != CFrameIdentity::EKind::None;
}

void VeloraTestView::NotePage()
{
    const QWidget* pPage = ui->touchTabWidget->currentWidget();
    m_pFeeds->SetVisiblePage(pPage == ui->pannelTab       ? EPage::Panel
                             : pPage == ui->HistogramTab ? EPage::Histogram
                                                         : EPage::Other);
}

void VeloraTestView::NoteScreenSize()
{
    // The desktop's default screen, as right - left + 1 by bottom - top + 1.
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    const QRect geometry = pScreen ? pScreen->geometry() : QRect();
    m_nScreenWidth = geometry.right() - geometry.left() + 1;
    m_nScreenHeight = geometry.bottom() - geometry.top() + 1;
}

// ---------------------------------------------------------------------------
// Getters of the worker thread

void VeloraTestView::GetAgcValue(uint32_t* pT, uint32_t* pR)
{
    if (pT)
        *pT = m_nTAgc.load();
    if (pR)
        *pR = m_nRAgc.load();
}

QString VeloraTestView::GetLogFilePath()
{
    return m_pFiler->GetLogFilePath();
}

// ---------------------------------------------------------------------------
// Source, buttons, tables

void VeloraTestView::UpdateSourceButtons()
{
    // Without the device mutex: a plug event may come during a long task.
    bool bEnabled = m_run.IsSourcePresent();
    const CFrameIdentity frame = m_pHandleWork ? m_pHandleWork->CurrentFrame() : CFrameIdentity();
    if (frame.IsReplay())
        bEnabled = false;
    else if (frame.IsLive() && m_pUsbPort && m_pUsbPort->GetDeviceMode() == 0)
        bEnabled = false; // a frame in its bootloader
    ui->touchEnTestButton->setEnabled(bEnabled);
    ui->retestTestButton->setEnabled(bEnabled);
    ui->startTestButton->setEnabled(bEnabled);
    m_pRecordAction->setEnabled(bEnabled);
    ui->exitTestButton->setEnabled(true);
    UpdateSourceMark();
}

void VeloraTestView::UpdateSourceMark()
{
    const bool bReplay = m_run.IsSourcePresent() && !m_strShownReplay.isEmpty() && m_pHandleWork
                         && m_pHandleWork->CurrentFrame().IsReplay();
    const QString strFile = bReplay ? QFileInfo(m_strShownReplay).fileName() : QString();
    const QString strTitle =
        bReplay ? StationTitle() + QStringLiteral(" - ") + tr("Test log: %1").arg(strFile) : StationTitle();
    // Only a change: the result display passes here on every refresh.
    if (strTitle == m_strSourceTitle && m_pReplayMark->isVisibleTo(this) == bReplay)
        return;
    m_strSourceTitle = strTitle;
    setWindowTitle(strTitle);
    if (bReplay) {
        m_pReplayMark->setText(tr("Test log: %1").arg(BreakableAnywhere(strFile)));
        m_pReplayMark->setToolTip(CPlainText::ToolTip(QDir::toNativeSeparators(m_strShownReplay)));
    } else {
        m_pReplayMark->clear();
        m_pReplayMark->setToolTip(QString());
    }
    m_pReplayMark->setVisible(bReplay);
}

void VeloraTestView::ShowNotJudged(int32_t errorCode)
{
    // A frame whose first test was refused is not prepared for another one:
    // with a refused table that is why, too.
    const CTouchTestInfoTable* pTable = CTouchTestInfoTable::GetInstance(QStringLiteral("TouchTestInfo"));
    if (errorCode != ERROR_PARAMETER_TABLE && !(errorCode == ERROR_TEST_NOT_PREPARED && pTable->IsRefused())) {
        m_pResultTable->Reset(tr("Unknown..."));
        m_pNoticeLabel->setText(tr("Unknown..."));
        m_pNoticeLabel->show();
        return;
    }
    // The frame was not judged: its limits could not be read. Said in the
    // view, and in a box the operator reads (after the delivery of the
    // answer: no event loop runs inside it).
    const QString strWhy = tr("Not tested: the parameter table cannot be read.");
    m_pResultTable->Reset(strWhy);
    m_pNoticeLabel->setText(strWhy);
    m_pNoticeLabel->show();
    const QString strRefusal = pTable->Refusal();
    QMetaObject::invokeMethod(
        this,
        [this, strRefusal] {
            QMessageBox::warning(this, tr("Error!"),
                                 tr("The parameter table cannot be read whole, so no frame is tested:")
                                     + QLatin1Char('\n') + strRefusal + QLatin1Char('\n')
                                     + tr("Mend or remove the file and start the station again."),
                                 QMessageBox::Ok);
        },
        Qt::QueuedConnection);
}

void VeloraTestView::ResetInfoTables()
{
    CResultTable::ShowMessage(ui->FirmwareInfo, tr("No Information..."));
    m_pResultTable->Reset(tr("Unknown..."));
    m_pNoticeLabel->setText(tr("There is no device inserted, Please insert device!"));
    m_pNoticeLabel->show();
    m_bTestRunning = false;
    m_run.ClearSerialNumber();
}

void VeloraTestView::SetButtonsEnabled(bool bEnabled)
{
    for (QWidget* pButton : {static_cast<QWidget*>(ui->upgradeButton), static_cast<QWidget*>(ui->exitTestButton),
                             static_cast<QWidget*>(ui->calButton), static_cast<QWidget*>(ui->drawButton),
                             static_cast<QWidget*>(ui->touchEnTestButton),
                             static_cast<QWidget*>(ui->retestTestButton),
                             static_cast<QWidget*>(ui->startTestButton)})
        pButton->setEnabled(bEnabled);
}

void VeloraTestView::StartRefresh()
{
    m_pTimerThread->StartTimer(m_nInterval, Qt::CoarseTimer);
    ui->startTestButton->setChecked(true);
}

void VeloraTestView::StopRefresh()
{
    m_pTimerThread->StopTimer();
    ui->startTestButton->setChecked(false);
}

void VeloraTestView::UpdateSignalTestDeviceInfo(QList<QPair<QString, QString>> lstResult)
{
    if (!HasDevice())
        return;
    FillDeviceTable(lstResult, false);
}

void VeloraTestView::InitDeviceInfoTable()
{
    QList<QPair<QString, QString>> lstDevice;
    {
        CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kPageWaitMs, "InitDeviceInfoTable",
                             "the device table is kept as it is");
        if (!access.IsDone()) {
            // The table keeps the list the main window passed on.
            return;
        }
        lstDevice = access.Device()->GetPropertyList();
    }
    FillDeviceTable(lstDevice, true);
}

void VeloraTestView::FillDeviceTable(const QList<QPair<QString, QString>>& lstDevice, bool bContextMenu)
{
    const QList<QPair<QString, QString>> lstEnvironment =
        m_pHandleWork ? m_pHandleWork->GetEnvironmentList() : QList<QPair<QString, QString>>();
    QTableWidget* pTable = ui->FirmwareInfo;
    pTable->clear();
    pTable->clearSpans();
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pTable->setColumnCount(2);
    pTable->setRowCount(lstDevice.size() + lstEnvironment.size() + 2);
    pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    pTable->horizontalHeader()->setStretchLastSection(true);
    pTable->horizontalHeader()->hide();
    pTable->verticalHeader()->hide();
    if (bContextMenu)
        pTable->setContextMenuPolicy(Qt::CustomContextMenu);

    int nRow = 0;
    auto heading = [&](const QString& text) {
        QTableWidgetItem* pItem = TableItem(text);
        pItem->setTextAlignment(Qt::AlignCenter);
        pItem->setFont(BoldFont(pTable->font()));
        pTable->setItem(nRow, 0, pItem);
        pTable->setSpan(nRow, 0, 1, 2);
        ++nRow;
    };
    // Names and values come from the frame or a log: shown as they stand.
    auto pairRow = [&](const QPair<QString, QString>& pair) {
        const QString name = pair.first + QLatin1Char(':');
        QTableWidgetItem* pName = TableItem(name);
        pName->setToolTip(CPlainText::ToolTip(name));
        QTableWidgetItem* pValue = TableItem(pair.second);
        pValue->setToolTip(CPlainText::ToolTip(pair.second));
        pTable->setItem(nRow, 0, pName);
        pTable->setItem(nRow, 1, pValue);
        ++nRow;
    };
    if (!lstDevice.isEmpty()) {
        heading(tr("Device Information:"));
        for (const auto& pair : lstDevice)
            pairRow(pair);
    }
    if (!lstEnvironment.isEmpty()) {
        heading(tr("Runtimes Information:"));
        for (const auto& pair : lstEnvironment)
            pairRow(pair);
    }
    // The names a third of the width, the values the rest: what is longer
    // wraps rather than widening its column past the table.
    CResultTable::FitTable(pTable, 0);
}

// ---------------------------------------------------------------------------
// Draw window and pages

void VeloraTestView::TouchPaintClose()
{
    if (!HasDevice())
        return;
    if (m_bTearingDown) {
        // A teardown closed it: the refresh stays as the teardown left it.
    } else if (isVisible()) {
        if (m_bRefreshRunning)
            StartRefresh();
        else
            StopRefresh();
    } else {
        qDebug().noquote() << "TouchPaintClose" << ":VeloraTestView is inVisible";
    }
    RestoreCurrentTab();
}

void VeloraTestView::OpenTouchPaintWindow()
{
    m_pTouchPaintView->showFullScreen();
}

void VeloraTestView::SetTouchEnableCheck(bool value)
{
    ui->touchEnTestButton->setChecked(value);
}

void VeloraTestView::SelectTab(int index)
{
    NotePage();
    if (index == 0) {
        ui->rectButton->setChecked(true);
        Settings()->SetBool(QStringLiteral("TouchPannelChecked"), ui->rectButton->isChecked());
    } else if (index == 1) {
        ui->histogramButton->setChecked(true);
        Settings()->SetBool(QStringLiteral("TouchHistogramChecked"), ui->histogramButton->isChecked());
    }
}

// ---------------------------------------------------------------------------
// Buttons

void VeloraTestView::on_exitTestButton_clicked()
{
    m_nNextWorkType = MAINWORK;
    close();
}

void VeloraTestView::on_calButton_clicked()
{
    m_nNextWorkType = CALIBRATEWORK;
    close();
}

void VeloraTestView::on_upgradeButton_clicked()
{
    m_nNextWorkType = UPGRADEWORK;
    close();
}

void VeloraTestView::on_startTestButton_clicked(bool checked)
{
    if (!HasDevice()) {
        // Nothing to refresh: the button keeps showing the timer's state.
        ui->startTestButton->setChecked(!checked);
        return;
    }
    if (checked)
        m_pTimerThread->StartTimer(m_nInterval, Qt::CoarseTimer);
    else
        m_pTimerThread->StopTimer();
    m_bRefreshRunning = checked;
}

void VeloraTestView::on_drawButton_clicked()
{
    if (m_pTouchPaintView->isVisible()) {
        m_pTouchPaintView->activateWindow();
        m_pTouchPaintView->setFocus();
        return;
    }
    StopRefresh();
    m_run.Post(QStringLiteral("EnableTouch"));
    m_pTouchPaintView->showFullScreen();
}

void VeloraTestView::on_signalButton_clicked()
{
    ui->touchTabWidget->setCurrentWidget(ui->signalTab);
    Settings()->SetBool(QStringLiteral("TouchSignalChecked"), ui->signalButton->isChecked());
}

void VeloraTestView::on_rectButton_clicked()
{
    ui->touchTabWidget->setCurrentWidget(ui->pannelTab);
    Settings()->SetBool(QStringLiteral("TouchPannelChecked"), ui->rectButton->isChecked());
}

void VeloraTestView::on_histogramButton_clicked()
{
    ui->touchTabWidget->setCurrentWidget(ui->HistogramTab);
    Settings()->SetBool(QStringLiteral("TouchHistogramChecked"), ui->histogramButton->isChecked());
}

void VeloraTestView::on_retestTestButton_clicked()
{
    if (m_pRecordAction->isChecked()) {
        const CTestRun::SCurrent before = m_run.Current();
        const int nAnswer = QMessageBox::warning(
            this, tr("Warning"), tr("Retesting will clear the data recorded, Do you want to continue?"),
            QMessageBox::Yes | QMessageBox::No);
        if (!m_run.StillCurrent(before, "on_retestTestButton_clicked", "retest question") || nAnswer != QMessageBox::Yes)
            return;
    }
    m_run.PostForAnswer(QStringLiteral("ReTest"));
}

void VeloraTestView::on_touchEnTestButton_clicked(bool checked)
{
    m_run.Post(checked ? QStringLiteral("DisableTouch") : QStringLiteral("EnableTouch"));
    m_bTouchEnabled = !checked;
}

// ---------------------------------------------------------------------------
// AGC

void VeloraTestView::on_tAgcSpinBox_valueChanged(int arg1)
{
    m_nTAgc = uint32_t(arg1);
    m_run.Post(QStringLiteral("SetTAgc"));
}

void VeloraTestView::on_rAgcSpinBox_valueChanged(int arg1)
{
    m_nRAgc = uint32_t(arg1);
    m_run.Post(QStringLiteral("SetRAgc"));
}

void VeloraTestView::InitAgcRangeFinished(bool bSuccess)
{
    ui->agcSetWidget->setVisible(bSuccess);
    if (!bSuccess)
        return;
    if (!UpdateAgcRanges())
        return;
    m_nTAgc = uint32_t(ui->tAgcSpinBox->value());
    m_nRAgc = uint32_t(ui->rAgcSpinBox->value());
    m_run.Post(QStringLiteral("SetR&TAgc"));
}

bool VeloraTestView::UpdateAgcRanges()
{
    QString tText;
    QString rText;
    uint32_t nTRange = 0;
    uint32_t nRRange = 0;
    {
        CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kPageWaitMs, "UpdateAgcRanges", "the AGC controls are hidden",
                             CDeviceAccess::ENeed::Live);
        if (!access.IsDone()) {
            // Without ranges nothing can be set: the controls go.
            ui->agcSetWidget->hide();
            return false;
        }
        nTRange = access.Live()->GetTAgcRangeText(tText);
        nRRange = access.Live()->GetRAgcRangeText(rText);
    }
    // Minimum in the low 16 bits, maximum in the high 16 bits. Setting the
    // range is no choice of the operator's: "SetR&TAgc" follows with both.
    auto apply = [](QLabel* pLabel, QSpinBox* pSpinBox, std::atomic<uint32_t>* pValue, const QString& text,
                    uint32_t nRange) {
        const int nMin = int(nRange & 0xFFFFu);
        const int nMax = int(nRange >> 16);
        CPlainText::SetLabel(pLabel, text + QLatin1Char(':'));
        {
            const QSignalBlocker blocker(pSpinBox);
            pSpinBox->setRange(nMin, nMax);
            pSpinBox->setValue(nMin);
        }
        *pValue = uint32_t(nMin);
        const bool bEnabled = nMax > nMin;
        pLabel->setEnabled(bEnabled);
        pSpinBox->setEnabled(bEnabled);
    };
    apply(ui->tAgcLabel, ui->tAgcSpinBox, &m_nTAgc, tText, nTRange);
    apply(ui->rAgcLabel, ui->rAgcSpinBox, &m_nRAgc, rText, nRRange);
    return true;
}

void VeloraTestView::initAgcResponse()
{
    m_run.Post(QStringLiteral("InitAgc"));
}

void VeloraTestView::setAgcResponse(bool bChecked)
{
    if (bChecked) {
        m_run.Post(QStringLiteral("InitAgcRange"));
        return;
    }
    ui->agcSetWidget->hide();
    m_run.Post(QStringLiteral("ResetAgc"));
}

void VeloraTestView::openReverseResponse(bool bChecked)
{
    m_run.Post(bChecked ? QStringLiteral("OpenReverse") : QStringLiteral("CloseReverse"));
}

void VeloraTestView::ShowReverseData(bool)
{
}

// ---------------------------------------------------------------------------
// Menu and dialogs

void VeloraTestView::setUpResponse()
{
    // A run that began or ended while the settings were open judges, and
    // asks for its number, by the new settings itself.
    const CTestRun::SCurrent before = m_run.Current();
    m_pSetUpDialog->exec();
    if (!m_run.StillCurrent(before, "setUpResponse", "set-up dialog"))
        return;
    if (m_run.IsSourcePresent())
        m_run.PostForAnswer(QStringLiteral("UpdateTestResult"));
    else if (Settings()->GetBool(QStringLiteral("SupportSNCheck"), true))
        ScanSerialNumber();
}

bool VeloraTestView::ScanSerialNumber()
{
    return m_run.AskSerialNumber();
}

void VeloraTestView::modifySnResponse()
{
    const Qt::WindowFlags flags =
        windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
    // The number is meant for the frame current now: a frame swapped in
    // while either prompt is open never gets it, and the operator is told.
    const CTestRun::SCurrent before = m_run.Current();
    QString answer;
    // A number the frame cannot hold as typed is refused before anything is
    // sent, and asked for again.
    for (;;) {
        answer = QInputDialog::getText(nullptr, tr("Input serial number..."), tr("Please input correct serial number..."),
                                       QLineEdit::Normal, answer, nullptr, flags);
        if (!m_run.StillCurrent(before, "modifySnResponse", "serial number input")) {
            TellSerialNumberNotWritten(answer, before.frame);
            return;
        }
        // Nothing typed, or only blanks: no serial number to write.
        if (answer.trimmed().isEmpty())
            return;
        const QString why = WhyFrameCannotHold(answer);
        if (why.isEmpty())
            break;
        qInfo().noquote() << "modifySnResponse" << ": the serial number" << answer << "is refused:" << why;
        QMessageBox::warning(this, tr("Warning"), why, QMessageBox::Ok);
        if (!m_run.StillCurrent(before, "modifySnResponse", "refusal box"))
            return;
    }
    const QString question = tr("Is the serial number \"") + answer + tr("\" correct?");
    const int nAnswer = CPlainText::Ask(this, QMessageBox::Warning, QStringLiteral("Check serial number again..."),
                                        question, QMessageBox::Yes | QMessageBox::No);
    const bool bStill = m_run.StillCurrent(before, "modifySnResponse", "serial number question");
    if (nAnswer != QMessageBox::Yes)
        return;
    if (!bStill) {
        TellSerialNumberNotWritten(answer, before.frame);
        return;
    }
    qDebug().noquote() << QStringLiteral("modifySnResponse") + QStringLiteral(": ") + answer;
    if (!before.frame.IsLiveApplication()) {
        qDebug().noquote() << "modifySnResponse" << ": no frame, the serial number is not written";
        TellSerialNumberNotWritten(answer, before.frame);
        return;
    }
    // The number and the frame it was confirmed for travel with the task:
    // the dispatcher writes it to that frame or to none.
    m_strNumberSent = answer;
    m_numberFrame = before.frame;
    m_pHandleWork->PostTask(
        CTaskRequest(QStringLiteral("SaveBatchInfo")).For(before.frame).From(this).WithText(answer));
}

QString VeloraTestView::WhyFrameCannotHold(const QString& number)
{
    const int nAt = HardwareInterface::FirstUnheldBatchChar(number);
    if (nAt < 0)
        return QString();
    if (number.size() > HardwareInterface::kBatchInfoChars)
        return tr("The serial number cannot be written: the frame holds at most %1 characters, this one has %2.")
            .arg(HardwareInterface::kBatchInfoChars)
            .arg(number.size());
    // The whole character, also one beyond the 16-bit codes.
    const int nLength = number.at(nAt).isHighSurrogate() && nAt + 1 < number.size() ? 2 : 1;
    return tr("The serial number cannot be written: the frame cannot hold the character \"%1\".")
        .arg(number.mid(nAt, nLength));
}

void VeloraTestView::TellSerialNumberNotWritten(const QString& number, const CFrameIdentity& frame)
{
    // Nothing typed: nothing was meant to be written.
    if (number.trimmed().isEmpty())
        return;
    const CFrameIdentity now = m_pHandleWork ? m_pHandleWork->CurrentFrame() : CFrameIdentity();
    QString why;
    if (!now.IsLiveApplication() || !m_run.IsSourcePresent())
        why = tr("The serial number \"%1\" was not written: no frame is attached.");
    else if (!frame.IsSameAs(now))
        why = tr("The serial number \"%1\" was not written: the frame changed while it was entered.");
    else
        why = tr("The serial number \"%1\" was not written: the run changed while it was entered.");
    QMessageBox::warning(this, tr("Warning"), why.arg(number), QMessageBox::Ok);
}

void VeloraTestView::ShowComLostError()
{
    const CTestRun::SCurrent before = m_run.Current();
    QMessageBox::warning(this, tr("Error!"),
                         tr("The uart interface of this device should be tested, but the com is lost, Please config it!"),
                         QMessageBox::Ok);
    if (m_run.StillCurrent(before, "ShowComLostError", "box"))
        setUpResponse();
}

void VeloraTestView::prtSrcResponse()
{
    CScreenshot::Save(grab(rect()));
}

// ---------------------------------------------------------------------------
// Keys and closing

void VeloraTestView::keyPressEvent(QKeyEvent* event)
{
    // Only Escape; every other key stops here.
    event->accept();
    if (event->key() != Qt::Key_Escape)
        return;
    if (!m_bTestRunning) {
        m_nNextWorkType = MAINWORK;
        close();
        return;
    }
    QMessageBox::warning(this, tr("Warning"), tr("A test operation is in progress, please wait for the test to complete!"),
                         QMessageBox::Ok);
}

void VeloraTestView::closeEvent(QCloseEvent* event)
{
    if (m_bTestRunning) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("A test operation is in progress, please wait for the test to complete!"),
                             QMessageBox::Ok);
        event->ignore();
        return;
    }
    emit emitSignalTestStatus(false);
    StopTest();
    emit emitWorkType(eWorkType(m_nNextWorkType));
    m_nNextWorkType = MAINWORK;
    event->accept();
}

void VeloraTestView::done(int result)
{
    // QDialog would only hide the view, past the close rule, and leave the
    // main panel disabled.
    setResult(result);
    close();
}

bool VeloraTestView::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // Each table's first column stays a third of its width, and its rows fit
    // their wrapped texts at the new width (the viewport's size is final
    // when it is resized, with or without a scroll bar beside it).
    if (pEvent->type() == QEvent::Resize) {
        if (pWatched == ui->FirmwareInfo->viewport())
            CResultTable::FitTable(ui->FirmwareInfo, 0);
        else if (pWatched == ui->testResult->viewport())
            m_pResultTable->Fit();
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void VeloraTestView::StopTest()
{
    m_run.End();
    m_bRefreshRunning = false;
    StopRefresh();
    ResetTestView();
    // A run open on a live frame: its LED check goes off before the view closes.
    const bool bRunOpen = m_run.IsOpen();
    if (m_run.IsSourcePresent() && bRunOpen && m_pHandleWork && m_pHandleWork->CurrentFrame().IsLive())
        m_run.Post(QStringLiteral("CheckLedErrorOff"), Qt::BlockingQueuedConnection);
    m_run.Release();
}

// ---------------------------------------------------------------------------
// The run: its start, its end and the plug events

void VeloraTestView::ExitActiveDrawWindow()
{
    // Only teardowns close it: its closing restarts no refresh.
    if (!m_pTouchPaintView->isActiveWindow())
        return;
    m_bTearingDown = true;
    m_pTouchPaintView->ExitResponse();
    m_bTearingDown = false;
}

void VeloraTestView::DeInitTestUi()
{
    qInfo().noquote() << "DeInitTestUi...";
    m_run.End();
    m_bRefreshRunning = false;
    ExitActiveDrawWindow();
    StopRefresh();
    m_pFeeds->RemoveViews();
    ui->drawButton->setEnabled(true);
    UpdateSourceButtons();
    ResetInfoTables();
    // Released whether or not a run held it (only this thread takes it).
    m_run.Release();
}

void VeloraTestView::ResetTestView()
{
    m_pFeeds->RemoveViews();
    CResultTable::ShowMessage(ui->FirmwareInfo, tr("No Information..."));
    m_pResultTable->Reset(tr("Unknown..."));
    m_pNoticeLabel->setText(tr("There is no device inserted, Please insert device!"));
    m_pNoticeLabel->show();
    ExitActiveDrawWindow();
    ui->drawButton->setEnabled(true);
    UpdateSourceMark();
}

void VeloraTestView::InsertUsbDeviceForTest(bool value)
{
    qDebug().noquote() << "InsertUsbDeviceForTest" << ": value = " + QString::fromLatin1(value ? "true" : "false");
    const CFrameIdentity frame = m_pHandleWork ? m_pHandleWork->CurrentFrame() : CFrameIdentity();
    if (frame.IsLive())
        m_run.SetSourcePresent(value);
    if (!value && m_pUsbPort && m_pUsbPort->GetDevCount() == 0) {
        // The last frame has gone: the next one starts with every contact up.
        QMutexLocker lock(&m_intakeMutex);
        m_intake.Reset();
    }
    if (!isVisible())
        return;
    if (value) {
        if (frame.Kind() == CFrameIdentity::EKind::None) {
            qDebug().noquote() << "InsertUsbDeviceForTest" << ": device is null";
            return;
        }
        if (m_pUsbPort && m_pUsbPort->GetDeviceMode() == 1) {
            qDebug().noquote() << "InsertUsbDeviceForTest" << ": StartTest";
            DeInitTestUi();
            // The run starts (and asks for its serial number) once every
            // receiver and the main window have handled the arrival; it is
            // this arrival's only while nothing else ended or began a run.
            const quint64 nRun = m_run.Number();
            AfterDelivery(this, "InsertUsbDeviceForTest", [this, nRun] {
                if (nRun != m_run.Number() || !isVisible()) {
                    qInfo().noquote() << "InsertUsbDeviceForTest"
                                      << ": the run changed before the arrival's run started, it is not started";
                    return;
                }
                StartTest();
            });
            return;
        }
        if (frame.IsReplay())
            return;
        DeInitTestUi();
        m_pNoticeLabel->setText(tr("Touch In Bootloader,Please upgrade the firmware..."));
        m_pNoticeLabel->show();
        return;
    }
    const int nCount = m_pUsbPort ? int(m_pUsbPort->GetDevCount()) : 0;
    if (nCount > 0 && frame.IsLive()) {
        qDebug().noquote() << "InsertUsbDeviceForTest" << ": Count = " + QString::number(nCount) + " run DeInitTestUi";
        // The port tells a removal only when the current frame left: what
        // is being recorded is that frame's, and the device object still
        // holds it until the frame that stays arrives.
        if (m_pFiler->IsRecording())
            m_pFiler->EndRecordingOfLeftFrame();
        DeInitTestUi();
        return;
    }
    if (!frame.IsLive())
        return;
    // A running recording ends here and is taken out of the device object
    // (once); its save dialog opens after the removal has reached every
    // receiver.
    if (m_pFiler->IsRecording())
        m_pFiler->EndRecordingOfLastFrame();
    EndLiveRun();
}

void VeloraTestView::EndLiveRun()
{
    StopTest();
    UpdateSourceButtons();
    ResetInfoTables();
    emit emitSignalTestStatus(false);
}

void VeloraTestView::ProcessTouchData(TouchData data)
{
    // Any frame's reader thread; one report at a time across them all.
    QMutexLocker lock(&m_intakeMutex);
    if (m_bIntakeClosed)
        return;
    const CTouchIntake::SOutput out = m_intake.Feed(data);
    if (out.bInject && m_pUsbPort)
        m_pUsbPort->InjectTouch(out.pPoints, out.nCount, m_nScreenWidth.load(), m_nScreenHeight.load());
    if (out.eVerdict != CTouchIntake::EVerdict::None)
        emit ShowTouchTestResult(out.eVerdict == CTouchIntake::EVerdict::Pass);
}

bool VeloraTestView::IsSourceUsable() const
{
    return m_run.IsSourcePresent() && HasDevice() && m_pUsbPort && m_pUsbPort->GetDevCount() > 0
           && m_pUsbPort->GetDeviceMode() == 1;
}

void VeloraTestView::StartTest()
{
    // No frame in application mode and no log: the view shows no run.
    if (!IsSourceUsable()) {
        DeInitTestUi();
        return;
    }
    // One run at a time: while one holds the test mutex, a start does nothing.
    if (!m_run.TryOpen()) {
        qDebug().noquote() << "StartTest" << ": test mutex is fail";
        return;
    }
    m_run.CountOn();
    // A new run: the view is emptied.
    ResetTestView();
    // No real-time verdict of an earlier run reaches this one.
    m_pFeeds->ClearBoxes();

    // The run takes its frame here: every task of the run is for it. A
    // replay's is the one its log is loaded into (noted with its result).
    const CFrameIdentity frame = m_pHandleWork->CurrentFrame();
    m_run.TakeFrame(frame.IsLive() ? frame : CFrameIdentity());

    // A replay: the worker opens the log, and its answer (InitTestUi) shows it.
    if (frame.IsReplay()) {
        if (GetLogFilePath().isEmpty())
            return;
        m_pNoticeLabel->setText(tr("Now opening and analysising the log file..."));
        m_bRefreshRunning = true;
        m_nInterval = 40;
        m_run.PostForAnswer(QStringLiteral("OpenTestLog"));
        return;
    }
    if (!frame.IsLive())
        return;

    // A plugged frame. The prompt runs an event loop, in which a plug
    // event may end this run or start another one: it goes on only while its
    // run and its frame are still current.
    if (!ScanSerialNumber())
        return;
    m_bTestRunning = true;
    SetButtonsEnabled(false);
    // The USB port again (the reader threads read its pointer: it is
    // written only when it changes, which it does not while they run).
    if (m_pUsbPort != m_pHandleWork->GetUsbPort())
        m_pUsbPort = m_pHandleWork->GetUsbPort();
    emit emitSignalTestStatus(true);
    m_bTouchEnabled = Settings()->GetBool(QStringLiteral("DefaultTouchEnable"), true);
    m_run.Post(m_bTouchEnabled ? QStringLiteral("EnableTouch") : QStringLiteral("DisableTouch"));
    m_run.PostForAnswer(QStringLiteral("StartTestOnce"));
    m_pNoticeLabel->setText(tr("A Device is discovered, Now initializing and testing..."));
    m_pNoticeLabel->show();
    m_bRefreshRunning = true;
    m_nInterval = 10;
    m_nPassCount = 0;
    // A replayed log's interface results do not judge a live frame.
    m_nComTestResult = 0;
    m_nDUsbTestResult = 0;
}

void VeloraTestView::ChangeUsbDevice(QAction* action)
{
    if (!action || !m_pUsbPort)
        return;
    const QString name = action->text();
    const QStringList names = m_pUsbPort->GetDeviceNameList();
    if (names.isEmpty() || names.first() == name || !names.contains(name))
        return;
    InsertUsbDeviceForTest(false);
    m_pUsbPort->SelectDevice(name);
    if (m_pUsbPort->GetDevCount() > 0)
        InsertUsbDeviceForTest(true);
}

void VeloraTestView::InitTestUi(QMap<QString, QString> mapTestResult)
{
    if (!m_run.IsAnswerOfOpenRun("InitTestUi", {QStringLiteral("StartTestOnce"), QStringLiteral("OpenTestLog")}))
        return;
    ShowFirstResult(mapTestResult);
}

void VeloraTestView::ShowFirstResult(const QMap<QString, QString>& mapTestResult)
{
    // A replay's run takes the replay its log was loaded into.
    if (m_pHandleWork && (!m_run.Frame().IsKnown() || m_pHandleWork->CurrentFrame().IsReplay()))
        m_run.TakeFrame(m_pHandleWork->CurrentFrame());
    m_run.HoldRefreshForThisTurn();
    m_pNoticeLabel->hide();
    UpdateSourceButtons();
    InitDeviceInfoTable();
    StartRefresh();
    InitPanelView();
    InitHistogramViews();
    // The result in the next turn (no turn builds both the pages and the
    // result of a large frame), from the run's own frame: the refresh reads
    // none until the result is filed.
    m_run.HoldForFiling();
    const CTestRun::SCurrent before = m_run.Current();
    OnNextTurn(this, [this, before, mapTestResult] {
        if (!m_run.StillCurrent(before, "InitTestUi", "building of the pages") || !ShowResultNow(mapTestResult, true))
            m_run.EndFiling();
    });
}

bool VeloraTestView::RedoInitTestUI(QMap<QString, QString> mapTestResult)
{
    m_run.HoldRefreshForThisTurn();
    InitDeviceInfoTable();
    InitPanelView();
    InitHistogramViews();
    m_pNoticeLabel->hide();
    StartRefresh();
    ShowResultNow(mapTestResult, true);
    return true;
}

void VeloraTestView::TaskFailed(QString task, int32_t errorCode)
{
    qDebug().noquote() << "TaskFailed" << ": " + task << QStringLiteral("0x%1").arg(uint32_t(errorCode), 8, 16, QLatin1Char('0'));
    // A task of the run that found its frame gone or replaced: nothing was
    // sent (the dispatcher's line says why). A number typed for that frame
    // is not written, and the operator is told.
    if (errorCode == ERROR_TASK_OTHER_FRAME && task == QLatin1String("SaveBatchInfo")) {
        TellSerialNumberNotWritten(m_strNumberSent, m_numberFrame);
        return;
    }
    // Only the tasks whose answer the view waits for go on from here.
    static const QStringList kAnswered = {QStringLiteral("StartTestOnce"), QStringLiteral("ReTest"),
                                          QStringLiteral("UpdateTestResult"), QStringLiteral("OpenTestLog")};
    if (!kAnswered.contains(task))
        return;
    if (!m_run.IsAnswerOfOpenRun("TaskFailed", {task}))
        return;
    // A log that could not be opened: the source the dispatcher kept.
    if (task == QLatin1String("OpenTestLog")) {
        RestoreAfterFailedOpen();
        return;
    }
    // Only a test that is still waiting for its first result: the operator
    // gets the view back, the run stays open (closing switches the frame's
    // LED check off) and nothing refreshes.
    if (!m_bTestRunning)
        return;
    SetButtonsEnabled(true);
    UpdateSourceButtons();
    m_bTestRunning = false;
    ShowNotJudged(errorCode);
}

// ---------------------------------------------------------------------------
// The result

bool VeloraTestView::ShowTestResult(QMap<QString, QString> mapTestResult, bool bRealTime)
{
    // The answer to "ReTest" (a new run of the frame, filed) or to
    // "UpdateTestResult" (the table again).
    if (!m_run.IsAnswerOfOpenRun("ShowTestResult", {bRealTime ? QStringLiteral("ReTest") : QStringLiteral("UpdateTestResult")}))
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
        m_run.HoldRefreshForThisTurn();
    SDeviceFacts facts;
    {
        CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), bRealTime ? kResultWaitMs : kPageWaitMs, "ShowTestResult",
                             bRealTime ? "the result is not shown" : "this real-time result is skipped");
        if (access.Answer() == CDeviceAccess::EAnswer::Busy) {
            // A final result is never dropped unsaid; a real-time one is
            // followed by the next.
            if (bRealTime)
                TellNotDone(this, "ShowTestResult",
                            tr("The result of the test cannot be shown: the device is busy. Press Retest."));
            return false;
        }
        facts = SDeviceFacts::Read(access.Device(), m_pHandleWork ? m_pHandleWork->CurrentFrame() : CFrameIdentity(),
                                   mapTestResult);
    }
    return ShowTestResultOf(mapTestResult, bRealTime, facts);
}

bool VeloraTestView::ShowTestResultOf(const QMap<QString, QString>& mapTestResult, bool bRealTime,
                                      const SDeviceFacts& facts)
{
    // Without a source (no frame, no log) nothing is known of the unit.
    if (!facts.bPresent || !m_run.IsSourcePresent()) {
        m_pResultTable->Reset(tr("Unknown..."));
        return false;
    }
    m_strShownReplay = facts.unit.bReplay ? facts.replayName : QString();
    UpdateSourceMark();
    const bool bLive = facts.unit.bLive;
    const CUnitVerdict verdict =
        CUnitVerdict::OfTest(mapTestResult, facts.unit, m_run.SerialNumber(),
                             bLive ? CheckSettingsNow() : CUnitVerdict::SCheckSettings(),
                             CUnitVerdict::SInterfaceWords{m_nComTestResult, m_nDUsbTestResult});
    m_nComTestResult = verdict.Words().nCom;
    m_nDUsbTestResult = verdict.Words().nDUsb;

    CResultTable::SContent shown;
    shown.rows = verdict.Rows();
    shown.leds = mapTestResult;
    shown.bOverallPass = verdict.Passed();
    shown.dFontScale = m_dFontScale;
    m_pResultTable->Show(shown);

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
        m_run.FileResult(verdict, bDrawDisabled, *this);
        return true;
    }
    EndResult(bDrawDisabled);
    return true;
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

bool VeloraTestView::CheckInterfaceTests()
{
    if (!m_pHandleWork)
        return false;
    bool bSerial = false;
    bool bSecondUsb = false;
    QPair<QString, QString> stored;
    {
        CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kPageWaitMs, "CheckInterfaceTests",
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
        m_run.Post(QStringLiteral("ComTestEn"));
    m_nComTestResult = CUnitVerdict::InterfaceWord(bSerial, stored, QStringLiteral("Com Test"));
    if (bSecondUsb)
        m_run.Post(QStringLiteral("D-UsbTestEn"));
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
        CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kPageWaitMs, "ShowInterfaceTestResult",
                             "the interface results are not shown");
        CTouchBase* pDevice = access.Device();
        if (!pDevice) {
            // The table keeps what it showed.
            return false;
        }
        SDeviceFacts::SignalVerdictOf(pDevice, access.Frame().IsReplay(), strCode, strMessage);
        InterfacesUnderTest(pDevice, bSerial, bSecondUsb);
        bLive = access.Frame().IsLive();
    }
    const CUnitVerdict verdict = CUnitVerdict::OfInterfaces(
        mapTestResult, strCode, bSecondUsb, bSerial, CUnitVerdict::SInterfaceWords{m_nComTestResult, m_nDUsbTestResult});

    m_pResultTable->ShowInterfaces(verdict);

    SetButtonsEnabled(true);
    if (verdict.Passed() && bLive && Settings()->GetBool(QStringLiteral("DefaultJumpToDraw"), true))
        on_drawButton_clicked();
    return true;
}

void VeloraTestView::ShowRealTimeVerdict(const CRefreshFeeds::SVerdict& verdict)
{
    // A test of a plugged frame is under way: its own result comes next.
    if (m_bTestRunning && m_pHandleWork && m_pHandleWork->CurrentFrame().IsLive()) {
        qDebug().noquote() << "ShowTestResult" << ": a real-time result during a test is dropped";
        return;
    }
    // What the refresh read still stands while the device object is the
    // same; otherwise the table reads the object that is there now.
    if (m_pHandleWork && verdict.device.frame.IsSameAs(m_pHandleWork->CurrentFrame())) {
        if (isVisible())
            ShowTestResultOf(verdict.errors, false, verdict.device);
        return;
    }
    ShowResultNow(verdict.errors, false);
}

void VeloraTestView::RefreshPages()
{
    UpdatePanelView();
    UpdateHistogramView();
}

QString VeloraTestView::SaveLog(const CUnitVerdict& verdict)
{
    return m_pFiler->SaveAuto(verdict.SignalPassed());
}

void VeloraTestView::UploadRecord(const QString& logPath, const CUnitVerdict& verdict)
{
    m_pFiler->UploadRecord(logPath, verdict.Code());
}

// ---------------------------------------------------------------------------
// Logs and replay

void VeloraTestView::openLogResponse()
{
    const CTestRun::SCurrent before = m_run.Current();
    const QString strPath = m_pFiler->AskLogToOpen();
    if (strPath.isEmpty())
        return;
    // The chosen log wins. A run open on a live frame (one that began while
    // the dialog was open, say) ends as the last unplug ends one before the
    // log replaces its frame; its late answers are then dropped.
    const bool bCurrent = m_run.StillCurrent(before, "openLogResponse", "open dialog");
    if (m_run.IsLiveRunOpen()) {
        qInfo().noquote() << "openLogResponse"
                          << QStringLiteral(": the run on the frame%1 ends, the log %2 is opened")
                                 .arg(bCurrent ? QString() : QStringLiteral(" plugged during the open dialog"), strPath);
        EndLiveRun();
    }
    m_pFiler->SetLogFilePath(strPath);

    // The log that is open already: drawn again, not read again.
    QMap<QString, QString> mapErrors;
    if (m_pFiler->IsReplayOf(strPath, mapErrors)) {
        DeInitTestUi();
        ShowFirstResult(mapErrors);
        return;
    }

    if (HasDevice())
        DeInitTestUi();
    // The log replaces whatever the dispatcher holds: the run it opens takes
    // its replay once the log is loaded.
    m_run.TakeFrame(CFrameIdentity());
    m_pNoticeLabel->setText(tr("Now opening and analysising the log file..."));
    m_pNoticeLabel->show();
    m_bRefreshRunning = true;
    m_nInterval = 40;
    m_run.SetSourcePresent(true);
    if (!m_run.PostForAnswer(QStringLiteral("OpenTestLog")))
        qDebug().noquote() << "openLogResponse" << ": OpenTestLog is running, the request is dropped";
}

void VeloraTestView::RestoreAfterFailedOpen()
{
    // The dispatcher kept the object it had; the view was torn down for the
    // log that could not be read, and now shows that object again.
    qInfo().noquote() << "openLogResponse" << ": the log cannot be opened, the current source is shown again";
    const CFrameIdentity frame = m_pHandleWork ? m_pHandleWork->CurrentFrame() : CFrameIdentity();
    if (frame.IsLive() && m_pUsbPort && m_pUsbPort->GetDevCount() > 0
        && m_pUsbPort->GetDeviceMode() == DEVICE_MODE_APPLICATION) {
        // As a plug of the frame would.
        m_run.SetSourcePresent(true);
        StartTest();
        return;
    }
    if (frame.IsReplay()) {
        QMap<QString, QString> mapErrors;
        bool bReplay = false;
        {
            // Busy: the view is left without a source, as without a replay.
            CDeviceAccess access(m_pHandleWork, frame, kPageWaitMs, "openLogResponse",
                                 "the view is left without a source");
            if (CTouchBase* pDevice = access.Device()) {
                bReplay = true;
                mapErrors = pDevice->GetSignalErrors();
                m_pFiler->SetLogFilePath(pDevice->GetName());
            }
        }
        if (bReplay) {
            m_run.SetSourcePresent(true);
            m_run.TakeFrame(frame);
            ShowFirstResult(mapErrors);
            return;
        }
        qInfo().noquote() << "openLogResponse : the replay the dispatcher kept cannot be shown now";
    }
    m_run.SetSourcePresent(false);
    UpdateSourceButtons();
    ResetInfoTables();
}

void VeloraTestView::speedUpResponse()
{
    m_nInterval = qMax(m_nInterval - 10, 10);
    m_pTimerThread->SetInterval(m_nInterval);
}

void VeloraTestView::speedDownResponse()
{
    m_nInterval = qMin(m_nInterval + 10, 1000);
    m_pTimerThread->SetInterval(m_nInterval);
}

void VeloraTestView::preFrameResponse()
{
    // Paused only; the dispatcher steps nothing but a replay.
    if (!m_pTimerThread->isRunning())
        m_run.Post(QStringLiteral("UpdateUIPre"));
}

void VeloraTestView::nextFrameResponse()
{
    if (!m_pTimerThread->isRunning())
        m_run.Post(QStringLiteral("UpdateUINext"));
}

void VeloraTestView::recordResponse()
{
    m_pFiler->ToggleRecording();
}

void VeloraTestView::ExitRecordWork()
{
    m_pFiler->EndRecordingByClock();
}

QString VeloraTestView::SaveLogDataAuto(bool result)
{
    return m_pFiler->SaveAuto(result);
}

QString VeloraTestView::SaveLogDataAuto()
{
    return m_pFiler->SaveAuto(true);
}

QString VeloraTestView::SaveLogDataManul()
{
    return m_pHandleWork ? m_pFiler->SaveManual() : QString();
}

bool VeloraTestView::UploadTestData(QString logPath, QString result)
{
    return m_pFiler->UploadRecord(logPath, result);
}

void VeloraTestView::SetLogFilePathForTest(const QString& path)
{
    m_pFiler->SetLogFilePath(path);
}

void VeloraTestView::StepReplayFrame(int nStep)
{
    m_pFiler->StepReplayFrame(nStep);
}

// ---------------------------------------------------------------------------
// The feeds of the pages and the refresh

bool VeloraTestView::InitPanelView()
{
    return m_pFeeds->InitPanelView();
}

bool VeloraTestView::InitHistogramViews()
{
    return m_pFeeds->InitHistogramViews();
}

bool VeloraTestView::UpdatePanelView()
{
    return m_pFeeds->UpdatePanelView();
}

bool VeloraTestView::UpdateHistogramView()
{
    return m_pFeeds->UpdateHistogramView();
}

bool VeloraTestView::UpdateRealTimeData()
{
    UpdatePanelView();
    UpdateHistogramView();
    return true;
}

bool VeloraTestView::UpdateCurveViews(const QMap<QString, CTouchSignalView*>& mapViews)
{
    return m_pFeeds->FeedCurveViews(mapViews, false);
}

bool VeloraTestView::UpdateCurveViewsRealTime(const QMap<QString, CTouchSignalView*>& mapViews)
{
    return m_pFeeds->FeedCurveViews(mapViews, true);
}

bool VeloraTestView::RefreshPanelView()
{
    return m_pFeeds->RefreshPanelView();
}

bool VeloraTestView::RefreshHistogramView()
{
    return m_pFeeds->RefreshHistogramView();
}

bool VeloraTestView::RefreshCurrentTab()
{
    return m_pFeeds->RefreshCurrentTab();
}

void VeloraTestView::RefreshTimer_CB(void* pArg)
{
    auto* pView = static_cast<VeloraTestView*>(pArg);
    if (!pView || !pView->m_run.MayRefreshReadFrame())
        return;
    // One frame on and the visible page for it (taken back when no page took it).
    pView->StepReplayFrame(1);
}
