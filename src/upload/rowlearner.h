#pragma once

#include "databasesession.h"

#include <QString>

#include <memory>

// What is known of a run's row whose commit gave no outcome. The commit's
// own late answer comes first. Else, where the server gave a witness, its
// word on the transaction counts while the run's own session is on the
// server (a crash frees the id for the next transaction): "committed" is
// taken (its row, if it can be read, must agree), and a transaction still in
// progress has that session ended; once the session is gone, the COMMIT can
// no longer land and the row alone is final. On a server without such a
// word, an absent row is final once the worker that sent the COMMIT has
// ended.
class CRowLearner
{
public:
    enum class EKnown { Stored, NotStored, Refused, Unknown };

    // Asks on session, about rows of strTable.
    CRowLearner(CDatabaseSession &session, const QString &strTable);

    // Asks the late commit (waiting at most nWaitMs), then, with bLookUp,
    // asks the server what became of the witness's transaction (ending its
    // session when its COMMIT has not been taken up) and looks for the row
    // (Test_LogUrl strLog, Test_HostMac strHostMac). pWhy says how it is
    // known, or why not; pUnanswered, whether the server did not answer
    // (the other look-ups would fail the same way).
    EKnown Learn(const QString &strLog, const QString &strHostMac, const CCommitWitness &witness,
                 const std::shared_ptr<CDatabaseSession::CLateCommit> &late, int nWaitMs, bool bLookUp,
                 QString *pWhy, bool *pUnanswered = nullptr) const;

private:
    // The question of Learn() to a server that gave a witness: its word on
    // the transaction while the run's own session is there, else the row.
    EKnown KnownByTheServer(const QString &strLog, const QString &strHostMac, const CCommitWitness &witness,
                            const std::shared_ptr<CDatabaseSession::CLateCommit> &late, QString *pWhy,
                            bool *pUnanswered) const;
    // What the commit's own late answer says (false: nothing yet, or lost).
    static bool KnownByTheAnswer(CDatabaseSession::CLateCommit::EAnswer answer,
                                 const CDatabaseSession::SOutcome &outcome, EKnown *pKnown, QString *pWhy);

    CDatabaseSession &m_session;
    const QString m_strTable;
};
