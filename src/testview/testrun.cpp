#include "testrun.h"

#include "handlework.h"
#include "iresultfiling.h"
#include "veloratestview_p.h"

#include <QDebug>
#include <QInputDialog>

using VeloraTestViewPrivate::OnNextTurn;
using VeloraTestViewPrivate::Settings;

CTestRun::CTestRun(HandleWork* pHandleWork, QObject* pPoster) : m_pHandleWork(pHandleWork), m_pPoster(pPoster)
{
}

CTestRun::SCurrent CTestRun::Current() const
{
    SCurrent current;
    current.nRun = m_nRunNumber;
    if (m_pHandleWork)
        current.frame = m_pHandleWork->CurrentFrame();
    return current;
}

bool CTestRun::StillCurrent(const SCurrent& before, const char* szWho, const char* szLoop) const
{
    const QString what = QStringLiteral("what the %1 was for is dropped").arg(QLatin1String(szLoop));
    // The frame half: the dispatcher's one check (and its one line).
    if (m_pHandleWork && !m_pHandleWork->IsStillTheFrame(before.frame, QLatin1String(szWho), what))
        return false;
    // The run half: a teardown or another start since.
    if (before.nRun == m_nRunNumber)
        return true;
    qInfo().noquote() << szWho
                      << QStringLiteral(": the run changed during the %1, %2").arg(QLatin1String(szLoop), what);
    return false;
}

void CTestRun::End()
{
    CountOn();
    if (!m_pRunPrompt || !m_pRunPrompt->isVisible())
        return;
    qInfo().noquote() << "ScanSerialNumber : the run of the serial number prompt ended, the prompt is closed";
    m_pRunPrompt->reject();
}

bool CTestRun::AskSerialNumber()
{
    if (!Settings()->GetBool(QStringLiteral("SupportSNCheck"), true))
        return true;
    // Cancelled: the empty text. A run that began meanwhile asked for its
    // own number: this answer is not its.
    // The prompt is the run's: the end of the run closes it (End),
    // so a prompt of a run that ended never stays under the next one's.
    const SCurrent before = Current();
    QInputDialog prompt(nullptr);
    prompt.setWindowTitle(tr("Scan serial number..."));
    prompt.setLabelText(tr("Please scan or input product serial number."));
    prompt.setTextEchoMode(QLineEdit::Normal);
    prompt.setTextValue(QString());
    QInputDialog* const pOuterPrompt = m_pRunPrompt;
    m_pRunPrompt = &prompt;
    const bool bAccepted = prompt.exec() == QDialog::Accepted;
    m_pRunPrompt = pOuterPrompt;
    const QString answer = bAccepted ? prompt.textValue() : QString();
    if (!StillCurrent(before, "ScanSerialNumber", "serial number prompt"))
        return false;
    m_strSerialNumber = answer;
    return true;
}

CFrameIdentity CTestRun::ShownFrame() const
{
    if (m_frame.IsKnown())
        return m_frame;
    return m_pHandleWork ? m_pHandleWork->CurrentFrame() : CFrameIdentity();
}

bool CTestRun::Post(const QString& task, Qt::ConnectionType type)
{
    return m_pHandleWork && m_pHandleWork->PostTask(CTaskRequest(task).For(m_frame).From(m_pPoster), type);
}

bool CTestRun::PostForAnswer(const QString& task)
{
    if (!Post(task))
        return false;
    // No answer is delivered before this returns: answers come through the
    // event loop.
    m_answersDue.append(SAnswerDue{task, m_nRunNumber});
    return true;
}

bool CTestRun::IsAnswerOfOpenRun(const char* szAnswer, const QStringList& tasks)
{
    for (auto it = m_answersDue.begin(); it != m_answersDue.end(); ++it) {
        if (!tasks.contains(it->task))
            continue;
        const SAnswerDue due = *it;
        m_answersDue.erase(it);
        if (due.nRun == m_nRunNumber)
            return true;
        qInfo().noquote() << szAnswer
                          << QStringLiteral(": the answer to %1 belongs to a run that is no longer open, it is dropped")
                                 .arg(due.task);
        return false;
    }
    return true;
}

bool CTestRun::IsOpen()
{
    // Only the GUI thread takes the test mutex: a lock taken here was free.
    if (!m_testMutex.tryLock())
        return true;
    m_testMutex.unlock();
    return false;
}

void CTestRun::Release()
{
    m_testMutex.tryLock();
    m_testMutex.unlock();
}

bool CTestRun::IsLiveRunOpen()
{
    if (!m_pHandleWork || !m_pHandleWork->CurrentFrame().IsLive())
        return false;
    return IsOpen();
}

void CTestRun::HoldRefreshForThisTurn()
{
    // Released by the next turn of whichever event loop runs.
    if (!m_bRefreshHeld.exchange(true))
        QMetaObject::invokeMethod(m_pPoster, [this] { m_bRefreshHeld = false; }, Qt::QueuedConnection);
}

bool CTestRun::MayRefreshReadFrame() const
{
    return m_bSourcePresent.load() && m_pHandleWork && !m_bRefreshHeld.load() && !m_bFilingHeld.load();
}

void CTestRun::FileResult(const CUnitVerdict& verdict, bool bDrawDisabled, IResultFiling& filing)
{
    SFiling next;
    next.before = Current();
    next.nFiling = ++m_nFiling;
    next.verdict = verdict;
    next.bDrawDisabled = bDrawDisabled;
    m_bFilingHeld = true;
    OnNextTurn(m_pPoster, [this, next, &filing] { FileStep(next, 0, filing); });
}

void CTestRun::FileStep(const SFiling& filing, int nStep, IResultFiling& steps)
{
    if (filing.nFiling != m_nFiling)
        return; // a later final result is filed in its place
    if (!StillCurrent(filing.before, "ShowTestResult", "filing of the result")) {
        EndFiling();
        return;
    }
    if (nStep == 0) {
        steps.RefreshPages();
        OnNextTurn(m_pPoster, [this, filing, &steps] { FileStep(filing, 1, steps); });
        return;
    }
    const QString path = steps.SaveLog(filing.verdict);
    // The upload may ask the operator in a box of its own, whose event loop
    // can end this run and start the next one: then nothing of the end
    // belongs to the run that is open now.
    EndFiling();
    const SCurrent before = Current();
    steps.UploadRecord(path, filing.verdict);
    if (!StillCurrent(before, "ShowTestResult", "upload"))
        return;
    steps.EndResult(filing.bDrawDisabled);
}
