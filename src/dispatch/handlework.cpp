#include "handlework.h"

#include "arrivalpolicy.h"
#include "calibrationdriver.h"
#include "comportuart.h"
#include "comportusb.h"
#include "deviceerror.h"
#include "deviceinfokey.h"
#include "devicemode.h"
#include "hardwareinterface.h"
#include "operateenvironment.h"
#include "stationclock.h"
#include "stationmetatypes.h"
#include "taskcontext.h"
#include "taskevent.h"
#include "testlogerror.h"
#include "touchbase.h"
#include "touchhardware.h"
#include "touchlogfile.h"
#include "touchlogfilexml.h"
#include "touchformatkeeper.h"
#include "touchtestinfotable.h"
#include "upgradecontroller.h"
#include "workthread.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QStringList>
#include <QWidget>

namespace {
// How long closing waits for a running task to return, and at the end for
// the device mutex, in ms.
constexpr int kStopTaskMs = 5000;

bool HoldsRecordedValue(CTouchBase* pReplay)
{
    for (const CAxisSignalInfo& axis : qAsConst(pReplay->GetAxisSignalMap())) {
        for (const CDirSignalInfo& dir : axis.GetDirMap()) {
            for (const CSignalTypeInfo& type : dir.GetTypeMap()) {
                for (const QList<uint32_t>& frame : type.GetTestDataMap()) {
                    if (!frame.isEmpty())
                        return true;
                }
            }
        }
    }
    return false;
}

// The kinds a run over a log read and found nowhere, with the reads that
// found none, as "6 REVERSE, 60 ADC".
QString KindsNotFound(const CTouchBase::SRunCoverage& coverage)
{
    QStringList lstKinds;
    const QMap<QString, uint32_t> mapKinds = coverage.KindsNotFound();
    for (auto it = mapKinds.cbegin(); it != mapKinds.cend(); ++it)
        lstKinds << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    return lstKinds.join(QStringLiteral(", "));
}

// Why a log that was read and tested is no replay, empty when it is one: a
// test log describes the frame (at least one sensor), holds some recorded
// value, holds a frame of every kind its test reads (the kinds its own
// TEST_TIMES_FOR_UNT makes the test read) at some position the test reaches
// and, where the test reads ADC frames, lets it judge at least one LED
// reading. A well-formed file of another kind reads as an empty log; frames
// numbered, labelled or bounded otherwise than the test reads them would
// give a verdict over nothing. A log short of some frames (a position
// without one adds nothing) is judged on those it holds.
QString ReplayRefusal(CTouchBase* pReplay)
{
    if (pReplay->GetHardwareInfo().GetTotalSensorCount() == 0)
        return QStringLiteral("it holds no hardware description");
    if (!HoldsRecordedValue(pReplay))
        return QStringLiteral("it holds no recorded value");
    const CTouchBase::SRunCoverage& coverage = pReplay->GetRunCoverage();
    if (!coverage.KindsNotFound().isEmpty())
        return QStringLiteral("its test asked for frames it does not hold (%1)").arg(KindsNotFound(coverage));
    // Without ADC frames (TEST_TIMES_FOR_UNT 0) the test judges no reading by design.
    if (pReplay->GetTestTimesForUnt() > 0 && coverage.nLedsJudged == 0)
        return QStringLiteral("its test judged no LED (no reading has a label and a test window)");
    return QString();
}

// A run-log warning for every kind of frame that some directions of a
// replayed log hold and others do not: those are judged on what they hold.
void WarnDirectionsWithoutKind(CTouchBase* pReplay, const QString& strPath)
{
    const QMap<QString, QStringList> mapWithout = pReplay->GetRunCoverage().DirectionsWithoutKind();
    for (auto it = mapWithout.cbegin(); it != mapWithout.cend(); ++it)
        qWarning().noquote() << QStringLiteral("Test log %1: %2 hold no %3 frame its test reads; judged on what they hold")
                                    .arg(strPath, it.value().join(QStringLiteral(", ")), it.key());
}
} // namespace

// The owner of each row function of the task table: this object or one of
// its controllers.
template <>
HandleWork& HandleWork::Owner<HandleWork>()
{
    return *this;
}

template <>
CCalibrationDriver& HandleWork::Owner<CCalibrationDriver>()
{
    return *m_pCalibration;
}

template <>
CTouchFormatKeeper& HandleWork::Owner<CTouchFormatKeeper>()
{
    return *m_pFormats;
}

template <>
CUpgradeController& HandleWork::Owner<CUpgradeController>()
{
    return *m_pUpgrade;
}

namespace {
// The class a row function is a member of.
template <typename TRun>
struct SOwnerOf;
template <typename TOwner>
struct SOwnerOf<int32_t (TOwner::*)(const CTaskContext&)>
{
    using Type = TOwner;
};
} // namespace

template <auto pRun>
int32_t HandleWork::Run(HandleWork& work, const CTaskContext& ctx)
{
    return (work.Owner<typename SOwnerOf<decltype(pRun)>::Type>().*pRun)(ctx);
}

HandleWork::HandleWork(IMainWindow* pMainWindow)
    : QObject(nullptr), m_pMainWindow(pMainWindow), m_pDeviceMutex(new QMutex)
{
    RegisterStationMetaTypes();
    // Refreshing the environment record loads the per-product table first.
    COperateEnvironment::SetParameterTableHook(
        [] { CTouchTestInfoTable::GetInstance(QStringLiteral("TouchTestInfo")); });

    // Worker thread with the relay that receives the posted tasks.
    m_pWorkThread = new CWorkThread(nullptr, nullptr, nullptr, false);
    m_pTaskEvent = new CTaskEvent(this);
    m_pTaskEvent->moveToThread(m_pWorkThread);
    m_pWorkThread->Start(true);

    m_pEnvironment = new COperateEnvironment();
    TakeEnvironmentSnapshot();
    m_pUartPort = new CComPortUart(QString(), nullptr);
    m_pUsbPort = new CComPortUsb(nullptr);

    m_pArrival = new CArrivalPolicy(*this, m_pUsbPort, m_pMainWindow, this);
    m_pCalibration = new CCalibrationDriver(*this, this);
    m_pFormats = new CTouchFormatKeeper(*this, this);
    m_pUpgrade = new CUpgradeController(*this, m_pUsbPort, m_bRecvEnabled, m_bClosing, this);
    RelayControllerSignals();

    QWidget* pWindow = m_pMainWindow ? m_pMainWindow->GetWindowWidget() : nullptr;
    // At once, on the port's own thread: from here on no work noted for the
    // frame before is the current frame's, also before the GUI thread has
    // handled the change (the worker compares before it sends). Connected
    // first, so that it has run before the change is handed to the GUI
    // thread below: the work the handling takes the frame for is never
    // older than the change.
    connect(m_pUsbPort, &CComPort::DeviceInsert, this, [this](bool) { NotePortChange(); }, Qt::DirectConnection);
    // Queued even when the port announces from this thread (the frames
    // present at its start): the questions and the refusal box an arrival
    // may bring then run in an event of their own, never inside a delivery
    // that the port's other receivers are still waiting for.
    connect(m_pUsbPort, SIGNAL(DeviceInsert(bool)), this, SLOT(InsertUsbDevice(bool)), Qt::QueuedConnection);
    if (pWindow) {
        ConnectToWindow(pWindow, QMetaMethod::fromSignal(&HandleWork::EmitDeviceStatusToUIObject),
                        ViewContract::kInsertUsbDeviceForMainwindow);
        ConnectToWindow(pWindow, QMetaMethod::fromSignal(&HandleWork::UpdateDeviceInfo),
                        ViewContract::kInitDeviceInfoForUI);
    }
    connect(this, SIGNAL(InitEnvironmentPara_Emit()), this, SLOT(InitEnvironmentPara_Slot()));

    PostTask(QStringLiteral("InitEnvironmentValid"));
}

HandleWork::~HandleWork()
{
    StopWorker();

    // The device object sends through the USB port: it goes first. A task
    // that did not end within the stop bound (its thread was terminated) may
    // still hold the device mutex: then the object and the mutex are left as
    // they are rather than waited for.
    const int nWaitMs = CStationClock::Timeout(kStopTaskMs);
    if (m_pDeviceMutex->tryLock(nWaitMs)) {
        SetDevice(nullptr, CFrameIdentity::EKind::None);
        m_pDeviceMutex->unlock();
        delete m_pDeviceMutex;
    } else {
        qWarning().noquote() << "~HandleWork : the device mutex is still held after" << nWaitMs
                             << "ms; the device object is left in place.";
    }
    m_pDeviceMutex = nullptr;
    delete m_pEnvironment;
    delete m_pUartPort;
    delete m_pUsbPort;
}

void HandleWork::StopWorker()
{
    if (!m_pWorkThread)
        return;
    // No task starts any more, and no arrival is handled.
    m_bClosing = true;
    qInfo().noquote() << "StopWorker : stopping the worker thread.";
    disconnect(m_pUsbPort, SIGNAL(DeviceInsert(bool)), this, SLOT(InsertUsbDevice(bool)));
    m_pUpgrade->StopDetectTimer();
    StopRunningTask();
    delete m_pWorkThread;
    m_pWorkThread = nullptr;
    delete m_pTaskEvent;
    m_pTaskEvent = nullptr;
    qInfo().noquote() << "StopWorker : the worker thread has stopped.";
    m_pFormats->WarnOfOwedTouchFormats();
}

void HandleWork::StopRunningTask()
{
    // No task starts any more; the one that runs is ended: a wait for the
    // frame returns at once while reception is off, and a calibration step
    // also watches the device object's run flag. Every retry of a command
    // switches reception on again, so it is switched off until the task has
    // returned. The worker thread then stops within its bounds and is never
    // terminated while a task holds the device.
    m_bClosing = true;
    m_bRecvEnabled = false;
    InterruptDeviceWait();
    const qint64 nStart = CStationClock::NowMs();
    const int nBoundMs = CStationClock::Timeout(kStopTaskMs);
    for (;;) {
        if (m_pUsbPort->GetDevCount() > 0)
            m_pUsbPort->SetRecvEnable(0, 0);
        if (m_nTasksRunning.load() == 0)
            break;
        if (CStationClock::NowMs() - nStart > nBoundMs) {
            qWarning() << "HandleWork: a task is still running after" << nBoundMs << "ms.";
            break;
        }
        CStationClock::Sleep(1);
    }
}

HandleWork::ErrorClass HandleWork::ClassifyError(int32_t nResult)
{
    if (nResult >= 0)
        return ErrorClass::None;
    switch (uint32_t(nResult) & 0xFFFFu) {
    case ERROR_CLASS_TIMEOUT:
        return ErrorClass::Timeout;
    case ERROR_CLASS_RUNTIME:
        return ErrorClass::RuntimeError;
    default:
        return ErrorClass::None;
    }
}

// ---------------------------------------------------------------------------
// Posting

bool HandleWork::PostTask(const QString& task, Qt::ConnectionType type, QObject* mPara)
{
    return PostTask(CTaskRequest(task).From(mPara), type);
}

bool HandleWork::PostTask(const QString& task, Qt::ConnectionType type, bool bFlag)
{
    return PostTask(CTaskRequest(task).WithFlag(bFlag), type);
}

QMutex* HandleWork::TaskMutex(const QString& task)
{
    QMutexLocker lock(&m_taskMapMutex);
    std::unique_ptr<QMutex>& pMutex = m_mapTaskMutex[task];
    if (!pMutex)
        pMutex = std::make_unique<QMutex>();
    // Entries are never removed, so the pointer stays valid.
    return pMutex.get();
}

bool HandleWork::IsTaskRunning(const QString& task)
{
    QMutex* pTaskMutex = TaskMutex(task);
    if (!pTaskMutex->tryLock())
        return true;
    pTaskMutex->unlock();
    return false;
}

bool HandleWork::PostTask(const CTaskRequest& request, Qt::ConnectionType type)
{
    if (m_bClosing || !m_pTaskEvent) {
        qDebug().noquote() << "PostTask" << ":task = " + request.Task() << "refused, the station is closing";
        return false;
    }
    QMutex* pTaskMutex = TaskMutex(request.Task());
    // The task's mutex is held while the task runs: only test it.
    if (!pTaskMutex->tryLock())
        return false;
    pTaskMutex->unlock();
    return Queue(request, type);
}

bool HandleWork::Queue(const CTaskRequest& request, Qt::ConnectionType type)
{
    if (m_bClosing || !m_pTaskEvent)
        return false;
    // Taken here, on the GUI thread, where the poster lives and where every
    // answer checks it.
    const QPointer<QObject> poster(request.Poster());
    // Counted as it is posted: a stop sent while the task still waits in
    // the queue is a stop of this task.
    const STaskRow* pRow = FindTaskRow(request.Task());
    const bool bCalStep = pRow && pRow->pRun == Run<&CCalibrationDriver::RunStep>;
    const quint64 nStops = m_pCalibration->StopsCountedFor(bCalStep ? pRow->nArg : -1);
    return QMetaObject::invokeMethod(m_pTaskEvent, "ProcessTask", type, Q_ARG(CTaskRequest, request),
                                     Q_ARG(QPointer<QObject>, poster), Q_ARG(quint64, nStops));
}

// ---------------------------------------------------------------------------
// Running

const HandleWork::STaskRow* HandleWork::FindTaskRow(const QString& task)
{
    // Compared in this order; the first row that matches runs. The argument
    // and the flag after the run are what the run acts on, so no run reads
    // the task's name again.
    static const STaskRow kRows[] = {
        {"InitDeviceInfo", Run<&HandleWork::RunInitDeviceInfo>},
        {"GetBootVersion", Run<&HandleWork::RunGetBootVersion>},
        {"StartTestOnce", Run<&HandleWork::RunStartTestOnce>},
        {"ReTest", Run<&HandleWork::RunReTest>},
        {"OpenTestLog", Run<&HandleWork::RunOpenTestLog>},
        {"RefreshUi", Run<&HandleWork::RunRefreshUi>},
        {"DisableTouch", Run<&HandleWork::RunTouchEnable>, 0, false},
        {"EnableTouch", Run<&HandleWork::RunTouchEnable>, 0, true},
        {"SetCheckLedError", Run<&HandleWork::RunSetCheckLedError>},
        {"CheckLedErrorOn", Run<&HandleWork::RunCheckLedError>, 0, true},
        {"CheckLedErrorOff", Run<&HandleWork::RunCheckLedError>, 0, false},
        {"InitAgc", Run<&HandleWork::RunInitAgc>},
        {"UpdateTestResult", Run<&HandleWork::RunUpdateTestResult>},
        {"UpdateUIPre", Run<&HandleWork::RunStepReplay>, -1},
        {"UpdateUINext", Run<&HandleWork::RunStepReplay>, 1},
        {"OpenReverse", Run<&HandleWork::RunReverse>, 0, true},
        {"CloseReverse", Run<&HandleWork::RunReverse>, 0, false},
        {"OpenDrawing", Run<&HandleWork::RunDrawing>, 0, true},
        {"CloseDrawing", Run<&HandleWork::RunDrawing>, 0, false},
        {"SaveBatchInfo", Run<&HandleWork::RunSaveBatchInfo>},
        {"DisablePen", Run<&HandleWork::RunPen>, 0, false},
        {"EnablePen", Run<&HandleWork::RunPen>, 0, true},
        {"EnSplitScreen", Run<&HandleWork::RunSplitScreen>, 0, true},
        {"DisSplitScreen", Run<&HandleWork::RunSplitScreen>, 0, false},
        {"InitAgcRange", Run<&HandleWork::RunInitAgcRange>},
        {"SetR&TAgc", Run<&HandleWork::RunSetAgc>, kAgcBoth},
        {"SetTAgc", Run<&HandleWork::RunSetAgc>, kAgcT},
        {"SetRAgc", Run<&HandleWork::RunSetAgc>, kAgcR},
        {"ResetAgc", Run<&HandleWork::RunResetAgc>},
        {"InitEnvironmentValid", Run<&HandleWork::RunInitEnvironmentValid>},
        // The upgrade.
        {"Start_Upgrade", Run<&CUpgradeController::RunStart>},
        {"Stop_Upgrade", Run<&CUpgradeController::RunStop>},
        // Calibration: the argument of a step is its number, of an edge move
        // the edge (the flag moves it towards its own side of the screen).
        {"InitDeviceCalData", Run<&CCalibrationDriver::RunInitDeviceCalData>},
        {"STEP_BEGIN", Run<&CCalibrationDriver::RunStep>, 0},
        {"STEP_1", Run<&CCalibrationDriver::RunStep>, 1},
        {"STEP_2", Run<&CCalibrationDriver::RunStep>, 2},
        {"STEP_3", Run<&CCalibrationDriver::RunStep>, 3},
        {"STEP_4", Run<&CCalibrationDriver::RunStep>, 4},
        {"STEP_CHECK", Run<&CCalibrationDriver::RunStep>, 5},
        {"STEP_END_OK", Run<&CCalibrationDriver::RunEndOk>},
        {"STEP_END_FAIL", Run<&CCalibrationDriver::RunEndFail>},
        {"SAVE_TO_FLASH", Run<&CCalibrationDriver::RunSave>, 0, true},
        {"SAVE_AS_DEFAULT", Run<&CCalibrationDriver::RunSave>, 0, false},
        {"RESET_CAL_DATA", Run<&CCalibrationDriver::RunResetCalData>},
        {"GET_CAL_DATA", Run<&CCalibrationDriver::RunGetCalData>},
        {"CAL_LTL", Run<&CCalibrationDriver::RunMoveEdge>, 0, true},
        {"CAL_LTR", Run<&CCalibrationDriver::RunMoveEdge>, 0, false},
        {"CAL_RTL", Run<&CCalibrationDriver::RunMoveEdge>, 1, false},
        {"CAL_RTR", Run<&CCalibrationDriver::RunMoveEdge>, 1, true},
        {"CAL_TTT", Run<&CCalibrationDriver::RunMoveEdge>, 2, true},
        {"CAL_TTB", Run<&CCalibrationDriver::RunMoveEdge>, 2, false},
        {"CAL_BTB", Run<&CCalibrationDriver::RunMoveEdge>, 3, true},
        {"CAL_BTT", Run<&CCalibrationDriver::RunMoveEdge>, 3, false},
        {"GET_CAL_FMT", Run<&CCalibrationDriver::RunFormat>, 0, false},
        {"SET_CAL_FMT", Run<&CCalibrationDriver::RunFormat>, 0, true},
        {"SendCalDataToDev", Run<&CCalibrationDriver::RunSendCalDataToDev>},
        {"SendFileCalibrateParameterToDev", Run<&CCalibrationDriver::RunSendFileCalParam>},
        {"READ_CAL_VALUES", Run<&CCalibrationDriver::RunReadCalValues>},
        // Fine tuning's touch formats.
        {"StartFineTuningCalibrate", Run<&CTouchFormatKeeper::RunStart>},
        {"ExitFineTuningCalibrate", Run<&CTouchFormatKeeper::RunExit>},
        {"GiveBackTouchFormats", Run<&CTouchFormatKeeper::RunGiveBack>},
    };
    for (const STaskRow& row : kRows) {
        if (task == QLatin1String(row.szTask))
            return &row;
    }
    return nullptr;
}

void HandleWork::ProcessTask(const CTaskRequest& request, const QPointer<QObject>& poster, quint64 nStopsAtPost)
{
    const QString& task = request.Task();
    qDebug().noquote() << "ProcessTask" << ":task = " + task;
    QMutexLocker taskLock(TaskMutex(task));
    // Counted before the closing flag is read: closing sets the flag before it
    // reads the count, so one of the two always sees the other.
    struct SRunning
    {
        std::atomic<int>& n;
        explicit SRunning(std::atomic<int>& count) : n(count) { ++n; }
        ~SRunning() { --n; }
    } running(m_nTasksRunning);
    if (m_bClosing) {
        // The station closes: tasks still queued are dropped.
        qDebug().noquote() << "ProcessTask" << ":task = " + task << "dropped, the station is closing";
        return;
    }

    int32_t nRet = 0;
    if (const STaskRow* pRow = FindTaskRow(task)) {
        const CTaskContext ctx(this, task, request.Poster(), poster, request.Flag(), nStopsAtPost, request.Text(),
                               request.Values(), request.Frame(), pRow->nArg, pRow->bArg);
        nRet = pRow->pRun(*this, ctx);
        // Nothing was sent: nothing to report.
        if (ctx.bRefused)
            return;
    }

    if (IsReportedError(nRet))
        InvokeErrorBox(nRet, task, request.Frame());
}

CTouchBase* HandleWork::TaskDevice(const CTaskContext& ctx)
{
    CTouchBase* pDevice = m_pDevice.load();
    if (!ctx.frame.IsKnown())
        return pDevice;
    // Named by the task alone: the line that says a task starts is another.
    if (IsStillTheFrame(ctx.frame, ctx.task, QStringLiteral("nothing is sent"))) {
        return pDevice;
    }
    ctx.bRefused = true;
    // The poster hears of it, whatever the task (it may wait for an answer,
    // or an operator for the outcome).
    if (ctx.mPara)
        ctx.Answer(ViewContract::kTaskFailed, ctx.task, ERROR_TASK_OTHER_FRAME);
    return nullptr;
}

HardwareInterface* HandleWork::TaskLive(const CTaskContext& ctx)
{
    // TaskDevice gives the current object, or null after a refusal.
    return TaskDevice(ctx) ? LiveDevice() : nullptr;
}

HardwareInterface* HandleWork::LiveDevice()
{
    // Every live device object is a HardwareInterface (ReplaceDeviceObject).
    return CFrameIdentity::IsLiveKind(m_eDeviceKind.load()) ? static_cast<HardwareInterface*>(m_pDevice.load())
                                                            : nullptr;
}

CFrameIdentity HandleWork::CurrentFrame() const
{
    const CFrameIdentity::EKind eKind = m_eDeviceKind.load();
    // The port's mode of a frame of that kind.
    bool bAttached = false;
    if (m_pUsbPort && m_pUsbPort->GetDevCount() > 0) {
        const uint32_t nMode = m_pUsbPort->GetDeviceMode();
        bAttached = (eKind == CFrameIdentity::EKind::Application && nMode == DEVICE_MODE_APPLICATION)
                    || (eKind == CFrameIdentity::EKind::Bootloader && nMode == DEVICE_MODE_BOOTLOADER);
    }
    QString strMcuId;
    {
        QMutexLocker lock(&m_mcuIdMutex);
        strMcuId = m_strFrameMcuId;
    }
    return CFrameIdentity(m_nDeviceGeneration.load(), eKind, bAttached, strMcuId);
}

bool HandleWork::IsStillTheFrame(const CFrameIdentity& noted, const QString& who, const QString& what) const
{
    const CFrameIdentity now = CurrentFrame();
    const QString changed = noted.WhatChangedTo(now);
    if (changed.isEmpty())
        return true;
    qInfo().noquote() << who
                      << QStringLiteral(": %1 since the work took its frame (%2, now %3); %4")
                             .arg(changed, noted.Text(), now.Text(), what);
    return false;
}

void HandleWork::NoteFrameMcuID(const QString& strMcuId)
{
    QMutexLocker lock(&m_mcuIdMutex);
    m_strFrameMcuId = strMcuId;
}

void HandleWork::NotePortChange()
{
    ++m_nDeviceGeneration;
}

void HandleWork::ConnectToWindow(QWidget* pWindow, const QMetaMethod& signal, const ViewContract::SMethod& slot)
{
    const int nIndex = ViewContract::IndexOf(pWindow->metaObject(), slot);
    if (nIndex < 0) {
        qWarning().noquote() << "HandleWork : the main window" << pWindow->metaObject()->className() << "has no"
                             << slot.szSignature;
        return;
    }
    connect(this, signal, pWindow, pWindow->metaObject()->method(nIndex), slot.eConnection);
}

void HandleWork::InvokeErrorBox(int32_t nResult, const QString& task, const CFrameIdentity& frame)
{
    InvokeOnMainWindow(ViewContract::kShowErrorMessage, task, Q_ARG(int32_t, nResult), Q_ARG(QString, task),
                       Q_ARG(CFrameIdentity, frame));
}

template <typename... Args>
void HandleWork::InvokeOnMainWindow(const ViewContract::SMethod& method, const QString& task, Args... args)
{
    QWidget* pWindow = m_pMainWindow ? m_pMainWindow->GetWindowWidget() : nullptr;
    if (!pWindow)
        return;
    const int nIndex = ViewContract::IndexOf(pWindow->metaObject(), method);
    if (nIndex < 0) {
        qWarning().noquote() << "ProcessTask" << ":task = " + task << "- the main window has no"
                             << method.szSignature;
        return;
    }
    pWindow->metaObject()->method(nIndex).invoke(pWindow, method.eConnection, args...);
}

void HandleWork::TakeEnvironmentSnapshot()
{
    // Worker thread (or before it runs): the only writer of the record.
    QMutexLocker lock(&m_environmentMutex);
    m_lstEnvironment = *m_pEnvironment->GetEnvironmentList();
}

HandleWork::InfoList HandleWork::GetEnvironmentList() const
{
    QMutexLocker lock(&m_environmentMutex);
    return m_lstEnvironment;
}

void HandleWork::EmitDeviceInformation(CTouchBase* pDevice)
{
    const InfoList lstDevInfo = pDevice->GetPropertyList();
    emit UpdateDeviceInfo(lstDevInfo, GetEnvironmentList());
    // Told here, where the object is known, not where the list is shown.
    if (CFrameIdentity::IsLiveKind(m_eDeviceKind.load()))
        emit EmitFrameInfoRead(lstDevInfo);
}

void HandleWork::SetDevice(CTouchBase* pDevice, CFrameIdentity::EKind eKind)
{
    // Caller holds the device mutex; the pointer lock keeps the old object
    // alive for an interruption that runs without the device mutex.
    QMutexLocker pointerLock(&m_devicePointerMutex);
    CTouchBase* pOld = m_pDevice.exchange(pDevice);
    m_eDeviceKind = pDevice ? eKind : CFrameIdentity::EKind::None;
    NoteFrameMcuID(QString());
    ++m_nDeviceGeneration;
    delete pOld;
}

void HandleWork::InterruptDeviceWait()
{
    // Without the device mutex, which the waiting task holds.
    QMutexLocker pointerLock(&m_devicePointerMutex);
    if (HardwareInterface* pDevice = LiveDevice())
        pDevice->SetRecvEnable(false);
}

// --- rows ---------------------------------------------------------------------

int32_t HandleWork::RunInitDeviceInfo(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    CTouchBase* pDevice = TaskDevice(ctx);
    if (!pDevice)
        return 0;
    const int32_t nRet = pDevice->InitDeviceInfo();
    if (nRet >= 0) {
        qDebug().noquote() << "InitDeviceInfo : the frame's information is read";
        if (CFrameIdentity::IsLiveKind(m_eDeviceKind.load()))
            NoteFrameMcuID(pDevice->GetProperty(DeviceInfoKey::kMcuID));
        EmitDeviceInformation(pDevice);
    }
    return nRet;
}

int32_t HandleWork::RunGetBootVersion(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    HardwareInterface* pDevice = TaskLive(ctx);
    if (!pDevice)
        return 0;
    const int32_t nRet = pDevice->GetBootInfo();
    if (nRet >= 0)
        EmitDeviceInformation(pDevice);
    return nRet;
}

int32_t HandleWork::RunStartTestOnce(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    CTouchBase* pDevice = TaskDevice(ctx);
    if (!pDevice) {
        // Nothing to test: the view learns it, the error rule stays silent.
        if (!ctx.bRefused)
            ctx.Fail(ERROR_CODE_LOST_DEVICE);
        return 0;
    }
    // A re-test only on the object a start prepared, for the same frame
    // plugged again: any other object (made by another view's arrival, say)
    // is started, so a frame attached is always tested.
    const bool bPrepared = CFrameIdentity::IsLiveKind(m_eDeviceKind.load())
                           && static_cast<CTouchHardware*>(pDevice)->IsPrepared();
    const int32_t nRet = m_bSameDevice && bPrepared ? pDevice->ReTest(1) : pDevice->StartTest(1);
    if (nRet >= 0)
        ctx.Answer(ViewContract::kInitTestUi, pDevice->GetSignalErrors());
    else
        ctx.Fail(nRet);
    return nRet;
}

int32_t HandleWork::RunReTest(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    CTouchBase* pDevice = TaskDevice(ctx);
    if (!pDevice) {
        if (!ctx.bRefused)
            ctx.Fail(ERROR_CODE_LOST_DEVICE);
        return 0;
    }
    const int32_t nRet = pDevice->ReTest(1);
    if (nRet >= 0)
        ctx.Answer(ViewContract::kShowTestResult, pDevice->GetSignalErrors());
    else
        ctx.Fail(nRet);
    return nRet;
}

int32_t HandleWork::RunOpenTestLog(const CTaskContext& ctx)
{
    // The view keeps the chosen path for this thread.
    QString strPath;
    if (!ctx.CallGetter(ViewContract::kGetLogFilePath, Q_RETURN_ARG(QString, strPath))) {
        ctx.Fail(ERROR_LOG_OPEN);
        return 0;
    }

    // Build and load the replay first: the frame's object is replaced only by
    // a replay that could be read.
    std::unique_ptr<CTouchBase> pReplay(CTouchLogfileXML::Create(m_pEnvironment, strPath, nullptr));
    int32_t nRet = pReplay ? pReplay->StartTest(1) : ERROR_LOG_OPEN;
    if (pReplay && nRet >= 0) {
        const QString strRefusal = ReplayRefusal(pReplay.get());
        if (!strRefusal.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Test log %1 refused: %2").arg(strPath, strRefusal);
            nRet = ERROR_LOG_FORMAT;
        } else {
            WarnDirectionsWithoutKind(pReplay.get(), strPath);
        }
    }
    if (!pReplay || nRet < 0) {
        qWarning().noquote() << "ProcessTask" << ":task = " + ctx.task << "- cannot open the log"
                             << strPath << QStringLiteral(", nRet = 0x%1").arg(uint32_t(nRet), 0, 16);
        pReplay.reset();
        // Reading a log may have put its host data into the environment record;
        // a live frame keeps the station's own.
        if (m_eDeviceKind != CFrameIdentity::EKind::Replay)
            m_pEnvironment->Refresh();
        TakeEnvironmentSnapshot();
        if (!IsReportedError(nRet))
            InvokeErrorBox(nRet, ctx.task, ctx.frame);
        ctx.Fail(nRet);
        return nRet;
    }

    // The replay has put its log's host data into the environment record.
    TakeEnvironmentSnapshot();
    QMutexLocker lock(m_pDeviceMutex);
    CTouchBase* pDevice = pReplay.release();
    SetDevice(pDevice, CFrameIdentity::EKind::Replay);
    EmitDeviceInformation(pDevice);
    ctx.Answer(ViewContract::kInitTestUi, pDevice->GetSignalErrors());
    return nRet;
}

int32_t HandleWork::RunRefreshUi(const CTaskContext& ctx)
{
    // The refresh touches widgets: it runs on the view's own thread.
    ctx.Answer(ViewContract::kUpdateRealTimeData);
    return 0;
}

int32_t HandleWork::RunTouchEnable(const CTaskContext& ctx)
{
    const bool bDisable = !ctx.bArg;
    QMutexLocker lock(m_pDeviceMutex);
    HardwareInterface* pDevice = TaskLive(ctx);
    if (!pDevice)
        return 0;
    const int32_t nRet = pDevice->SetTouchEnable(!bDisable);
    // True when touch output is now off.
    emit EmitTouchEnButtonStatus(bDisable ? nRet >= 0 : nRet < 0);
    return nRet;
}

int32_t HandleWork::RunSetCheckLedError(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    if (HardwareInterface* pDevice = TaskLive(ctx))
        pDevice->SetCheckLedError(ctx.bFlag);
    return 0; // not recorded
}

int32_t HandleWork::RunCheckLedError(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    HardwareInterface* pDevice = TaskLive(ctx);
    if (!pDevice)
        return 0;
    return pDevice->CheckLedError(ctx.bArg);
}

int32_t HandleWork::RunInitAgc(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    HardwareInterface* pDevice = TaskLive(ctx);
    if (!pDevice)
        return 0;
    return pDevice->InitAgc();
}

int32_t HandleWork::RunUpdateTestResult(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    CTouchBase* pDevice = TaskDevice(ctx);
    if (!pDevice) {
        if (!ctx.bRefused)
            ctx.Fail(ERROR_CODE_LOST_DEVICE);
        return 0;
    }
    // The run already shown and filed: the table only.
    ctx.Answer(ViewContract::kShowTestResultAgain, pDevice->GetSignalErrors(), false);
    return 0;
}

int32_t HandleWork::RunStepReplay(const CTaskContext& ctx)
{
    // A replay only: the arrows work application-wide, and an arrow meant for
    // another window must never make a live frame read its signals.
    if (m_eDeviceKind != CFrameIdentity::EKind::Replay)
        return 0;
    const int nStep = ctx.nArg;
    // Without the device mutex: the view takes it itself.
    ctx.CallGetter(ViewContract::kStepReplayFrame, QGenericReturnArgument(), Q_ARG(int, nStep));
    return 0;
}

int32_t HandleWork::RunReverse(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    CTouchBase* pDevice = TaskDevice(ctx);
    if (!pDevice)
        return 0;
    const int32_t nRet = pDevice->SetReverseMode(ctx.bArg);
    ctx.Answer(ViewContract::kShowReverseData, nRet >= 0);
    return nRet;
}

int32_t HandleWork::RunDrawing(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    HardwareInterface* pDevice = TaskLive(ctx);
    if (!pDevice)
        return 0;
    if (ctx.bArg)
        return pDevice->SetDrawing(1, 0);
    return pDevice->SetDrawing(0, 1);
}

int32_t HandleWork::RunSaveBatchInfo(const CTaskContext& ctx)
{
    int32_t nRet;
    QString strWritten;
    QString strHeld;
    int32_t nReadBack = 0;
    // The frame written to: the main window reads it again afterwards, and
    // no other.
    CFrameIdentity written;
    {
        QMutexLocker lock(m_pDeviceMutex);
        HardwareInterface* pDevice = TaskLive(ctx);
        written = CurrentFrame();
        // Another frame than the one the number was typed for: nothing is
        // written, and the view that posted it says so.
        if (ctx.bRefused)
            return 0;
        // Without a live frame nothing was written: never report success.
        if (pDevice) {
            // The number travels with the task; a post without one writes
            // what the object holds.
            if (!ctx.strArg.isEmpty())
                pDevice->SetProperty(DeviceInfoKey::kBatchInfo, ctx.strArg);
            strWritten = pDevice->GetProperty(DeviceInfoKey::kBatchInfo);
            nRet = pDevice->SaveBatchInfo();
            // The frame's status says it took the request, not what it holds:
            // its own answer is read back (the property is no proof, it
            // holds the number typed).
            if (nRet == 0) {
                nReadBack = pDevice->ReadBackBatchInfo(&strHeld);
            } else {
                // The property holds the number typed, which the frame did
                // not take: a retest would check and file the run under it.
                // What the frame holds is not known now.
                pDevice->ForgetBatchInfo();
            }
        } else {
            nRet = ERROR_CODE_LOST_DEVICE;
        }
    }
    qDebug().noquote() << "ProcessTask" << ": nRet = " + QString::number(nRet);
    if (nRet == 0 && (nReadBack != 0 || strHeld != strWritten)) {
        qWarning().noquote() << "ProcessTask" << ":task = " + ctx.task << "- the frame was sent" << strWritten
                             << (nReadBack != 0 ? QStringLiteral("but its batch information could not be read back, "
                                                                 "code 0x%1")
                                                      .arg(uint32_t(nReadBack), 8, 16, QLatin1Char('0'))
                                                : QStringLiteral("but holds \"%1\"").arg(strHeld));
        InvokeOnMainWindow(ViewContract::kShowBatchInfoNotHeld, ctx.task, Q_ARG(QString, strWritten),
                           Q_ARG(int32_t, nReadBack), Q_ARG(QString, strHeld), Q_ARG(CFrameIdentity, written));
        return nRet;
    }
    // The operator always learns the outcome: success (the frame holds the
    // number), refusal (a status or an error the error rule does not
    // report), or the error box of the rule.
    if (!IsReportedError(nRet))
        InvokeErrorBox(nRet, ctx.task, written);
    return nRet;
}

int32_t HandleWork::RunPen(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    HardwareInterface* pDevice = TaskLive(ctx);
    if (!pDevice)
        return 0;
    return pDevice->SetPenEnable(ctx.bArg);
}

int32_t HandleWork::RunSplitScreen(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    HardwareInterface* pDevice = TaskLive(ctx);
    if (!pDevice)
        return 0;
    return pDevice->SetSplitScreen(ctx.bArg);
}

int32_t HandleWork::RunInitAgcRange(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    HardwareInterface* pDevice = TaskLive(ctx);
    if (!pDevice)
        return 0;
    const int32_t nRet = pDevice->InitAgcRange();
    ctx.Answer(ViewContract::kInitAgcRangeFinished, nRet >= 0);
    return nRet;
}

int32_t HandleWork::RunSetAgc(const CTaskContext& ctx)
{
    // The view answers with its two spin-box values, T first, on this thread.
    uint32_t nT = 0;
    uint32_t nR = 0;
    if (!ctx.CallGetter(ViewContract::kGetAgcValue, QGenericReturnArgument(), Q_ARG(uint32_t*, &nT),
                    Q_ARG(uint32_t*, &nR)))
        return 0;
    QMutexLocker lock(m_pDeviceMutex);
    HardwareInterface* pDevice = TaskLive(ctx);
    if (!pDevice)
        return 0;
    switch (ctx.nArg) {
    case kAgcBoth:
        return pDevice->SetRTAgc(uint16_t(nT), uint16_t(nR));
    case kAgcT:
        return pDevice->SetTAgc(uint16_t(nT));
    default:
        return pDevice->SetRAgc(uint16_t(nR));
    }
}

int32_t HandleWork::RunResetAgc(const CTaskContext& ctx)
{
    QMutexLocker lock(m_pDeviceMutex);
    HardwareInterface* pDevice = TaskLive(ctx);
    if (!pDevice)
        return 0;
    return pDevice->ResetAgc();
}

int32_t HandleWork::RunInitEnvironmentValid(const CTaskContext&)
{
    m_pEnvironment->Refresh();
    CTouchTestInfoTable::GetInstance(QStringLiteral("TouchTestInfo"));
    TakeEnvironmentSnapshot();
    return 0;
}

// ---------------------------------------------------------------------------
// Slots

void HandleWork::InitEnvironmentPara_Slot()
{
    // The record is only ever written on the worker thread.
    PostTask(QStringLiteral("InitEnvironmentValid"));
}

void HandleWork::UpdateSignalTestStatus(bool value)
{
    m_bSignalTest = value;
}

// ---------------------------------------------------------------------------
// Arrival and removal of a frame (GUI thread): the policy decides, and these
// act on the device object for it

void HandleWork::ReplaceDeviceObject(CFrameIdentity::EKind eKind)
{
    QMutexLocker lock(m_pDeviceMutex);
    SetDevice(CTouchHardware::CreateHardwareInterface(m_pEnvironment, m_pUsbPort, QString(), nullptr), eKind);
}

bool HandleWork::PostForNewFrame(const QString& task)
{
    return PostTask(CTaskRequest(task).For(CurrentFrame()));
}

void HandleWork::InsertUsbDevice(bool value)
{
    m_pArrival->InsertUsbDevice(value);
}

CFrameIdentity::EKind HandleWork::DeviceKind() const
{
    return m_eDeviceKind.load();
}

bool HandleWork::KeepIfSameFrame()
{
    QMutexLocker lock(m_pDeviceMutex);
    bool bSame = false;
    if (CTouchBase* pDevice = m_pDevice)
        bSame = pDevice->ReInitDeviceInfo();
    m_bSameDevice = bSame;
    if (bSame) {
        // The same object, but a new stretch of the frame's life.
        ++m_nDeviceGeneration;
        NoteFrameMcuID(m_pDevice.load()->GetProperty(DeviceInfoKey::kMcuID));
        EmitDeviceInformation(m_pDevice);
    }
    return bSame;
}

void HandleWork::ForgetSameFrame()
{
    m_bSameDevice = false;
}

void HandleWork::SetReception(bool bOn)
{
    m_pUsbPort->SetRecvEnable(bOn ? 1 : 0, 0);
    m_bRecvEnabled = bOn;
}

void HandleWork::RefreshEnvironment()
{
    PostTask(QStringLiteral("InitEnvironmentValid"));
}

void HandleWork::GiveBackOwedFormats()
{
    // Queued even while an earlier one still runs: that one may have found
    // the frame gone again.
    if (m_pFormats->IsOwing())
        Queue(CTaskRequest(QStringLiteral("GiveBackTouchFormats")), Qt::AutoConnection);
}

bool HandleWork::IsUpgradeRequested() const
{
    return m_pUpgrade->IsRequested();
}

void HandleWork::PostRequestedUpgrade()
{
    // From here on the upgrade has its frame: the view's wait for one is
    // over. A post that is refused (the last upgrade's task still runs)
    // starts nothing, and the view keeps waiting.
    if (PostForNewFrame(QStringLiteral("Start_Upgrade")))
        emit EmitUpgradeFrameTaken(CurrentFrame());
    else
        qWarning().noquote() << "InsertUsbDevice"
                             << ": Start_Upgrade was refused, the frame is not taken for the upgrade";
}

// ---------------------------------------------------------------------------
// The controllers' surface, forwarded

void HandleWork::RelayControllerSignals()
{
    // Direct: each is passed on on the thread it was emitted on, in order,
    // as if this object had emitted it.
    const auto relay = [this](auto* pFrom, auto signalFrom, auto signalTo) {
        connect(pFrom, signalFrom, this, signalTo, Qt::DirectConnection);
    };
    relay(m_pArrival, &CArrivalPolicy::EmitDeviceStatusToUIObject, &HandleWork::EmitDeviceStatusToUIObject);

    relay(m_pCalibration, &CCalibrationDriver::UpdateCalStep, &HandleWork::UpdateCalStep);
    relay(m_pCalibration, &CCalibrationDriver::UpdateCalibrationData, &HandleWork::UpdateCalibrationData);
    relay(m_pCalibration, &CCalibrationDriver::emitResetCallBack, &HandleWork::emitResetCallBack);
    relay(m_pCalibration, &CCalibrationDriver::EmitCalibrateMsg, &HandleWork::EmitCalibrateMsg);
    relay(m_pCalibration, &CCalibrationDriver::EmitCalibrationSaved, &HandleWork::EmitCalibrationSaved);
    relay(m_pCalibration, &CCalibrationDriver::EmitSaveCalibrateFileParamToDev,
          &HandleWork::EmitSaveCalibrateFileParamToDev);

    relay(m_pFormats, &CTouchFormatKeeper::EmitTouchFormatsOwed, &HandleWork::EmitTouchFormatsOwed);
    relay(m_pFormats, &CTouchFormatKeeper::EmitTouchFormatsGivenBack, &HandleWork::EmitTouchFormatsGivenBack);
    relay(m_pFormats, &CTouchFormatKeeper::EmitTouchFormatsUnread, &HandleWork::EmitTouchFormatsUnread);

    relay(m_pUpgrade, &CUpgradeController::EmitUpgradeStatus,
          QOverload<QString, QString, double>::of(&HandleWork::EmitUpgradeStatus));
    relay(m_pUpgrade, &CUpgradeController::EmitDeviceEnumerateState, &HandleWork::EmitDeviceEnumerateState);
    relay(m_pUpgrade, &CUpgradeController::EmitUpgradeFrameTaken, &HandleWork::EmitUpgradeFrameTaken);
    relay(m_pUpgrade, &CUpgradeController::EmitUpgradeStartTaken, &HandleWork::EmitUpgradeStartTaken);
    relay(m_pUpgrade, &CUpgradeController::EmitStartDevToBootDetectTimer, &HandleWork::EmitStartDevToBootDetectTimer);
    relay(m_pUpgrade, &CUpgradeController::EmitStopDevToBootDetectTimer, &HandleWork::EmitStopDevToBootDetectTimer);
}

int32_t HandleWork::GetCalLX()
{
    return m_pCalibration->CalValue(&HardwareInterface::GetCalLX);
}

int32_t HandleWork::GetCalLY()
{
    return m_pCalibration->CalValue(&HardwareInterface::GetCalLY);
}

int32_t HandleWork::GetCalRX()
{
    return m_pCalibration->CalValue(&HardwareInterface::GetCalRX);
}

int32_t HandleWork::GetCalRY()
{
    return m_pCalibration->CalValue(&HardwareInterface::GetCalRY);
}

int HandleWork::GetCalStepTimeout() const
{
    return m_pCalibration->GetCalStepTimeout();
}

void HandleWork::ChangeCalStepTimeout(int timeOut)
{
    m_pCalibration->ChangeCalStepTimeout(timeOut);
}

void HandleWork::ExitCurrentWork()
{
    m_pCalibration->ExitCurrentWork();
}

void HandleWork::StartFineTuningCalibrate()
{
    // The fine-tuning screen starts now, on the frame current now: the
    // start is for that frame.
    PostTask(CTaskRequest(QStringLiteral("StartFineTuningCalibrate")).For(CurrentFrame()));
}

void HandleWork::ExitFineTuningCalibrate(bool bIsCalibrate)
{
    Q_UNUSED(bIsCalibrate);
    PostTask(QStringLiteral("ExitFineTuningCalibrate"));
}

void HandleWork::SetBootDetectInterval(int nMs)
{
    m_pUpgrade->SetBootDetectInterval(nMs);
}

void HandleWork::UpgradeDetectTimer_CB()
{
    m_pUpgrade->OnDetectTick();
}
