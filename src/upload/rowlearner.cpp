#include "rowlearner.h"

namespace {

// Why a statement of the database step failed, for the run log.
QString FailureText(const CDatabaseSession::SOutcome &outcome)
{
    return outcome.bOverran ? QStringLiteral("no answer")
           : outcome.strSqlState.isEmpty()
               ? outcome.error.text()
               : QStringLiteral("SQLSTATE %1, %2").arg(outcome.strSqlState, outcome.error.text());
}

} // namespace

CRowLearner::CRowLearner(CDatabaseSession &session, const QString &strTable)
    : m_session(session), m_strTable(strTable)
{
}

bool CRowLearner::KnownByTheAnswer(CDatabaseSession::CLateCommit::EAnswer answer,
                                   const CDatabaseSession::SOutcome &outcome, EKnown *pKnown, QString *pWhy)
{
    using EAnswer = CDatabaseSession::CLateCommit::EAnswer;
    if (answer == EAnswer::Committed) {
        *pWhy = QStringLiteral("its commit answered late");
        *pKnown = EKnown::Stored;
        return true;
    }
    if (answer == EAnswer::Refused) {
        *pWhy = QStringLiteral("SQLSTATE %1: %2").arg(outcome.strSqlState, outcome.error.text());
        *pKnown = EKnown::Refused;
        return true;
    }
    return false;
}

CRowLearner::EKnown CRowLearner::Learn(const QString &strLog, const QString &strHostMac, const CCommitWitness &witness,
                                       const std::shared_ptr<CDatabaseSession::CLateCommit> &late, int nWaitMs,
                                       bool bLookUp, QString *pWhy, bool *pUnanswered) const
{
    if (pUnanswered)
        *pUnanswered = false;
    EKnown known = EKnown::Unknown;
    CDatabaseSession::SOutcome answer;
    if (late && KnownByTheAnswer(late->Await(nWaitMs, &answer), answer, &known, pWhy))
        return known;
    if (!bLookUp) {
        *pWhy = QStringLiteral("its commit has not answered");
        return EKnown::Unknown;
    }
    if (witness.IsKnown())
        return KnownByTheServer(strLog, strHostMac, witness, late, pWhy, pUnanswered);
    // A server without a word on its transactions: an absent row is final
    // once the worker that sent the COMMIT has ended (after a restart, the
    // earlier run's process has). Taken before the look-up: a commit that
    // ends after this may have taken effect after the look-up too.
    const bool bFinal = !late || late->Ended();
    CDatabaseSession::SOutcome lookUp;
    const CDatabaseSession::ERow row =
        m_session.FindRow(m_strTable, strLog, strHostMac, &lookUp);
    if (late && KnownByTheAnswer(late->Await(0, &answer), answer, &known, pWhy))
        return known;
    switch (row) {
    case CDatabaseSession::ERow::Found:
        *pWhy = QStringLiteral("its row is on the server");
        return EKnown::Stored;
    case CDatabaseSession::ERow::Absent:
        if (bFinal) {
            *pWhy = QStringLiteral("no row of it is on the server");
            return EKnown::NotStored;
        }
        *pWhy = QStringLiteral("no row of it is on the server yet, and its commit may still take effect");
        return EKnown::Unknown;
    case CDatabaseSession::ERow::Unknown:
        break;
    }
    // The others would fail the same way.
    if (pUnanswered)
        *pUnanswered = true;
    *pWhy = QStringLiteral("its row cannot be looked up: %1").arg(FailureText(lookUp));
    return EKnown::Unknown;
}

CRowLearner::EKnown CRowLearner::KnownByTheServer(const QString &strLog, const QString &strHostMac,
                                                  const CCommitWitness &witness,
                                                  const std::shared_ptr<CDatabaseSession::CLateCommit> &late,
                                                  QString *pWhy, bool *pUnanswered) const
{
    using ETransaction = CDatabaseSession::ETransaction;
    using ERow = CDatabaseSession::ERow;
    const CDatabaseSession::SAsked asked =
        m_session.AskTransaction(witness, true, m_strTable, strLog, strHostMac);
    // The commit's own answer, should it have come meanwhile, comes first.
    CDatabaseSession::SOutcome answer;
    EKnown known = EKnown::Unknown;
    if (late && KnownByTheAnswer(late->Await(0, &answer), answer, &known, pWhy))
        return known;
    const bool bCommitted = asked.transaction == ETransaction::Committed;
    if (asked.row == ERow::Found) {
        *pWhy = bCommitted ? QStringLiteral("the server says its transaction is committed, and its row is on the "
                                            "server")
                           : QStringLiteral("its row is on the server");
        return EKnown::Stored;
    }
    const QString strRowFailure = FailureText(asked.rowOutcome);
    switch (asked.transaction) {
    case ETransaction::WaitsForStandby:
        // Committed on the server: its row shows once the wait for the
        // standby ends.
        *pWhy = QStringLiteral("the server says its transaction is committed");
        return EKnown::Stored;
    case ETransaction::Committed:
        // Its own session's word; the row, where it can be read, must agree.
        if (asked.row == ERow::Absent) {
            *pWhy = QStringLiteral("the server says its transaction is committed, yet no row of it is on the "
                                   "server");
            return EKnown::Unknown;
        }
        *pWhy = QStringLiteral("the server says its transaction is committed; its row cannot be looked up: %1")
                    .arg(strRowFailure);
        return EKnown::Stored;
    case ETransaction::Aborted:
        // It can never commit: nothing of it is stored.
        *pWhy = asked.row == ERow::Absent
                    ? QStringLiteral("no row of it is on the server")
                    : QStringLiteral("the server says its transaction is aborted; its row cannot be looked up: %1")
                          .arg(strRowFailure);
        return EKnown::NotStored;
    case ETransaction::Ended:
        // Its session is gone: its COMMIT can no longer land, the row alone
        // says what it did.
        if (asked.row == ERow::Absent) {
            *pWhy = QStringLiteral("no row of it is on the server");
            return EKnown::NotStored;
        }
        *pWhy = QStringLiteral("its session is gone from the server, and its row cannot be looked up: %1")
                    .arg(strRowFailure);
        break;
    case ETransaction::InProgress:
        *pWhy = asked.row == ERow::Absent
                    ? QStringLiteral("no row of it is on the server yet, and its transaction is still in progress "
                                     "on the server")
                    : QStringLiteral("its transaction is still in progress on the server, and its row cannot be "
                                     "looked up: %1")
                          .arg(strRowFailure);
        break;
    case ETransaction::Unknown:
        *pWhy = asked.row == ERow::Absent
                    ? QStringLiteral("no row of it is on the server yet, and the server cannot say what became of "
                                     "its transaction: %1")
                          .arg(FailureText(asked.outcome))
                    : QStringLiteral("the server cannot say what became of its transaction (%1), and its row "
                                     "cannot be looked up: %2")
                          .arg(FailureText(asked.outcome), strRowFailure);
        break;
    }
    // The others would fail the same way.
    if (pUnanswered)
        *pUnanswered = asked.outcome.bOverran || asked.row == ERow::Unknown;
    return EKnown::Unknown;
}
