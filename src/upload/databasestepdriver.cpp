#include "databasestepdriver.h"

#include "pendinglogs.h"
#include "retryquestion.h"

#include <QtDebug>

#include <iterator>

namespace {

using EStep = CDatabaseSteps::EStep;
using EOutcome = CDatabaseSteps::EOutcome;

// The steps that store the row, in order.
constexpr EStep kSequence[] = {EStep::Open,   EStep::Begin,          EStep::NoteTransaction,
                               EStep::Insert, EStep::DeferredChecks, EStep::Commit};

} // namespace

CDatabaseStepDriver::CDatabaseStepDriver(CDatabaseSteps &steps, CRetryQuestion &question,
                                         const SQuestions &questions, const QString &strLog)
    : m_steps(steps), m_question(question), m_questions(questions), m_strLog(strLog)
{
}

CDatabaseStepDriver::EEnd CDatabaseStepDriver::Run()
{
    size_t nStep = 0;
    // The connection was made again after it was lost (once per run).
    bool bReconnected = false;
    // The commit sent last gave no outcome, and none is known yet.
    bool bInDoubt = false;
    // The operator answered Retry since that commit was sent.
    bool bRetried = false;
    for (;;) {
        const CDatabaseSteps::SResult result = m_steps.Run(bInDoubt ? EStep::Settle : kSequence[nStep], !bReconnected);
        switch (result.outcome) {
        case EOutcome::Done:
            if (bInDoubt) {
                qInfo().noquote() << QStringLiteral("Database commit settled, the run is stored (%1):").arg(result.strWhy)
                                  << m_strLog;
                return EEnd::Stored;
            }
            if (++nStep < std::size(kSequence))
                continue;
            return EEnd::Stored;
        case EOutcome::Reconnect:
            qWarning() << "Database connection lost, connecting again:" << result.strWhy;
            bReconnected = true;
            m_steps.Close();
            nStep = 0;
            continue;
        case EOutcome::Refused:
            return EEnd::Refused;
        case EOutcome::InDoubt:
            if (!bInDoubt) {
                // The commit: what became of it is learnt at once.
                bInDoubt = true;
                bRetried = false;
                continue;
            }
            qWarning().noquote()
                << QStringLiteral("Database commit outcome unknown, the run may be stored (%1):").arg(result.strWhy)
                << m_strLog;
            break;
        case EOutcome::Unusable:
            if (bInDoubt) {
                bInDoubt = false;
                qWarning().noquote() << QStringLiteral("Database commit settled, the run is not stored (%1)%2")
                                            .arg(result.strWhy, bRetried ? QStringLiteral("; it is inserted again:")
                                                                         : QStringLiteral("; the database cannot be "
                                                                                          "used now:"))
                                     << m_strLog;
                // The operator's Retry answered this already.
                nStep = 0;
                if (bRetried)
                    continue;
            }
            break;
        }
        if (!m_question.AskRetry(bInDoubt ? m_questions.strInDoubt : m_questions.strUnusable))
            return Cancel(bInDoubt);
        bRetried = true;
        // Retry always connects again: a handle that still answers "select
        // 1" may hold a session that only a new connection mends.
        m_steps.Close();
        nStep = 0;
    }
}

CDatabaseStepDriver::EEnd CDatabaseStepDriver::Cancel(bool bInDoubt)
{
    if (bInDoubt) {
        const CDatabaseSteps::SResult known = m_steps.Run(EStep::Recall, false);
        if (known.outcome == EOutcome::Done) {
            qWarning().noquote()
                << QStringLiteral("Database step cancelled, yet the run is stored (%1); its log is uploaded:")
                       .arg(known.strWhy)
                << m_strLog;
            return EEnd::Stored;
        }
        if (known.outcome == EOutcome::InDoubt) {
            qWarning().noquote() << QStringLiteral("Database step cancelled; whether the run is stored is unknown, "
                                                   "its log stays listed in %1 and is settled at the next upload:")
                                        .arg(QLatin1String(CPendingLogs::kFileName))
                                 << m_strLog;
            return EEnd::Unknown;
        }
    }
    qWarning() << "Database step cancelled, the run is not stored and its log not uploaded:" << m_strLog;
    return EEnd::NotStored;
}
