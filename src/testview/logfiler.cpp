#include "logfiler.h"

#include "deviceaccess.h"
#include "handlework.h"
#include "localclock.h"
#include "recorddialog.h"
#include "refreshfeeds.h"
#include "stationclock.h"
#include "testrecord.h"
#include "testrun.h"
#include "touchbase.h"
#include "touchhardware.h"
#include "uploadservice.h"
#include "veloratestview_p.h"
#include "wholefile.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutexLocker>
#include <QSignalBlocker>

using VeloraTestViewPrivate::AfterDelivery;
using VeloraTestViewPrivate::TellNotDone;

namespace {
// How long the view's destructor waits for the device mutex before it gives
// a recording up (the worker has stopped by then; only a refresh or a stuck
// reader could still hold it).
constexpr int kEndSaveWaitMs = 2000;
} // namespace

CLogFiler::CLogFiler(HandleWork* pHandleWork, const CTestRun& run, CRefreshFeeds& feeds, QWidget* pView,
                     QAction* pRecordAction, CRecordDialog* pRecordDialog)
    : m_pHandleWork(pHandleWork), m_run(run), m_feeds(feeds), m_pView(pView), m_pRecordAction(pRecordAction),
      m_pRecordDialog(pRecordDialog)
{
}

// ---------------------------------------------------------------------------
// Saving and the upload

QString CLogFiler::SaveAuto(bool bPassed)
{
    if (!m_pHandleWork)
        return QString();
    QString strPath;
    QString strReason;
    {
        CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kResultWaitMs, "SaveLogDataAuto", "no log is saved",
                             CDeviceAccess::ENeed::Live);
        CTouchHardware* pDevice = access.Live();
        if (!pDevice) {
            // A run of a frame that is still there is filed or said not to be.
            if (access.Answer() == CDeviceAccess::EAnswer::Busy)
                TellNotDone(m_pView, "SaveLogDataAuto", tr("The test log was not saved: the device is busy."));
            return QString();
        }
        const QString strFolder = QDir::currentPath() + QStringLiteral("/Data/") + pDevice->GetLogDir();
        strPath = strFolder + QLatin1Char('/') + pDevice->GetLogFileName()
                  + (bPassed ? QStringLiteral("_PASS") : QStringLiteral("_NG")) + QStringLiteral(".xml");
        strReason = WriteLog(pDevice, strPath);
    }
    return SaveOutcome("SaveLogDataAuto", strPath, strReason);
}

QString CLogFiler::SaveManual()
{
    if (!m_pHandleWork)
        return QString();
    const STakenLog log = TakeLog(false);
    if (!log.bTaken)
        return QString();
    return SaveTakenLog(log);
}

bool CLogFiler::UploadRecord(const QString& logPath, const QString& result)
{
    // Only a log that was written is handed on: a replay and a failed save
    // have no path, and a row must never name a file that does not exist.
    if (logPath.isEmpty()) {
        qDebug().noquote() << "UploadTestData" << ": no saved log, nothing is handed over";
        return true;
    }
    QList<QPair<QString, QString>> lstDevice;
    {
        CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kResultWaitMs, "UploadTestData",
                             "the test record is not uploaded");
        if (!access.IsDone()) {
            // The log is saved; its record is not made of another frame's
            // identity or of nothing.
            TellNotDone(m_pView, "UploadTestData",
                        access.Answer() == CDeviceAccess::EAnswer::Busy
                            ? tr("The test record of %1 was not uploaded: the device is busy.").arg(logPath)
                            : tr("The test record of %1 was not uploaded: the frame changed.").arg(logPath));
            return false;
        }
        lstDevice = access.Device()->GetPropertyList();
    }
    const QList<QPair<QString, QString>> lstEnvironment =
        m_pHandleWork ? m_pHandleWork->GetEnvironmentList() : QList<QPair<QString, QString>>();
    const CTestRecord record =
        CTestRecord::OfRun(lstDevice, lstEnvironment, logPath, result, QDir::currentPath(), CLocalClock::Now());
    qInfo().noquote() << "UploadTestData" << ":" << result << record.GetLogUrl();
    CUploadService::Instance()->UploadTestData(record);
    return true;
}

CLogFiler::STakenLog CLogFiler::TakeLog(bool bEndRecording)
{
    STakenLog log;
    if (!m_pHandleWork)
        return log;
    // Whatever live object holds the recording (a frame that arrived since
    // has one of its own, with nothing recorded).
    CDeviceAccess access(m_pHandleWork, CFrameIdentity(), kResultWaitMs, "TakeLog", "no log is taken",
                         CDeviceAccess::ENeed::Live);
    CTouchHardware* pDevice = access.Live();
    if (!pDevice) {
        if (access.Answer() == CDeviceAccess::EAnswer::Busy)
            TellNotDone(m_pView, "TakeLog", tr("The recorded log was not saved: the device is busy."));
        return log;
    }
    if (bEndRecording)
        pDevice->StopRecord();
    log.strProposed = ProposedLogPath(pDevice);
    log.xml = pDevice->MakeXml(log.strProposed);
    log.bTaken = true;
    return log;
}

QString CLogFiler::SaveTakenLog(const STakenLog& log)
{
    // The proposed folder is the one the automatic save files under; the
    // dialog opens there when it can be made (else at the nearest folder
    // there is), and the save makes the folder it is given.
    QString strFolderError;
    if (!MakeFolderPath(QFileInfo(log.strProposed).absolutePath(), &strFolderError))
        qWarning().noquote() << "SaveTakenLog : the proposed folder is not there:" << strFolderError;
    QString strProposed = log.strProposed;
    for (;;) {
        // The log was taken before: the dialog runs without the device
        // mutex, and the refresh, the worker and plug events go on.
        const QString strPath = QFileDialog::getSaveFileName(m_pView, tr("Save Log file..."), strProposed, tr("*.xml"));
        if (strPath.isEmpty()) {
            qInfo().noquote() << "SaveTakenLog : no path was chosen, the log is not saved";
            return QString();
        }
        const QString strReason = WriteTakenLog(log.xml, strPath);
        if (strReason.isEmpty()) {
            qInfo().noquote() << "SaveLogDataManul :" << strPath;
            return strPath;
        }
        // Said with its reason, and the operator chooses again (or cancels).
        qCritical().noquote() << "The test log cannot be saved to" << strPath << "-" << strReason;
        QMessageBox::warning(m_pView, QStringLiteral("Error!"),
                             tr("The test log cannot be saved to %1.").arg(strPath) + QLatin1Char('\n') + strReason
                                 + QLatin1Char('\n') + tr("Please choose another path."),
                             QMessageBox::Ok);
        strProposed = strPath;
    }
}

QString CLogFiler::WriteTakenLog(const QByteArray& xml, const QString& strPath)
{
    QString strReason;
    if (!MakeFolderPath(QFileInfo(strPath).absolutePath(), &strReason))
        return strReason;
    if (!WriteWholeFile(strPath, xml, &strReason))
        return strReason.isEmpty() ? QStringLiteral("the file cannot be written") : strReason;
    return QString();
}

QString CLogFiler::WriteLog(CTouchHardware* pDevice, const QString& strPath)
{
    // The caller holds the device mutex.
    QString strFolderError;
    if (!MakeFolderPath(QFileInfo(strPath).absolutePath(), &strFolderError))
        return strFolderError;
    if (pDevice->SaveXml(strPath) < 0) {
        const QString strError = pDevice->LastSaveError();
        return strError.isEmpty() ? QStringLiteral("the file cannot be written") : strError;
    }
    return QString();
}

QString CLogFiler::ProposedLogPath(CTouchHardware* pDevice)
{
    return QStringLiteral("Data/") + pDevice->GetLogDir() + QLatin1Char('/') + pDevice->GetLogFileName();
}

QString CLogFiler::SaveOutcome(const char* szWho, const QString& strPath, const QString& strReason)
{
    if (!strReason.isEmpty()) {
        ReportSaveFailure(strPath, strReason);
        return QString();
    }
    qInfo().noquote() << szWho << ":" << strPath;
    return strPath;
}

void CLogFiler::ReportSaveFailure(const QString& strPath, const QString& strReason)
{
    qCritical().noquote() << "The test log cannot be saved to" << strPath << "-" << strReason;
    // After the saving caller has returned and let go of every lock: a box
    // shown inside the result display or the unplug handling would run their
    // refreshes and plug events in its own event loop.
    // The box gives the reason the run log has.
    QMetaObject::invokeMethod(
        m_pView,
        [this, strPath, strReason] {
            QMessageBox::warning(m_pView, QStringLiteral("Error!"),
                                 tr("The test log cannot be saved to %1.").arg(strPath) + QLatin1Char('\n') + strReason,
                                 QMessageBox::Ok);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Recording

void CLogFiler::ToggleRecording()
{
    // Connected through triggered(): only the operator's own check or uncheck
    // lands here, never an uncheck from code.
    const bool bChecked = m_pRecordAction->isChecked();
    qDebug().noquote() << "recordResponse" << (bChecked ? ": checked" : ": unchecked");
    {
        // Nothing live shown: nothing to record (no line; the entry does not
        // stay on).
        const CFrameIdentity frame = m_run.ShownFrame();
        const char* szInstead = bChecked ? "no recording is started" : "the recording goes on";
        CDeviceAccess access(m_pHandleWork, frame, kPageWaitMs, "recordResponse", frame.IsLive() ? szInstead : nullptr,
                             CDeviceAccess::ENeed::Live);
        CTouchHardware* pDevice = access.Live();
        if (!pDevice) {
            // The entry goes back to what it was: a recording that runs stays
            // on while the device is busy.
            const QSignalBlocker blocker(m_pRecordAction);
            m_pRecordAction->setChecked(!bChecked && access.Answer() == CDeviceAccess::EAnswer::Busy);
            return;
        }
        if (bChecked)
            pDevice->StartRecord();
        else
            pDevice->StopRecord();
    }
    if (bChecked) {
        qInfo().noquote() << "Record Data : recording started";
        m_pRecordDialog->StartClock();
        // Runs until the dialog's stop button, the menu entry or the last
        // unplug hides it; each of those saves, nothing is left to do here.
        m_pRecordDialog->exec();
        return;
    }
    m_pRecordDialog->StopClock();
    SaveManual();
}

void CLogFiler::EndRecordingByClock()
{
    // The recording is taken out as it ends: the save below writes what was
    // recorded, whatever frame arrives while its dialog is open.
    const STakenLog log = TakeLog(true);
    if (!log.bTaken)
        return;
    m_pRecordDialog->StopClock();
    m_pRecordAction->setChecked(false);
    SaveTakenLog(log);
}

void CLogFiler::EndRecordingOfLastFrame()
{
    const STakenLog log = TakeLog(true);
    m_pRecordDialog->StopClock();
    m_pRecordAction->setChecked(false);
    if (log.bTaken)
        AfterDelivery(m_pView, "InsertUsbDeviceForTest", [this, log] { SaveTakenLog(log); });
}

void CLogFiler::EndRecordingOfLeftFrame()
{
    m_pRecordAction->setChecked(false);
    m_pRecordDialog->StopClock(); // hidden: the clock's exec returns
    QString strPath;
    QString strReason;
    bool bRecorded = false;
    {
        // The frame that left is the run's: its object still holds the
        // recording until the frame that stays arrives.
        CDeviceAccess access(m_pHandleWork, CFrameIdentity(), kResultWaitMs, "Record Data",
                             "the recording of the frame that left is not saved", CDeviceAccess::ENeed::Live);
        CTouchHardware* pDevice = access.Live();
        if (!pDevice) {
            if (access.Answer() == CDeviceAccess::EAnswer::Busy)
                TellNotDone(m_pView, "Record Data", tr("The recording was not saved: the device is busy."));
            return;
        }
        pDevice->StopRecord();
        bRecorded = pDevice->GetRecordedFrameCount() > 0;
        if (bRecorded) {
            strPath = ProposedLogPath(pDevice) + QStringLiteral(".xml");
            strReason = WriteLog(pDevice, strPath);
        }
    }
    if (!bRecorded) {
        qWarning().noquote() << "Record Data : the recorded frame left before a frame was recorded, nothing is saved";
        return;
    }
    const QString strAbsolute = QDir(strPath).absolutePath();
    if (strReason.isEmpty())
        qWarning().noquote() << "Record Data : the recorded frame left, the recording was saved to" << strAbsolute;
    else
        ReportSaveFailure(strAbsolute, strReason);
}

void CLogFiler::SaveRecordingAtEnd()
{
    // The program ends: no dialog holds the exit, and what was recorded is
    // kept under the name the manual save proposes.
    m_pRecordAction->setChecked(false);
    m_pRecordDialog->StopClock();
    const int nWaitMs = CStationClock::Timeout(kEndSaveWaitMs);
    QString strPath;
    QString strReason;
    {
        CDeviceAccess access(m_pHandleWork, CFrameIdentity(), nWaitMs, "Save Log Data Manul",
                             "the recording is not saved", CDeviceAccess::ENeed::Live);
        if (access.Answer() == CDeviceAccess::EAnswer::Busy) {
            qCritical().noquote() << "Save Log Data Manul : the recording is lost";
            return;
        }
        if (CTouchHardware* pDevice = access.Live()) {
            pDevice->StopRecord();
            strPath = ProposedLogPath(pDevice) + QStringLiteral(".xml");
            strReason = WriteLog(pDevice, strPath);
        }
    }
    if (strPath.isEmpty())
        return;
    if (strReason.isEmpty())
        qWarning().noquote() << "Save Log Data Manul : the recording was saved to" << QDir(strPath).absolutePath();
    else
        qCritical().noquote() << "Save Log Data Manul : the recording cannot be saved to"
                              << QDir(strPath).absolutePath() << "-" << strReason;
}

bool CLogFiler::IsRecording() const
{
    return m_pRecordAction->isChecked();
}

// ---------------------------------------------------------------------------
// Replay

QString CLogFiler::AskLogToOpen()
{
    // "*.xml" first, the one chosen; a recording saved without a suffix is
    // listed under the second.
    return QFileDialog::getOpenFileName(m_pView, tr("Open file..."), QString(),
                                        tr("*.xml") + QStringLiteral(";;") + tr("All files (*)"));
}

bool CLogFiler::IsReplayOf(const QString& strPath, QMap<QString, QString>& mapErrors)
{
    if (!m_pHandleWork || !m_pHandleWork->CurrentFrame().IsReplay())
        return false;
    // Busy: it is opened again, which finds what it finds.
    CDeviceAccess access(m_pHandleWork, CFrameIdentity(), kPageWaitMs, "openLogResponse", "the log is read again");
    CTouchBase* pDevice = access.Device();
    if (!pDevice || !access.Frame().IsReplay() || pDevice->GetName() != strPath)
        return false;
    mapErrors = pDevice->GetSignalErrors();
    return true;
}

QString CLogFiler::GetLogFilePath() const
{
    QMutexLocker lock(&m_logPathMutex);
    return m_strLogFilePath;
}

void CLogFiler::SetLogFilePath(const QString& strPath)
{
    QMutexLocker lock(&m_logPathMutex);
    m_strLogFilePath = strPath;
}

void CLogFiler::StepReplayFrame(int nStep)
{
    // The refresh tick's thread or the worker; no widget is touched here.
    if (!m_pHandleWork || nStep == 0)
        return;
    auto step = [this](int n) {
        QMutexLocker lock(m_pHandleWork->GetDeviceMutex());
        CTouchBase* pDevice = m_pHandleWork->GetTouchDevice();
        if (!pDevice)
            return false;
        for (; n > 0; --n)
            pDevice->NextFrame();
        for (; n < 0; ++n)
            pDevice->PrevFrame();
        return true;
    };
    if (!step(nStep))
        return;
    // The page takes its own locks; a step no page took is taken back.
    if (!m_feeds.RefreshCurrentTab())
        step(-nStep);
}
