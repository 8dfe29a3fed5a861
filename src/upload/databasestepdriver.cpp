/*
 * Run loops over two passes and picks between them with m_bInDoubt. Store walks kSequence until a
 * step ends it. Once the commit comes back InDoubt, every later turn runs Settle, which only
 * learns that commit's fate. Either pass can return Ask, and AskRetry then picks its question by
 * the same flag. Cancel reads the flag to decide whether Recall is run.
 */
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
    for (;;) {
        // m_bInDoubt outlives each turn, so after Store returns Again for a commit in doubt the
        // next turn calls Settle, until Settle finds the commit not stored.
        switch (m_bInDoubt ? Settle() : Store()) {
        case ENext::Again:
            continue;
        case ENext::Ask:
            if (AskRetry())
                continue;
            return Cancel();
        case ENext::Stored:
            return EEnd::Stored;
        case ENext::Refused:
            return EEnd::Refused;
        }
    }
}

CDatabaseStepDriver::ENext CDatabaseStepDriver::Store()
{
    // nStep advances only on Done, and Reconnect rewinds it to 0 so Begin runs on the new
    // connection. For example, a loss at Insert (index 3) restarts at Open.
    for (size_t nStep = 0; nStep < std::size(kSequence);) {
        const CDatabaseSteps::SResult result = m_steps.Run(kSequence[nStep], !m_bReconnected);
        switch (result.outcome) {
        case EOutcome::Done:
            ++nStep;
            break;
        case EOutcome::Reconnect:
            qWarning() << "Database connection lost, connecting again:" << result.strWhy;
            m_bReconnected = true;
            m_steps.Close();
            nStep = 0;
            break;
        case EOutcome::Refused:
            return ENext::Refused;
        case EOutcome::Unusable:
            return ENext::Ask;
        case EOutcome::InDoubt:
            // The commit: what became of it is learnt at once.
            m_bInDoubt = true;
            // Clearing m_bRetried ties it to this commit: a Retry answered before the commit was
            // sent must not make Settle insert again without asking.
            m_bRetried = false;
            return ENext::Again;
        }
    }
    return ENext::Stored;
}

CDatabaseStepDriver::ENext CDatabaseStepDriver::Settle()
{
    const CDatabaseSteps::SResult result = m_steps.Run(EStep::Settle, !m_bReconnected);
    switch (result.outcome) {
    case EOutcome::Done:
        qInfo().noquote() << QStringLiteral("Database commit settled, the run is stored (%1):").arg(result.strWhy)
                          << m_strLog;
        return ENext::Stored;
    case EOutcome::Refused:
        return ENext::Refused;
    case EOutcome::Unusable:
        // With the flag cleared, the next turn of Run goes back to Store, from Open.
        m_bInDoubt = false;
        qWarning().noquote() << QStringLiteral("Database commit settled, the run is not stored (%1)%2")
                                    .arg(result.strWhy, m_bRetried ? QStringLiteral("; it is inserted again:")
                                                                   : QStringLiteral("; the database cannot be used "
                                                                                    "now:"))
                             << m_strLog;
        // The operator's Retry since the commit answered this already.
        return m_bRetried ? ENext::Again : ENext::Ask;
    // Reconnect and InDoubt both leave the commit unknown. Falling through gives Ask, and AskRetry
    // then asks the in-doubt question.
    case EOutcome::Reconnect:
    case EOutcome::InDoubt:
        break;
    }
    qWarning().noquote() << QStringLiteral("Database commit outcome unknown, the run may be stored (%1):")
                                .arg(result.strWhy)
                         << m_strLog;
    return ENext::Ask;
}

bool CDatabaseStepDriver::AskRetry()
{
    if (!m_question.AskRetry(m_bInDoubt ? m_questions.strInDoubt : m_questions.strUnusable))
        return false;
    m_bRetried = true;
    // Retry always connects again: a handle that still answers "select 1"
    // may hold a session that only a new connection mends.
    m_steps.Close();
    return true;
}

CDatabaseStepDriver::EEnd CDatabaseStepDriver::Cancel()
{
    // Recall is run with false as its second argument. Done means stored and InDoubt means
    // unknown; any other outcome, or a cancel with no commit in doubt, ends as NotStored.
    if (m_bInDoubt) {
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
