#pragma once

#include "frameidentity.h"
#include "unitverdict.h"

#include <QList>
#include <QCoreApplication>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <Qt>
#include <atomic>

class HandleWork;
class IResultFiling;
class QInputDialog;
class QObject;

// The test view's run: its number, the frame it took, the serial number
// scanned for it, the tasks it posted whose answers are due, and the filing
// of its final result.
//
// Every teardown and every start counts the run on, so that code after a
// nested event loop (StillCurrent), an answer to a task (IsAnswerOfOpenRun)
// and a filing step see whether the run they belong to is still open. Every
// task of the run carries its frame, with the view as the poster that hears
// the answer.
//
// Threads and locks:
// - Everything but the three flags below runs on the GUI thread.
// - The test mutex (m_testMutex) marks a run open: a start takes it and holds
//   it for the run's whole life, the run's end lets it go. Only the GUI
//   thread takes it, and never waits for it (tryLock), so a lock taken there
//   was free and no other lock is ever ordered after it.
// - m_bSourcePresent, m_bRefreshHeld and m_bFilingHeld are atomics the GUI
//   thread writes and the refresh thread reads (MayRefreshReadFrame, and the
//   real-time verdict's source check): the refresh reads no frame while a
//   result is being built or filed, so table, pages and log are of one frame
//   and the GUI thread never waits behind back-to-back frame reads.
class CTestRun
{
    Q_DECLARE_TR_FUNCTIONS(VeloraTestView)

public:
    // What was current before a nested event loop (a dialog, a box, a
    // prompt): the run and the frame (the dispatcher's identity).
    struct SCurrent
    {
        quint64 nRun = 0;
        CFrameIdentity frame;
    };

    // pPoster hears the answers of the tasks posted (the view); both outlive
    // the run.
    CTestRun(HandleWork* pHandleWork, QObject* pPoster);
    CTestRun(const CTestRun&) = delete;
    CTestRun& operator=(const CTestRun&) = delete;

    // A start: what belonged to the run before is not this one's.
    void CountOn() { ++m_nRunNumber; }
    // A teardown: counted on, and the run's serial-number prompt, if open,
    // closes (its answer is dropped).
    void End();
    quint64 Number() const { return m_nRunNumber; }
    SCurrent Current() const;
    // After a nested event loop: whether the run and the frame noted before
    // it still are current. Where they are not, a plug event, an unplug or
    // another run came during the loop: one line says so for szWho, and what
    // the caller was doing for the run it noted is dropped.
    bool StillCurrent(const SCurrent& before, const char* szWho, const char* szLoop) const;

    // The serial-number prompt (when "SupportSNCheck" is set). False when
    // the run or the frame changed while it was open: its answer is dropped.
    bool AskSerialNumber();
    // The number scanned for the run (empty: cancelled, or not asked).
    const QString& SerialNumber() const { return m_strSerialNumber; }
    void ClearSerialNumber() { m_strSerialNumber.clear(); }

    // The frame the run took (noted when it starts; a replay's when its log
    // is loaded): every task of the run carries it.
    const CFrameIdentity& Frame() const { return m_frame; }
    void TakeFrame(const CFrameIdentity& frame) { m_frame = frame; }
    // The frame the views are shown for: the run's, else the current one.
    CFrameIdentity ShownFrame() const;

    // Posts a task for the run's frame; false when it was refused.
    bool Post(const QString& task, Qt::ConnectionType type = Qt::AutoConnection);
    // Posts a task that answers the view; its answer is awaited.
    bool PostForAnswer(const QString& task);
    // An answer has come for one of the tasks: false when it belongs to a
    // run that is no longer open (it is dropped, with a line). A call that no
    // post awaits (the view's own, a test's) is taken as it comes.
    bool IsAnswerOfOpenRun(const char* szAnswer, const QStringList& tasks);

    // The test mutex: false when a run holds it already.
    bool TryOpen() { return m_testMutex.tryLock(); }
    // Whether a run holds the test mutex.
    bool IsOpen();
    // Released whether or not a run held it.
    void Release();
    // A run is open on a live frame.
    bool IsLiveRunOpen();

    // A frame in its application or a log is the source (kept by the GUI
    // thread, read by the refresh thread too).
    bool IsSourcePresent() const { return m_bSourcePresent.load(); }
    void SetSourcePresent(bool bPresent) { m_bSourcePresent = bPresent; }
    // The refresh reads no frame until the next turn of whichever event loop
    // runs (a box's own included), so a box the result asks no refresh waits
    // for.
    void HoldRefreshForThisTurn();
    // Refresh thread: a source is there and no result is being built or filed.
    bool MayRefreshReadFrame() const;

    // The refresh reads no frame until EndFiling: a result is being built
    // from the run's own frame.
    void HoldForFiling() { m_bFilingHeld = true; }
    void EndFiling() { m_bFilingHeld = false; }
    // Files a final result, a turn of the event loop each after its table is
    // shown: the pages refreshed from its frame, then its log saved and
    // handed over and the result ended. A filing is dropped when its run or
    // frame changed, or a later final result came.
    void FileResult(const CUnitVerdict& verdict, bool bDrawDisabled, IResultFiling& filing);

private:
    struct SFiling
    {
        SCurrent before;
        quint64 nFiling = 0;
        CUnitVerdict verdict;
        bool bDrawDisabled = false;
    };
    void FileStep(const SFiling& filing, int nStep, IResultFiling& steps);

    // The tasks posted whose answer (or TaskFailed) is still to come, oldest
    // first, each with the run it was posted in. The worker runs the tasks
    // and hands their answers over in the order they were posted, one
    // answer per task, so the first entry of a task is the one its next
    // answer belongs to.
    struct SAnswerDue
    {
        QString task;
        quint64 nRun = 0;
    };

    HandleWork* const m_pHandleWork;
    QObject* const m_pPoster;
    quint64 m_nRunNumber = 0;
    CFrameIdentity m_frame;
    QList<SAnswerDue> m_answersDue;
    // The run's serial-number prompt while it is open.
    QInputDialog* m_pRunPrompt = nullptr;
    QString m_strSerialNumber;
    QMutex m_testMutex;
    std::atomic<bool> m_bSourcePresent{false};
    std::atomic<bool> m_bRefreshHeld{false};
    std::atomic<bool> m_bFilingHeld{false};
    quint64 m_nFiling = 0;
};
