// The dispatcher layer of the station rig.

#include "stationrig.h"

#include "handlework.h"
#include "shelltestwindow.h"
#include "touchbase.h"
#include "waitfor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace {
// The test view as the dispatcher sees it: runs a test and opens its log.
class CReplayViewDouble : public QObject
{
    Q_OBJECT
public:
    // The log path handed back by GetLogFilePath; OpenReplay sets it only after StartTestOnce has
    // run and before OpenTestLog is posted.
    QString strLogPath;
    // Counts calls to InitTestUi; OpenReplay waits for 1 after StartTestOnce and for 2 after
    // OpenTestLog, so each wait sees only the call of its own task.
    int nInitTestUi = 0;
    Q_INVOKABLE QString GetLogFilePath() { return strLogPath; }
public slots:
    void InitTestUi(QMap<QString, QString>) { ++nInitTestUi; }
};

QString Json(const QJsonObject& obj)
{
    // Compact output keeps each recorded "msg:" event on a single line of text.
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}
} // namespace

HandleWork* CStationRig::StartDispatcher(int nWorkType)
{
    // The main window is closed and any earlier dispatcher stopped first, so the rig holds one
    // window and one HandleWork at a time.
    CloseMainWindow();
    StopDispatcher();
    auto* pWindow = new CShellTestWindow;
    pWindow->SetWorkType(eWorkType(nWorkType));
    auto* pWork = new HandleWork(pWindow);
    m_pShellWindow = pWindow;
    m_pWork = pWork;
    m_pWorkPort = pWork->GetUsbPort();
    // AttachRecorder connects to m_pWork, so it must run after m_pWork is set above.
    AttachRecorder();
    // The members are cleared before each delete, so nothing reads a deleted object through them;
    // the work is deleted before the window it was built with.
    m_stopDispatcher = [this, pWindow, pWork] {
        m_pWork = nullptr;
        m_pWorkPort = nullptr;
        delete pWork;
        m_pShellWindow = nullptr;
        delete pWindow;
    };
    return pWork;
}

bool CStationRig::Run(const QString& task, QObject* pPara, const QString& strArg)
{
    // Fails when no dispatcher is running or the task cannot be posted; Flush then runs only after
    // a successful post.
    if (!m_pWork
        || !m_pWork->PostTask(CTaskRequest(task).From(pPara).WithText(strArg), Qt::BlockingQueuedConnection))
        return false;
    Flush();
    return true;
}

// Flushes, posts an empty "__settle__" task with a blocking connection and flushes again, so work
// queued before the call is handled before Settle returns.
void CStationRig::Settle()
{
    Flush();
    if (m_pWork)
        m_pWork->PostTask(QStringLiteral("__settle__"), Qt::BlockingQueuedConnection);
    Flush();
}

bool CStationRig::OpenReplay(const QString& logPath, int nFrame)
{
    if (!m_pWork)
        return false;
    // The view lives on this stack frame and is handed to the dispatcher, so both waits must
    // finish before the method returns.
    CReplayViewDouble view;
    if (!m_pWork->PostTask(QStringLiteral("StartTestOnce"), Qt::BlockingQueuedConnection, &view) ||
        !StationTest::WaitFor([&view] { return view.nInitTestUi == 1; }))
        return false;
    view.strLogPath = logPath;
    {
        // The device mutex is held while the device writes its XML; a non-zero SaveXml result or a
        // missing device ends the replay with false.
        QMutexLocker lock(m_pWork->GetDeviceMutex());
        if (!m_pWork->GetTouchDevice() || m_pWork->GetTouchDevice()->SaveXml(logPath) != 0)
            return false;
    }
    // Counted before the unplug so the wait has a target: with 2 devices, WaitForDevices waits for
    // 1.
    const int nDevices = m_pWorkPort->GetDevCount();
    Frame(nFrame).usb->Unplug();
    if (!WaitForDevices(nDevices - 1))
        return false;
    // The removal reaches the dispatcher before the log is opened.
    Settle();
    if (!m_pWork->PostTask(QStringLiteral("OpenTestLog"), Qt::BlockingQueuedConnection, &view) ||
        !StationTest::WaitFor([&view] { return view.nInitTestUi == 2; }))
        return false;
    // Succeeds only if the dispatcher's current frame is now a replay.
    return m_pWork->CurrentFrame().IsReplay();
}

void CStationRig::AttachRecorder()
{
    // Replacing m_pRecorder destroys the previous context object, and with it every connection
    // made through it, so events are never recorded twice.
    m_record.Clear();
    m_pRecorder = std::make_unique<QObject>();
    QObject* pContext = m_pRecorder.get();
    SRecord* pRecord = &m_record;
    HandleWork* w = m_pWork;
    // Each connection is queued, so events are appended in the thread of pContext, not the thread
    // that emits them.
    QObject::connect(w, &HandleWork::EmitCalibrateMsg, pContext,
                     [pRecord](QJsonObject msg) { pRecord->events << QStringLiteral("msg:") + Json(msg); },
                     Qt::QueuedConnection);
    QObject::connect(w, &HandleWork::UpdateCalStep, pContext,
                     [pRecord](int n) { pRecord->events << QStringLiteral("step:%1").arg(n); },
                     Qt::QueuedConnection);
    QObject::connect(w, &HandleWork::UpdateCalibrationData, pContext,
                     [pRecord] { pRecord->events << QStringLiteral("caldata"); }, Qt::QueuedConnection);
    // The flag is written as text, for example "reset:true".
    QObject::connect(w, &HandleWork::emitResetCallBack, pContext,
                     [pRecord](bool b) { pRecord->events << QStringLiteral("reset:%1").arg(b ? "true" : "false"); },
                     Qt::QueuedConnection);
    QObject::connect(
        w, &HandleWork::EmitSaveCalibrateFileParamToDev, pContext,
        [pRecord](bool b) { pRecord->events << QStringLiteral("savefile:%1").arg(b ? "true" : "false"); },
        Qt::QueuedConnection);
    QObject::connect(
        w, &HandleWork::EmitDeviceEnumerateState, pContext,
        [pRecord](bool b) { pRecord->events << QStringLiteral("enumerate:%1").arg(b ? "true" : "false"); },
        Qt::QueuedConnection);
    // Only the first device list is kept; the second argument is ignored.
    QObject::connect(w, &HandleWork::UpdateDeviceInfo, pContext,
                     [pRecord](QList<QPair<QString, QString>> lstDev, QList<QPair<QString, QString>>) {
                         pRecord->events << QStringLiteral("deviceinfo");
                         pRecord->deviceInfos << lstDev;
                     },
                     Qt::QueuedConnection);
    // QOverload selects the (QString, QString, double) form of EmitUpgradeStatus.
    QObject::connect(w, QOverload<QString, QString, double>::of(&HandleWork::EmitUpgradeStatus), pContext,
                     [pRecord](QString status, QString log, double dProgress) {
                         pRecord->events << QStringLiteral("upgrade:") + status;
                         pRecord->upgrades << SUpgrade{status, log, dProgress};
                     },
                     Qt::QueuedConnection);
}

#include "stationrig_dispatch.moc"
