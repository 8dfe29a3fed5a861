#pragma once

#include "frameidentity.h"
#include "iarrivalhost.h"
#include "idevicehost.h"
#include "imainwindow.h"
#include "taskrequest.h"
#include "upgradecontroller.h"
#include "viewcontract.h"

#include <QJsonObject>
#include <QList>
#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>

class CArrivalPolicy;
class CCalibrationDriver;
class CComPortUart;
class CComPortUsb;
class COperateEnvironment;
class CTaskContext;
class CTaskEvent;
class CTouchFormatKeeper;
class CTouchBase;
class CWorkThread;
class HardwareInterface;

// The one object through which the user interface does device work.
//
// It lives on the GUI thread and owns a worker thread on which every device
// task runs, one after another. A view posts a task by name; the worker looks
// the name up in the task table and runs the operation on the current device
// object under the device mutex. Results go back to the GUI thread as queued
// signals or as queued calls of the posting view's slots by name. Time-outs and
// runtime errors reach the operator through the main window's error boxes.
//
// It also owns the station's environment record, the serial and USB ports, and
// the current device object: the live device of a plugged frame, or the replay
// of a saved test log; it replaces that object when a frame arrives or a log
// is opened.
//
// Its controllers own the rest of the work, and it forwards to them: the
// arrival and removal policy (CArrivalPolicy), the calibration driver
// (CCalibrationDriver) with the keeper of fine tuning's touch formats
// (CTouchFormatKeeper), and the upgrade (CUpgradeController). Each reaches
// the device object through IDeviceHost or IArrivalHost, and the task table
// names which of them runs a task, with the row's argument.
//
// Threads and locks, always taken in this order: a task's own mutex (held
// while it runs on the worker thread; a post only tries it), then the device
// mutex (held around every use of the device object, by the worker, the
// views and the arrival), then m_devicePointerMutex (held while the object
// is replaced and while it is interrupted without the device mutex), then
// m_mcuIdMutex. m_environmentMutex, m_taskMapMutex and the touch-format
// keeper's mutex are leaf locks. The device pointer, its kind and its
// generation are atomic, so that any thread can note the current frame
// without waiting for a running task.
//
// What it calls on the views and the main window by name, and the order in
// which the station shuts down, are in viewcontract.h.
class HandleWork : public QObject, private IDeviceHost, private IArrivalHost
{
    Q_OBJECT

public:
    using InfoList = QList<QPair<QString, QString>>;

    // The classes of a failed result, by its low 16 bits (the operation code
    // in bits 16 to 30 aside): a time-out, or a runtime error. The error rule
    // reports exactly these two to the operator, through the main window.
    enum class ErrorClass { None, Timeout, RuntimeError };
    static constexpr uint32_t ERROR_CLASS_TIMEOUT = 0x0001;
    static constexpr uint32_t ERROR_CLASS_RUNTIME = 0x0003;

    explicit HandleWork(IMainWindow* pMainWindow);
    // Stops the worker first when StopWorker has not run; never waits without
    // bound for a lock a stopped task may still hold.
    ~HandleWork() override;

    // GUI thread. Ends the dispatcher's work before the views go: no task is
    // started any more (later posts are refused), the running task is
    // interrupted and waited for (bounded), and the worker thread ends. No
    // answer reaches a view afterwards. Safe to call more than once.
    void StopWorker();
    bool IsWorkerStopped() const { return m_pWorkThread == nullptr; }

    // Hands the task to the worker thread. False when the same task is running
    // at this moment (the request is dropped) or the hand-over fails. With
    // Qt::BlockingQueuedConnection the call returns after the task has run.
    // The request names the frame the work took: the worker compares it with
    // its current device object under the device mutex before it sends
    // anything, and a task for a frame that is no longer current sends
    // nothing, leaves one run-log line and answers its poster's
    // TaskFailed(task, ERROR_TASK_OTHER_FRAME).
    bool PostTask(const CTaskRequest& request, Qt::ConnectionType type = Qt::AutoConnection);
    // A task for no frame in particular (the dispatcher's own, the tests'):
    // it acts on whatever device object is current when it runs. mPara is
    // the object the task works for or null.
    bool PostTask(const QString& task, Qt::ConnectionType type = Qt::AutoConnection,
                  QObject* mPara = nullptr);
    // For the task that takes a flag ("SetCheckLedError"); the flag travels by value.
    bool PostTask(const QString& task, Qt::ConnectionType type, bool bFlag);
    // Any other pointer (a caller's bool*, say) would silently become the flag
    // "true": it does not compile.
    template <typename T, typename = std::enable_if_t<!std::is_base_of<QObject, T>::value>>
    bool PostTask(const QString& task, Qt::ConnectionType type, T* pOther) = delete;

    // GUI thread. A caller that uses the device object directly locks the
    // device mutex around the use and asks for the object again each time.
    CComPortUsb* GetUsbPort() const { return m_pUsbPort; }
    CComPortUart* GetUartPort() const { return m_pUartPort; }
    CTouchBase* GetTouchDevice() const { return m_pDevice.load(); }
    QMutex* GetDeviceMutex() override { return m_pDeviceMutex; }
    // Any thread, without the device mutex: the frame the current device
    // object stands for now (its generation, its kind, whether its frame is
    // on the port, its McuID once read). A view notes it when its work takes
    // the frame and asks this instead of looking at GetTouchDevice(), whose
    // object the dispatcher may replace at any moment it does not hold the
    // device mutex. Under the device mutex the device object is the one it
    // names.
    CFrameIdentity CurrentFrame() const override;
    // Whether the frame a piece of work noted is still the current one. If
    // not, one run-log line names the work (who), what changed and what is
    // not done (what): the one check after a nested event loop, and the
    // worker's before a task acts.
    bool IsStillTheFrame(const CFrameIdentity& noted, const QString& who, const QString& what) const;
    COperateEnvironment* GetEnvironment() const { return m_pEnvironment; }
    // A copy of the environment list as the worker thread last left it (the
    // record itself is rewritten on the worker thread by every refresh and
    // every opened log).
    InfoList GetEnvironmentList() const;

    // True while the task runs on the worker thread (a post of it would be
    // refused); a queued task that has not started yet does not count.
    bool IsTaskRunning(const QString& task);

    // The task runner; runs on the worker thread only (called by CTaskEvent).
    // The request's poster is used for the direct getters; poster, taken on
    // the GUI thread when the task was posted, is checked there before an
    // answer. nStopsAtPost: the stops of the waiting calibration work
    // counted when the task was posted (CCalibrationDriver::StopsCountedFor).
    void ProcessTask(const CTaskRequest& request, const QPointer<QObject>& poster, quint64 nStopsAtPost);

    static ErrorClass ClassifyError(int32_t nResult);
    // The error rule: a time-out or a runtime error is shown to the operator.
    static bool IsReportedError(int32_t nResult) { return ClassifyError(nResult) != ErrorClass::None; }

    // Calibration values of the live frame; 0 while there is none. They wait
    // for the device mutex.
    int32_t GetCalLX();
    int32_t GetCalLY();
    int32_t GetCalRX();
    int32_t GetCalRY();
    // Time-out of one wait of a calibration step, in ms (30000 at the start).
    int GetCalStepTimeout() const;
    // Interval of the bootloader-detect timer (GUI thread).
    void SetBootDetectInterval(int nMs);
    // The jumps to its bootloader one upgrade sends a frame that answers
    // each and comes back in its application: at the last one's return the
    // upgrade fails ("Jump bootloader returns exception"), its request is
    // withdrawn, and no further jump is sent. The count starts again with
    // each "Start_Upgrade" of the view and at each upgrade's end.
    static constexpr int kMaxBootJumpsPerUpgrade = CUpgradeController::kMaxBootJumpsPerUpgrade;

signals:
    // The device object's information list first, the station's environment
    // list second.
    void UpdateDeviceInfo(QList<QPair<QString, QString>> lstDevInfo,
                          QList<QPair<QString, QString>> lstAppInfo);
    // Sent with UpdateDeviceInfo when the list is what a frame reported (a
    // live device object's), never for a replayed log's identity.
    void EmitFrameInfoRead(QList<QPair<QString, QString>> lstDevInfo);
    void InitEnvironmentPara_Emit();
    void EmitUpgradeStatus(QString status, QString log, double nProgress);
    void EmitUpgradeStatus(QString status, QString log);
    void EmitUpgradeStatus(QString status);
    void EmitDeviceEnumerateState(bool value);
    void UpdateCalStep(int step);
    void UpdateCalibrationData();
    void emitResetCallBack(bool);
    void EmitCalibrateMsg(QJsonObject msg);
    // Whether the frame stored a calibration, once for each keeping of one:
    // "STEP_END_OK" (the end of a four-point run), or "GET_CAL_DATA" ending
    // the keeping of the tuning screens ("SET_CAL_FMT", "SAVE_TO_FLASH",
    // "SAVE_AS_DEFAULT", "GET_CAL_DATA"). result is 0, or the first failing
    // code of the format write, the flash save, the default save and the
    // read-back (ERROR_CODE_NULL_DEVICE without a live frame).
    void EmitCalibrationSaved(QString task, int result);
    void EmitSaveCalibrateFileParamToDev(bool);
    void EmitDrawTooButtonStatus(bool status);
    // True when the frame's touch output is now off.
    void EmitTouchEnButtonStatus(bool status);
    void EmitSignalTestButtonStatus(bool status);
    void EmitUpgradeButtonStatus(bool status);
    void EmitCalibrateButtonStatus(bool status);
    void EmitDeviceStatusToUIObject(bool status);
    // A frame was taken for the upgrade the upgrade view asked for: on the
    // GUI thread when an arrival posts "Start_Upgrade" for it (before that
    // arrival's EmitDeviceStatusToUIObject(true)), and on the worker thread
    // when "Start_Upgrade" starts the upgrade on a frame in its application,
    // with the McuID that frame reported (the upgrade follows the frame by
    // it through its bootloader and back). An arrival that is declined,
    // refused or handled otherwise does not emit it.
    void EmitUpgradeFrameTaken(CFrameIdentity frame);
    // The worker has taken a "Start_Upgrade" of the upgrade view (worker
    // thread, queued to the view): every upgrade status after it is of that
    // upgrade, every one before it of an earlier one.
    void EmitUpgradeStartTaken();
    void EmitStartDevToBootDetectTimer();
    void EmitStopDevToBootDetectTimer();
    // Fine tuning was left while its frame could not take back the touch
    // formats it had before: they are kept for that frame's return
    // (EmitTouchFormatsOwed), and given back when it arrived again
    // (EmitTouchFormatsGivenBack).
    void EmitTouchFormatsOwed();
    void EmitTouchFormatsGivenBack();
    // Fine tuning started on a frame that did not report its touch formats:
    // none are kept, and its exit gives none back.
    void EmitTouchFormatsUnread();

public slots:
    // A frame was plugged in (true) or pulled out (false).
    void InsertUsbDevice(bool value);
    void InitEnvironmentPara_Slot();
    void UpdateSignalTestStatus(bool value);
    // Seconds of the target screen's count-down: above 9 they become the
    // step time-out, anything else gives 10 s.
    void ChangeCalStepTimeout(int timeOut);
    // Ends a calibration step that waits for the frame (GUI thread, without
    // the device mutex).
    void ExitCurrentWork();
    void StartFineTuningCalibrate();
    void ExitFineTuningCalibrate(bool bIsCalibrate);
    // One tick of the bootloader-detect timer: the fifth tick in a row
    // without activity gives the jump up.
    void UpgradeDetectTimer_CB();

private:
    // One row of the task table: the task's name, who runs it, and the
    // argument it runs with (see CTaskContext).
    using TaskRun = int32_t (*)(HandleWork&, const CTaskContext&);
    struct STaskRow
    {
        const char* szTask;
        TaskRun pRun;
        int nArg = 0;
        bool bArg = false;
    };
    static const STaskRow* FindTaskRow(const QString& task);
    // The row function of a run of this class or of one of its controllers.
    template <auto pRun>
    static int32_t Run(HandleWork& work, const CTaskContext& ctx);
    template <typename TOwner>
    TOwner& Owner();

    // Hands the task over without looking whether it runs (a task of the
    // dispatcher's own that may be queued twice).
    bool Queue(const CTaskRequest& request, Qt::ConnectionType type);
    void StopRunningTask();
    // Clears the live device object's run flag and turns its reception off,
    // which ends a wait for the frame; safe against a concurrent replacement.
    void InterruptDeviceWait() override;
    QMutex* TaskMutex(const QString& task);

    // --- task rows (worker thread) ---
    int32_t RunInitDeviceInfo(const CTaskContext& ctx);
    int32_t RunGetBootVersion(const CTaskContext& ctx);
    int32_t RunStartTestOnce(const CTaskContext& ctx);
    int32_t RunReTest(const CTaskContext& ctx);
    int32_t RunOpenTestLog(const CTaskContext& ctx);
    int32_t RunRefreshUi(const CTaskContext& ctx);
    // The row's flag: on (enable, open) or off.
    int32_t RunTouchEnable(const CTaskContext& ctx);
    int32_t RunSetCheckLedError(const CTaskContext& ctx);
    int32_t RunCheckLedError(const CTaskContext& ctx);
    int32_t RunInitAgc(const CTaskContext& ctx);
    int32_t RunUpdateTestResult(const CTaskContext& ctx);
    // The row's argument: the step through the replay, -1 or 1.
    int32_t RunStepReplay(const CTaskContext& ctx);
    int32_t RunReverse(const CTaskContext& ctx);
    int32_t RunDrawing(const CTaskContext& ctx);
    int32_t RunSaveBatchInfo(const CTaskContext& ctx);
    int32_t RunPen(const CTaskContext& ctx);
    int32_t RunSplitScreen(const CTaskContext& ctx);
    int32_t RunInitAgcRange(const CTaskContext& ctx);
    // The row's argument: which gains are set (EAgc).
    enum EAgc { kAgcBoth, kAgcT, kAgcR };
    int32_t RunSetAgc(const CTaskContext& ctx);
    int32_t RunResetAgc(const CTaskContext& ctx);
    int32_t RunInitEnvironmentValid(const CTaskContext& ctx);

    // Helpers of the rows. The device object for a row, the caller holding
    // the device mutex: the current one when it is the task's frame (any
    // object for a task that names none), else null after the refusal (one
    // run-log line, the poster's TaskFailed). TaskLive asks for a live
    // frame's object: another kind gives null without a refusal.
    CTouchBase* TaskDevice(const CTaskContext& ctx);
    HardwareInterface* TaskLive(const CTaskContext& ctx) override;
    // The live frame's object under the device mutex, or under
    // m_devicePointerMutex (the interruption); null for another kind.
    HardwareInterface* LiveDevice() override;
    // The McuID a live frame reported, noted for its identity (device mutex
    // held, the object current).
    void NoteFrameMcuID(const QString& strMcuId) override;
    void EmitDeviceInformation(CTouchBase* pDevice) override;
    void TakeEnvironmentSnapshot();
    // The main window's box for a task's result; frame: the frame the task
    // acted on.
    void InvokeErrorBox(int32_t nResult, const QString& task, const CFrameIdentity& frame);
    // Calls a method of the main window's contract on it (queued), for task.
    template <typename... Args>
    void InvokeOnMainWindow(const ViewContract::SMethod& method, const QString& task, Args... args);
    void ConnectToWindow(QWidget* pWindow, const QMetaMethod& signal, const ViewContract::SMethod& slot);
    // Passes the controllers' signals on as this object's own.
    void RelayControllerSignals();

    // --- the arrival's side of the device object (GUI thread, IArrivalHost) ---
    CFrameIdentity::EKind DeviceKind() const override;
    void ReplaceDeviceObject(CFrameIdentity::EKind eKind) override;
    bool KeepIfSameFrame() override;
    void ForgetSameFrame() override;
    // The USB port says its current frame came or went (also its own thread).
    void NotePortChange() override;
    void SetReception(bool bOn) override;
    bool PostForNewFrame(const QString& task) override;
    void RefreshEnvironment() override;
    void GiveBackOwedFormats() override;
    bool IsUpgradeRequested() const override;
    void PostRequestedUpgrade() override;
    // The caller holds the device mutex; eKind says what pDevice stands for.
    void SetDevice(CTouchBase* pDevice, CFrameIdentity::EKind eKind);

    IMainWindow* m_pMainWindow;
    COperateEnvironment* m_pEnvironment = nullptr;
    mutable QMutex m_environmentMutex;
    InfoList m_lstEnvironment;

    QMutex m_taskMapMutex;
    std::map<QString, std::unique_ptr<QMutex>> m_mapTaskMutex;

    // On the heap: when a stopped task still holds it at the end, it is left
    // locked rather than destroyed.
    QMutex* m_pDeviceMutex = nullptr;
    // Held while the device object is replaced and while it is interrupted
    // from another thread without the device mutex; only m_mcuIdMutex is
    // taken inside it.
    QMutex m_devicePointerMutex;
    CComPortUsb* m_pUsbPort = nullptr;
    CComPortUart* m_pUartPort = nullptr;
    // Written under the device mutex; atomic so that the GUI thread can read
    // the pointer and its kind without waiting for a running task.
    std::atomic<CTouchBase*> m_pDevice{nullptr};
    std::atomic<CFrameIdentity::EKind> m_eDeviceKind{CFrameIdentity::EKind::None};
    // Changes with every new device object, every change the USB port
    // announces and every return of the same frame (CFrameIdentity).
    std::atomic<quint64> m_nDeviceGeneration{0};
    // The McuID the current live frame reported, empty while unread.
    mutable QMutex m_mcuIdMutex; // a leaf lock
    QString m_strFrameMcuId;

    CTaskEvent* m_pTaskEvent = nullptr;
    CWorkThread* m_pWorkThread = nullptr;

    // The current object was kept for the same frame plugged again: a test
    // of it is a re-test.
    std::atomic<bool> m_bSameDevice{false};
    std::atomic<bool> m_bSignalTest{false};
    std::atomic<bool> m_bRecvEnabled{false};

    // The station closes: no task is posted or started any more.
    std::atomic<bool> m_bClosing{false};
    std::atomic<int> m_nTasksRunning{0};

    // The controllers: children of this object on the GUI thread, whose
    // rows run on the worker thread.
    CArrivalPolicy* m_pArrival = nullptr;
    CCalibrationDriver* m_pCalibration = nullptr;
    CTouchFormatKeeper* m_pFormats = nullptr;
    CUpgradeController* m_pUpgrade = nullptr;
};
