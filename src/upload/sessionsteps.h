#pragma once

#include "databasesession.h"
#include "databasesteps.h"
#include "rowlearner.h"

#include <QHash>
#include <QString>

#include <memory>

class CPendingLogs;
class CTestRecord;

// The database steps of one run on the station's session (each statement
// bounded, CDatabaseSession): its row of strTable in a transaction, and
// what became of a commit that gave no outcome (CRowLearner).
//
// The run is listed as "row unknown" in the pending logs before its insert
// is sent; a commit without an answer is never called rolled back: it is
// kept, by the run's log, in the late commits that the settling of the
// pending logs asks too, until its outcome is learnt. A failed statement
// inside the transaction rolls it back.
class CSessionSteps : public CDatabaseSteps
{
public:
    using LateCommits = QHash<QString, std::shared_ptr<CDatabaseSession::CLateCommit>>;

    // For record, whose log the run log names; all are used while the
    // steps live.
    CSessionSteps(CDatabaseSession &session, CPendingLogs &pending, LateCommits &lateCommits,
                  const CTestRecord &record, const QString &strTable);

    SResult Run(EStep step, bool bMayReconnect) override;
    void Close() override;

private:
    SResult Open();
    SResult Begin(bool bMayReconnect);
    SResult NoteTransaction(bool bMayReconnect);
    SResult Insert(bool bMayReconnect);
    SResult RunDeferredChecks();
    SResult Commit();
    SResult Settle();
    SResult Recall();

    // A statement that ran out of its bound: rolled back, said, Unusable
    // (a lock held elsewhere, a server that no longer answers).
    SResult Expired(const char *szWhat, const CDatabaseSession::SOutcome &outcome);
    // Said, Refused; the caller has rolled the transaction back.
    SResult Refused(const char *szWhat, const QString &strError) const;
    // Whether a failure may be answered by a new connection: it may, and
    // the connection no longer reaches its server (one that broke after it
    // was opened still says open; its first failure shows it).
    bool Lost(bool bMayReconnect);

    CDatabaseSession &m_session;
    CPendingLogs &m_pending;
    LateCommits &m_lateCommits;
    const CTestRecord &m_record;
    const QString m_strTable;
    const QString m_strLog;
    const QString m_strMac;
    const CRowLearner m_learner;
    // The commit sent last, while its outcome is in doubt.
    std::shared_ptr<CDatabaseSession::CLateCommit> m_late;
};
