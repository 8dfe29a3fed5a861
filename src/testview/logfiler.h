#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QMap>
#include <QMutex>
#include <QString>

class CRecordDialog;
class CRefreshFeeds;
class CTestRun;
class CTouchHardware;
class HandleWork;
class QAction;
class QWidget;

// The test view's logs: the automatic save of a judged run and the upload of
// its record, the manual save, the recording (started, stopped and filed as
// the operator, an unplug or the program's end ends it), the log a replay
// opens, and the stepping of a replay's frames.
//
// A log is taken out of the device object under the device mutex (a bounded
// wait) and written without it; a save that fails says why in the run log
// and in a box that opens once the caller has returned and let go of every
// lock, never inside the delivery of a device event.
//
// Threads and locks:
// - Everything but GetLogFilePath and StepReplayFrame runs on the GUI thread.
// - The path a replay opens (m_strLogFilePath) is written on the GUI thread
//   and read by the worker while "OpenTestLog" runs: under m_logPathMutex,
//   held for the copy only. Where the GUI thread holds the device mutex as
//   well (the path of the replay the dispatcher kept), the device mutex is
//   taken first; m_logPathMutex is never held while another lock is taken.
// - StepReplayFrame runs on the refresh tick's thread or the worker: it takes
//   the device mutex itself, lets go of it, and then lets the visible page
//   refresh (which takes the device mutex and a page mutex in that order);
//   it touches no widget.
class CLogFiler
{
    Q_DECLARE_TR_FUNCTIONS(VeloraTestView)

public:
    // A test log taken out of the device object: its XML as it was then and
    // the name a manual save proposes for it (ProposedLogPath). What comes
    // later (another frame, the same frame read again, a replay) changes
    // nothing of it.
    struct STakenLog
    {
        bool bTaken = false;
        QByteArray xml;
        QString strProposed;
    };

    // pView is the test view (the parent of every dialog and box); the
    // record entry and its clock are the view's.
    CLogFiler(HandleWork* pHandleWork, const CTestRun& run, CRefreshFeeds& feeds, QWidget* pView,
              QAction* pRecordAction, CRecordDialog* pRecordDialog);
    CLogFiler(const CLogFiler&) = delete;
    CLogFiler& operator=(const CLogFiler&) = delete;

    // The log of a judged run of the shown live frame, named "_PASS" or
    // "_NG": its path, or empty (a failure is reported).
    QString SaveAuto(bool bPassed);
    // The live frame's log now, saved where the operator chooses.
    QString SaveManual();
    // The record of a saved log handed to the upload with its result code.
    bool UploadRecord(const QString& logPath, const QString& result);

    // The operator's check or uncheck of "Record Data...".
    void ToggleRecording();
    // The record clock's stop button: the recording is taken out and saved.
    void EndRecordingByClock();
    // The last frame left while recording: the recording ends and is taken
    // out now; its save dialog opens after the removal has reached every
    // receiver, and writes what was recorded whatever arrives meanwhile.
    void EndRecordingOfLastFrame();
    // The recorded frame left while another stays: the recording ends as
    // the clock's button ends it and is filed as at the program's end,
    // before the frame that stays replaces or re-reads the device object.
    void EndRecordingOfLeftFrame();
    // The program ends while recording: saved without a dialog.
    void SaveRecordingAtEnd();
    bool IsRecording() const;

    // The open dialog for a log to replay: the path chosen, or empty.
    QString AskLogToOpen();
    // Whether the replay the dispatcher holds is the log at strPath; its
    // signal errors then.
    bool IsReplayOf(const QString& strPath, QMap<QString, QString>& mapErrors);
    QString GetLogFilePath() const;
    void SetLogFilePath(const QString& strPath);

    // One frame on (nStep > 0) or back (< 0) and the visible page refreshed
    // for it; a step no page took is taken back. Never called holding the
    // device mutex.
    void StepReplayFrame(int nStep);

private:
    STakenLog TakeLog(bool bEndRecording);
    // Asks where the taken log goes and writes it there. A write that fails
    // says why in a box and asks again, until the log is written or the
    // operator cancels: the path written, or empty.
    QString SaveTakenLog(const STakenLog& log);
    // Writes xml at strPath (its folder made first): the reason when it
    // could not, else empty.
    static QString WriteTakenLog(const QByteArray& xml, const QString& strPath);
    // Writes the device's log at strPath (its folder made first); the reason
    // when it could not, else empty. The caller holds the device mutex.
    static QString WriteLog(CTouchHardware* pDevice, const QString& strPath);
    // "Data/<Product>/<CheckSum>/<time>_<McuID>_<BatchInfo>", relative to the
    // working folder, without suffix: the name a recording is saved under
    // (the caller holds the device mutex).
    static QString ProposedLogPath(CTouchHardware* pDevice);
    // The path of a save that succeeded (logged), or empty after a failure
    // (reported).
    QString SaveOutcome(const char* szWho, const QString& strPath, const QString& strReason);
    // A log that was not written: a Critical line now, the operator's box
    // once the caller has returned, both with the reason.
    void ReportSaveFailure(const QString& strPath, const QString& strReason);

    HandleWork* const m_pHandleWork;
    const CTestRun& m_run;
    CRefreshFeeds& m_feeds;
    QWidget* const m_pView;
    QAction* const m_pRecordAction;
    CRecordDialog* const m_pRecordDialog;
    mutable QMutex m_logPathMutex;
    QString m_strLogFilePath;
};
