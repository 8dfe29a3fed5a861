/*
 * Drives the calibration of the current frame from one dialog: it owns the four-point,
 * fine-tuning, advanced-settings and setup screens, posts tasks to HandleWork tagged with a frame
 * and with itself as poster, and answers the dispatcher's messages. A four-point run notes its
 * frame in StartFourPointCalibrate and posts STEP_BEGIN; each later "step" message posts the next
 * step to that same frame, until step 6 or 7 ends the run with a save request or the deviation
 * question. Calibration values, task failures and touch-format news go into a two-column log table
 * (time, text) that the operator can clear or save as a text file. Closing emits the chosen next
 * work type and empties the log.
 */
#include "veloracalibrateview.h"
#include "ui_veloracalibrateview.h"

#include "caladvancedsettingview.h"
#include "calibratesetupdialog.h"
#include "calworkcustomview.h"
#include "deviceinfokey.h"
#include "finetuningcalibrateview.h"
#include "handlework.h"
#include "localclock.h"
#include "stationinfo.h"
#include "toast.h"
#include "wholefile.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonValue>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>
#include <QTextStream>
#include <QVariant>

#include <cmath>

namespace {
// A "funcResult" the view knows: the code, its run-log text, and whether the
// frame's calibration data is reset after it.
struct SResultRow
{
    // Compared with the "funcResult" text as QString::number writes it in base 16: lower case, no
    // leading zeros, so 0x80250000 matches "80250000" and the success row matches "0".
    uint32_t nCode;
    const char* szText;
    // Set only on the SetCalStep row: an exact match of that code posts RESET_CAL_DATA to the
    // run's frame.
    bool bReset;
};
// The success row is last and is skipped by FamilyResultRow, so only failure rows take part in the
// family match.
constexpr SResultRow kResultRows[] = {
    {0x80250000u, "ERROR_CODE_FAILED_AreaCalibrate!", false},
    {0x80260000u, "ERROR_CODE_FAILED_GetCalData!", false},
    {0x80270000u, "ERROR_CODE_FAILED_SaveAsDefault!", false},
    {0x80280000u, "ERROR_CODE_FAILED_ResetCalData!", false},
    {0x80290000u, "ERROR_CODE_FAILED_SaveToFlash!", false},
    {0x802A0000u, "ERROR_CODE_FAILED_SetCalStep!", true},
    {0u, "ERROR_CODE_SUCCESS!", false},
};

// Returns a pointer into the static table, or null; text in upper case or with leading zeros
// matches no row.
const SResultRow* ExactResultRow(const QString& text)
{
    for (const SResultRow& row : kResultRows) {
        if (text == QString::number(row.nCode, 16))
            return &row;
    }
    return nullptr;
}

// The failure row of a code the dispatcher really sends: the same operation
// in the top 16 bits, a reason (a time-out, a lost device, an interruption)
// in the low 16 bits. Only the form the dispatcher writes counts: eight
// lower-case hexadecimal digits.
const SResultRow* FamilyResultRow(const QString& text)
{
    // Example: "802a0005" has eight lower-case digits, the top bit set and low bits 5, so it maps
    // to the SetCalStep row through its top 16 bits 0x802a; "802A0005" or "2a0005" returns null.
    if (text.size() != 8)
        return nullptr;
    for (const QChar c : text) {
        const bool bDigit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool bLetter = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        if (!bDigit && !bLetter)
            return nullptr;
    }
    const uint32_t nCode = text.toUInt(nullptr, 16);
    // Without the top bit the code is no failure; zero low bits is the plain operation code, which
    // ExactResultRow has already matched.
    if ((nCode & 0x80000000u) == 0 || (nCode & 0xFFFFu) == 0)
        return nullptr;
    for (const SResultRow& row : kResultRows) {
        if (row.nCode != 0 && (row.nCode >> 16) == (nCode >> 16))
            return &row;
    }
    return nullptr;
}

// The order LX, LY, RX, RY is the order of ShowCalData's slots and of the values joined on its log
// line.
const char* const kCalKeys[] = {"LX", "LY", "RX", "RY"};
} // namespace

VeloraCalibrateView::VeloraCalibrateView(QWidget* parent, HandleWork* pHandleWork)
    : QDialog(parent), ui(new Ui::VeloraCalibrateView)
{
    ui->setupUi(this);
    m_nLogRows = 0;
    m_bDeviceReady = false;
    m_eNextWorkType = MAINWORK;
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);

    InitCalLogTable();
    InitCalLogMenu();

    // The screens belong to the main window, like the view.
    m_pHandleWork = pHandleWork;
    // The screens are not children of the view, so the view's deletion does not take them with it;
    // ExitCalibrateFunc deletes the four-point and fine-tuning screens itself.
    QWidget* pOwner = parentWidget();
    m_pSetUpDialog = new CalibrateSetUpDialog(pOwner, m_pHandleWork);
    m_pAdvancedView = new CCalAdvancedSettingView(pOwner, m_pHandleWork);
    m_pFineTuningView = new CFineTuningCalibrateView(pOwner, m_pHandleWork);
    m_pCalWorkView = new CCalWorkCustomView(pOwner, m_pHandleWork);

    connect(ui->Btn_Cal_2, &QPushButton::clicked, this, &VeloraCalibrateView::Calibrate);
    connect(ui->Btn_Reset_2, &QPushButton::clicked, this, &VeloraCalibrateView::ResetFunC);
    connect(this, &VeloraCalibrateView::emitCalFail, this, &VeloraCalibrateView::PromtCalFailFunc);
    connect(this, &VeloraCalibrateView::emitCalOk, this, &VeloraCalibrateView::PromtCalOkFunc);
    connect(this, &VeloraCalibrateView::emitExitCalibrate, this, &VeloraCalibrateView::ExitCalibrateFunc);
    // Without a HandleWork no dispatcher signal is connected and every Post returns false.
    if (m_pHandleWork)
        connect(m_pHandleWork, &HandleWork::emitResetCallBack, this, &VeloraCalibrateView::ResetCallBack);
    connect(m_pFineTuningView, &CFineTuningCalibrateView::EmitCalibrateMsg, this,
            &VeloraCalibrateView::CalibrateCallBackSlot);
    if (m_pHandleWork) {
        connect(m_pHandleWork, &HandleWork::EmitCalibrateMsg, this, &VeloraCalibrateView::CalibrateCallBackSlot);
        connect(m_pHandleWork, &HandleWork::EmitCalibrationSaved, this, &VeloraCalibrateView::CalibrationSaved);
        connect(m_pHandleWork, &HandleWork::EmitTouchFormatsOwed, this, &VeloraCalibrateView::TouchFormatsOwed);
        connect(m_pHandleWork, &HandleWork::EmitTouchFormatsGivenBack, this,
                &VeloraCalibrateView::TouchFormatsGivenBack);
        connect(m_pHandleWork, &HandleWork::EmitTouchFormatsUnread, this, &VeloraCalibrateView::TouchFormatsUnread);
    }
    connect(ui->CalLogTableWidget, &QWidget::customContextMenuRequested, this,
            &VeloraCalibrateView::on_CalTableViewCustomContextMenuRequested);

    // The buttons stay disabled until InsertUsbDeviceForCalibrate(true) finds a live frame in its
    // application.
    SetWorkButtonsEnabled(false);

    // Name and version are joined with no separator; the version label is hidden below, so the
    // title alone shows them.
    const QString title = QString::fromLatin1(StationInfo::kAppName) + QString::fromLatin1(StationInfo::kAppVersion);
    ui->ver_label->setText(title);
    ui->touchEnToolButton->hide();
    ui->ver_label->hide();
    setWindowTitle(title);
}

VeloraCalibrateView::~VeloraCalibrateView()
{
    // Stops an active four-point screen, sends an active advanced screen through its save prompt
    // and closes an active fine-tuning screen before the form goes.
    ExitCalibrateFunc();
    delete ui;
}

// ---------------------------------------------------------------------------
// Opening, device state, starting

bool VeloraCalibrateView::IsLiveApplicationFrame() const
{
    // False without a HandleWork, so every start and reset is refused then.
    return m_pHandleWork && m_pHandleWork->CurrentFrame().IsLiveApplication();
}

void VeloraCalibrateView::SetWorkButtonsEnabled(bool bEnable)
{
    ui->Btn_Cal_2->setEnabled(bEnable);
    ui->Btn_Reset_2->setEnabled(bEnable);
}

// Tagging the task with the frame lets the dispatcher answer TaskFailed with
// ERROR_TASK_OTHER_FRAME when another frame is current by then.
bool VeloraCalibrateView::Post(const char* szTask, const CFrameIdentity& frame)
{
    // A refusal (the same task still running, or the station closing) is
    // not retried.
    return m_pHandleWork
           && m_pHandleWork->PostTask(CTaskRequest(QString::fromLatin1(szTask)).For(frame).From(this));
}

bool VeloraCalibrateView::PostForCurrentFrame(const char* szTask)
{
    // The frame is read at the moment of posting, unlike the four-point steps, which use the frame
    // noted at the run's start.
    return m_pHandleWork && Post(szTask, m_pHandleWork->CurrentFrame());
}

void VeloraCalibrateView::InitCalibrateView()
{
    // Both conditions are needed: a device reported ready and a current frame that is live in its
    // application.
    if (m_bDeviceReady && IsLiveApplicationFrame())
        PostForCurrentFrame("InitDeviceCalData");
}

void VeloraCalibrateView::InsertUsbDeviceForCalibrate(bool value)
{
    // Remembered for InitCalibrateView, which posts nothing while it is false.
    m_bDeviceReady = value;
    if (!value) {
        if (isVisible())
            AppendCalLog(tr("Device is disconnected"));
        SetWorkButtonsEnabled(false);
        return;
    }
    // A ready device whose frame is not live leaves the buttons as they are.
    if (IsLiveApplicationFrame())
        SetWorkButtonsEnabled(true);
}

void VeloraCalibrateView::SetCalViewTouchEnableCheck(bool value)
{
    ui->touchEnToolButton->setChecked(value);
}

void VeloraCalibrateView::Calibrate()
{
    // A saved test log opened while the frame stays plugged replaces the
    // frame's object without a device event: nothing to calibrate then.
    if (!IsLiveApplicationFrame()) {
        qInfo().noquote() << "Calibrate : no live frame in its application, nothing started";
        // Disabled so a second press is not tried; a later device event enables them again.
        SetWorkButtonsEnabled(false);
        return;
    }
    // Index 0 starts a four-point run, 1 the fine-tuning screen, 2 the advanced settings; any
    // other index starts nothing.
    switch (ui->combox_CalMode_2->currentIndex()) {
    case 0:
        StartFourPointCalibrate();
        break;
    case 1:
        if (m_pFineTuningView) {
            // StartFineTuningCal prepares the screen and the frame before it is shown; the screen
            // shows nothing by itself.
            m_pFineTuningView->StartFineTuningCal();
            m_pFineTuningView->showFullScreen();
        }
        break;
    case 2:
        if (m_pAdvancedView) {
            m_pAdvancedView->InitSettingView();
            m_pAdvancedView->showFullScreen();
        }
        break;
    default:
        break;
    }
}

void VeloraCalibrateView::StartFourPointCalibrate()
{
    // The run counter lets PromtCalFailFunc see that a new run began while its question was open.
    ++m_nFourPointRun;
    // The run takes the frame current now: every step and its end are for it.
    m_fourPointFrame = m_pHandleWork ? m_pHandleWork->CurrentFrame() : CFrameIdentity();
    // The screen shows even when the step is refused (an earlier one still
    // runs): its count-down ends that one.
    Post("STEP_BEGIN", m_fourPointFrame);
    if (!m_pCalWorkView)
        return;
    // The count-down starts before the screen is shown full-screen.
    m_pCalWorkView->StartCalCountDown();
    m_pCalWorkView->showFullScreen();
}

void VeloraCalibrateView::ResetFunC()
{
    if (!IsLiveApplicationFrame()) {
        qInfo().noquote() << "ResetFunC : no live frame in its application, nothing reset";
        SetWorkButtonsEnabled(false);
        return;
    }
    // The reset goes to the frame current now, not to the last four-point run's frame.
    PostForCurrentFrame("RESET_CAL_DATA");
}

void VeloraCalibrateView::ResetCallBack(bool state)
{
    CToast::Instance()->ShowTip(0, state ? tr("Reset successful!") : tr("Reset failed!"));
}

// ---------------------------------------------------------------------------
// The calibration message

int VeloraCalibrateView::StepOf(const QJsonValue& value)
{
    // Only an integral number in range acts; anything else (text, 2.5, a
    // number far beyond int) is no step.
    if (!value.isDouble())
        return 0;
    // Example: 3.0 gives 3; 0, 8 and 2.5 give 0; NaN fails both comparisons, so the negated test
    // is true and it gives 0 as well.
    const double d = value.toDouble();
    if (!(d >= 1.0 && d <= 7.0) || d != std::floor(d))
        return 0;
    return int(d);
}

void VeloraCalibrateView::CalibrateCallBackSlot(QJsonObject result)
{
    // Only the first key present counts.
    if (result.contains(QStringLiteral("usb"))) {
        // A false "usb" value drops the message without a log line.
        if (!result.value(QStringLiteral("usb")).toVariant().toBool())
            return;
        QList<QPair<QString, QString>> list;
        const QJsonObject device = result.value(QStringLiteral("device")).toObject();
        list.append(qMakePair(QString(DeviceInfoKey::kProduct),
                              device.value(DeviceInfoKey::kProduct).toVariant().toString()));
        // The product comes first in the list, so its line is logged before the values.
        ParseCalData(device.value(QStringLiteral("calData")).toObject(), &list);
        ShowCalData(list);
        return;
    }
    if (result.contains(QStringLiteral("step"))) {
        // Example: a message {"step": 2} posts STEP_2 to the run's frame; steps 1 to 4 post the
        // matching step and 5 posts the check.
        switch (StepOf(result.value(QStringLiteral("step")))) {
        case 1:
            Post("STEP_1", m_fourPointFrame);
            break;
        case 2:
            Post("STEP_2", m_fourPointFrame);
            break;
        case 3:
            Post("STEP_3", m_fourPointFrame);
            break;
        case 4:
            Post("STEP_4", m_fourPointFrame);
            break;
        case 5:
            Post("STEP_CHECK", m_fourPointFrame);
            break;
        case 6:
            // Both signals are connected to this view's own slots in the constructor: 6 asks for
            // the save, 7 opens the deviation question.
            emit emitCalOk();
            break;
        case 7:
            emit emitCalFail();
            break;
        default:
            break;
        }
        return;
    }
    if (result.contains(QStringLiteral("Complete"))) {
        QList<QPair<QString, QString>> list;
        // The "Complete" object holds LX to RY itself, so only the values line is logged.
        ParseCalData(result.value(QStringLiteral("Complete")).toObject(), &list);
        ShowCalData(list);
        return;
    }
    if (result.contains(QStringLiteral("funcResult"))) {
        const QString text = result.value(QStringLiteral("funcResult")).toVariant().toString();
        // The exact table is tried first. Example: "802a0000" logs its text and posts
        // RESET_CAL_DATA, while "802a0005" misses it, matches the same row by family and is logged
        // with its code, with no reset posted.
        if (const SResultRow* pRow = ExactResultRow(text)) {
            qInfo().noquote() << pRow->szText;
            if (pRow->bReset)
                Post("RESET_CAL_DATA", m_fourPointFrame);
        } else if (const SResultRow* pFamily = FamilyResultRow(text)) {
            // The dispatcher has reset the frame already; the code says why.
            qInfo().noquote() << pFamily->szText << text;
        }
    }
}

void VeloraCalibrateView::ParseCalData(const QJsonObject& calData, QList<QPair<QString, QString>>* pList)
{
    for (const char* szKey : kCalKeys) {
        const QString key = QString::fromLatin1(szKey);
        // A key missing from the object gives an empty string, so the list always holds four value
        // pairs.
        pList->append(qMakePair(key, calData.value(key).toVariant().toString()));
    }
}

void VeloraCalibrateView::ShowCalData(const QList<QPair<QString, QString>>& list)
{
    // Nothing is logged while the view is hidden; such messages are dropped.
    if (!isVisible())
        return;
    QString product;
    bool bProduct = false;
    QString values[4];
    // Items with other keys are ignored, and a later item with the same key replaces an earlier
    // one.
    for (const QPair<QString, QString>& item : list) {
        if (item.first == DeviceInfoKey::kProduct) {
            product = QString(DeviceInfoKey::kProduct) + QLatin1Char(':') + item.second;
            bProduct = true;
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            if (item.first == QLatin1String(kCalKeys[i]))
                values[i] = item.second;
        }
    }
    if (bProduct)
        AppendCalLog(product);
    // Example: LX 12, LY 3, RX -4, RY 7 log "12-3--4-7"; a missing value leaves its place empty
    // between the dashes.
    AppendCalLog(values[0] + QLatin1Char('-') + values[1] + QLatin1Char('-') + values[2] + QLatin1Char('-')
                 + values[3]);
}

// ---------------------------------------------------------------------------
// End of a four-point run

void VeloraCalibrateView::PromtCalOkFunc()
{
    // Confirmed once the frame has stored it (CalibrationSaved).
    m_bConfirmSaved = Post("STEP_END_OK", m_fourPointFrame);
}

void VeloraCalibrateView::PromtCalFailFunc()
{
    // The question runs its own event loop: the run and the frame it is for
    // are noted first, and the answer goes only to that frame.
    const quint64 nRun = m_nFourPointRun;
    // The run's frame (a step answer that came without a run of this view
    // is for the frame current now).
    const CFrameIdentity frame =
        m_fourPointFrame.IsKnown() || !m_pHandleWork ? m_fourPointFrame : m_pHandleWork->CurrentFrame();
    const int nAnswer = QMessageBox::information(
        this, tr("Calibration complete"),
        tr("The calibration deviation is too large, do you want to save the current parameters!"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // Any result other than Yes or No sends nothing and logs nothing.
    if (nAnswer != QMessageBox::Yes && nAnswer != QMessageBox::No)
        return;
    // Built before the checks so a refusal can log which answer was withheld.
    const QString answer = QStringLiteral("the answer to the deviation question (%1) is not sent")
                               .arg(QLatin1String(nAnswer == QMessageBox::Yes ? "keep the parameters" : "discard them"));
    bool bStill = m_pHandleWork && m_pHandleWork->IsStillTheFrame(frame, QStringLiteral("PromtCalFailFunc"), answer);
    // Example: the question opens during run 4, the operator starts run 5 meanwhile; the counters
    // differ and nothing is sent.
    if (bStill && nRun != m_nFourPointRun) {
        qInfo().noquote() << "PromtCalFailFunc : another four-point run began during the deviation question;"
                          << answer;
        bStill = false;
    }
    if (!bStill) {
        TellNotApplied();
        return;
    }
    // Yes clears the confirmation flag, so CalibrationSaved shows no completion toast, but a
    // failed save still shows its tip.
    if (nAnswer == QMessageBox::Yes) {
        // Kept without a confirmation; a failure still shows.
        if (Post("STEP_END_OK", frame))
            m_bConfirmSaved = false;
    } else {
        // No sends STEP_END_FAIL to the same frame the question was asked for.
        Post("STEP_END_FAIL", frame);
    }
}

void VeloraCalibrateView::CalibrationSaved(QString task, int result)
{
    // Only a STEP_END_OK answer uses and clears the flag; other tasks leave it for the run's own
    // answer.
    const bool bFourPoint = task == QLatin1String("STEP_END_OK");
    const bool bConfirm = bFourPoint && m_bConfirmSaved;
    if (bFourPoint)
        m_bConfirmSaved = false;
    // A failure shows for every task this slot is told of, not only the four-point end.
    if (result != 0) {
        // The frame's calibration is left as it is.
        qWarning().noquote() << "CalibrationSaved : the frame did not store the calibration (" + task + "),"
                             << QStringLiteral("0x%1").arg(uint32_t(result), 0, 16);
        CToast::Instance()->ShowTip(2, tr("Calibration not saved"));
        return;
    }
    if (bConfirm)
        CToast::Instance()->ShowTip(0, tr("Calibration complete"));
}

void VeloraCalibrateView::TouchFormatsOwed()
{
    // These three notices are logged only while the view is visible.
    if (isVisible())
        AppendCalLog(tr("The touch formats will be given back when the frame returns"));
}

void VeloraCalibrateView::TouchFormatsGivenBack()
{
    if (isVisible())
        AppendCalLog(tr("The frame has its touch formats back"));
}

void VeloraCalibrateView::TouchFormatsUnread()
{
    if (isVisible())
        AppendCalLog(tr("The frame's touch formats could not be read; they will not be given back"));
}

// ---------------------------------------------------------------------------
// Tool buttons

void VeloraCalibrateView::on_lstActionToolButton_clicked()
{
    if (!m_pSetUpDialog)
        return;
    // The dialog's parameters are refreshed before exec, which blocks until the dialog is closed.
    m_pSetUpDialog->UpdateDevCalParameter();
    m_pSetUpDialog->exec();
}

void VeloraCalibrateView::on_touchEnToolButton_clicked(bool bIsCheck)
{
    // Checked posts DisableTouch, unchecked EnableTouch, both to the frame current now.
    PostForCurrentFrame(bIsCheck ? "DisableTouch" : "EnableTouch");
}

void VeloraCalibrateView::on_upgradeToolButton_clicked(bool)
{
    // The work type is set before close(); closeEvent emits it and then sets it back to MAINWORK.
    m_eNextWorkType = UPGRADEWORK;
    close();
}

void VeloraCalibrateView::on_signalToolButton_clicked(bool)
{
    m_eNextWorkType = SIGNALTESTWORK;
    close();
}

void VeloraCalibrateView::on_exitToolButton_clicked(bool)
{
    m_eNextWorkType = MAINWORK;
    close();
}

void VeloraCalibrateView::on_drawButton_clicked()
{
    emit emitOpenDrawTool();
}

void VeloraCalibrateView::TaskFailed(QString task, int32_t errorCode)
{
    qDebug().noquote() << "TaskFailed :" << task << QString::number(uint32_t(errorCode), 16);
    // Other failure codes are only written to the debug log.
    if (errorCode != ERROR_TASK_OTHER_FRAME)
        return;
    // A four-point screen waiting for its next step is over a frame that
    // is no longer the run's: the toast says so over it.
    const QString text = tr("The frame changed; nothing was sent to it");
    // The toast shows only while the four-point screen is up, where the log is hidden behind it.
    if (m_pCalWorkView && m_pCalWorkView->isVisible())
        CToast::Instance()->ShowTip(2, text);
    if (isVisible())
        AppendCalLog(text);
}

void VeloraCalibrateView::TellNotApplied()
{
    // Logged only while the view is visible.
    if (isVisible())
        AppendCalLog(tr("The frame changed while the question was open; the answer was not applied to it"));
}

// ---------------------------------------------------------------------------
// Leaving

void VeloraCalibrateView::keyPressEvent(QKeyEvent* event)
{
    // Other keys are dropped: Enter does not press a button of the view.
    if (event->key() == Qt::Key_Escape) {
        // Escape leaves for the main work, like the exit button.
        m_eNextWorkType = MAINWORK;
        close();
    }
}

void VeloraCalibrateView::closeEvent(QCloseEvent* event)
{
    // Emitted on every close, the title bar's included; a close with no button chosen emits
    // MAINWORK.
    emit emitWorkType(m_eNextWorkType);
    m_eNextWorkType = MAINWORK;
    // The log is lost on every close.
    ui->CalLogTableWidget->clear();
    // The row counter goes back with the table so the next entry lands on row 0.
    m_nLogRows = 0;
    InitCalLogTable();
    event->accept();
}

void VeloraCalibrateView::done(int result)
{
    // QDialog would only hide the view, leaving the main panel disabled.
    setResult(result);
    // close() runs closeEvent, which emits the work type the main window waits for.
    close();
}

void VeloraCalibrateView::ExitCalibrateFunc()
{
    // The work screen is stopped only when it is the active window but deleted in any case; the
    // pointer is cleared so a second call does nothing for it.
    if (m_pCalWorkView) {
        if (m_pCalWorkView->isActiveWindow())
            m_pCalWorkView->StopCalWork();
        delete m_pCalWorkView.data();
        m_pCalWorkView = nullptr;
    }
    if (m_pAdvancedView && m_pAdvancedView->isActiveWindow())
        m_pAdvancedView->ExitWithSavePrompt();
    // The fine-tuning screen is closed through its own leaving road only when active, then
    // deleted; the advanced and setup screens are not deleted here.
    if (m_pFineTuningView) {
        if (m_pFineTuningView->isActiveWindow())
            m_pFineTuningView->CloseFineTuningCal();
        delete m_pFineTuningView.data();
        m_pFineTuningView = nullptr;
    }
}

// ---------------------------------------------------------------------------
// The calibration log

void VeloraCalibrateView::InitCalLogTable()
{
    m_nLogRows = 0;
    QTableWidget* pTable = ui->CalLogTableWidget;
    // clear() drops the items and the header labels; column 0 takes the time and column 1 the
    // text.
    pTable->clear();
    pTable->setContextMenuPolicy(Qt::CustomContextMenu);
    pTable->setColumnCount(2);
    pTable->setRowCount(0);
    pTable->verticalHeader()->setVisible(false);
    pTable->horizontalHeader()->setVisible(false);
    pTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pTable->verticalHeader()->setStretchLastSection(false);
    // A message that wraps (a long path) takes the rows it needs.
    pTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    pTable->horizontalHeader()->setStretchLastSection(true);
    pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void VeloraCalibrateView::InitCalLogMenu()
{
    // The menu is a child of the view and each action a child of the menu, so Qt deletes them with
    // the view.
    m_pLogMenu = new QMenu(this);
    m_pLogMenu->setStyleSheet(QStringLiteral("QMenu::item:selected {background-color: #2dabf9;}"));
    m_pClearLogAction = new QAction(tr("Delete Record"), m_pLogMenu);
    m_pClearLogAction->setAutoRepeat(true);
    connect(m_pClearLogAction, &QAction::triggered, this, &VeloraCalibrateView::ClearCalLogAction_event);
    m_pLogMenu->addAction(m_pClearLogAction);
    m_pSaveLogAction = new QAction(tr("Record keeping"), m_pLogMenu);
    connect(m_pSaveLogAction, &QAction::triggered, this, &VeloraCalibrateView::SaveCalLogAction_event);
    m_pLogMenu->addAction(m_pSaveLogAction);
}

void VeloraCalibrateView::AppendCalLog(const QString& text)
{
    QTableWidget* pTable = ui->CalLogTableWidget;
    // A row is inserted only when the counter reaches the row count, which InitCalLogTable sets
    // back to 0.
    if (m_nLogRows >= pTable->rowCount())
        pTable->insertRow(m_nLogRows);
    auto* pText = new QTableWidgetItem(text);
    pText->setTextAlignment(Qt::AlignCenter);
    // Time in column 0, text in column 1, centred, with the full text as tooltip for a cut-off
    // cell.
    auto* pTime = new QTableWidgetItem(CLocalClock::Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    pTable->setItem(m_nLogRows, 0, pTime);
    pTable->setItem(m_nLogRows, 1, pText);
    ++m_nLogRows;
    pText->setToolTip(text);
    pTable->scrollToBottom();
}

void VeloraCalibrateView::on_CalTableViewCustomContextMenuRequested(QPoint)
{
    // The menu opens at the cursor, not at the point the signal gives.
    m_pLogMenu->exec(QCursor::pos());
}

void VeloraCalibrateView::ClearCalLogAction_event()
{
    ui->CalLogTableWidget->clear();
    m_nLogRows = 0;
    InitCalLogTable();
    // After clearing, the first row records the deletion.
    AppendCalLog(tr("Delete Record"));
}

void VeloraCalibrateView::SaveCalLogAction_event()
{
    // Named by the moment of the request, before the operator picks a folder.
    const QString name = CLocalClock::Now().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss-zzz"))
        + QStringLiteral("-CVCalibrate.txt");
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Save Calibrate Log file"), QCoreApplication::applicationDirPath(), QFileDialog::ShowDirsOnly);
    // An empty folder means the dialog was cancelled: nothing is written.
    if (folder.isEmpty()) {
        AppendCalLog(tr("Cancel saving log"));
        return;
    }
    const QString path = folder + QLatin1Char('/') + name;

    // A log: a file of the same name (a save in the same millisecond) grows.
    // A save that fails takes back what it wrote: a file it made is removed,
    // one it found is cut back to the size it had.
    QFile file(path);
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    // NewOnly fails when the file exists; the second open then appends to it, and bMade tells the
    // two cases apart for the rollback.
    const bool bMade = file.open(mode | QIODevice::NewOnly);
    if (!bMade && !file.open(mode)) {
        qWarning().noquote() << "SaveCalLogAction_event : cannot create the calibration log" << path << ":"
                             << file.errorString();
        AppendCalLog(tr("Failed to generate log file:") + path + QStringLiteral(": ") + file.errorString());
        return;
    }
    // The size before writing is what a failed save is checked against.
    const qint64 nEarlierBytes = bMade ? 0 : file.size();
    // Logged before the rows are gathered, so this line is part of the saved file.
    AppendCalLog(tr("Generate log file:") + path);

    // The locale's encoding, as every text file of the station.
    QByteArray lines;
    {
        QTextStream out(&lines, QIODevice::WriteOnly);
        const QTableWidget* pTable = ui->CalLogTableWidget;
        auto cellText = [pTable](int nRow, int nColumn) {
            const QTableWidgetItem* pItem = pTable->item(nRow, nColumn);
            return pItem ? pItem->text() : QString();
        };
        // Each row becomes "time#text"; a missing cell gives an empty field.
        for (int nRow = 0; nRow < m_nLogRows; ++nRow)
            out << cellText(nRow, 0) << '#' << cellText(nRow, 1) << '\n';
    }

    QString reason;
    // AppendWhole fills reason when the write fails.
    const bool bWritten = AppendWhole(file, lines, &reason);
    file.close();
    // An error seen at close is counted even when AppendWhole reported success.
    if (bWritten && file.error() != QFileDevice::NoError)
        reason = file.errorString();
    // An empty reason is a successful save: nothing more is logged.
    if (reason.isEmpty())
        return;

    // What the failed save left, as the file now is.
    QString takenBack;
    if (bMade) {
        takenBack = file.remove() ? QStringLiteral("the file it made is removed")
                                  : QStringLiteral("the file it made cannot be removed: ") + file.errorString();
    } else if (QFileInfo(path).size() == nEarlierBytes) {
        takenBack = QStringLiteral("the file is cut back to its earlier %1 bytes").arg(nEarlierBytes);
    } else {
        takenBack = QStringLiteral("the file is not cut back to its earlier %1 bytes").arg(nEarlierBytes);
    }
    qWarning().noquote() << "SaveCalLogAction_event : cannot write the calibration log" << path << ":" << reason
                         << "-" << takenBack;
    // The failure goes to both the warning log and the view's own log, with the reason but not the
    // rollback note.
    AppendCalLog(tr("Failed to generate log file:") + path + QStringLiteral(": ") + reason);
}
