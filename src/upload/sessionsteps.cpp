/*
 * Carries out one run's database work as separate steps that a driver calls through Run. Each step
 * returns an outcome for the driver to act on: empty for success, or Reconnect, Unusable, Refused,
 * InDoubt or Done. All steps share one session, and a failure inside the transaction rolls it back
 * before the outcome is returned. A commit that gets no verdict keeps its late-commit handle in
 * m_late and in the shared table under the run's log. Settle and Recall then ask the row learner
 * what became of that commit, so they need m_late to be set.
 */
#include "sessionsteps.h"

#include "pendinglogs.h"
#include "sqldatabase.h"
#include "testrecord.h"

#include <QSqlDatabase>
#include <QtDebug>

#include <algorithm>

CSessionSteps::CSessionSteps(CDatabaseSession &session, CPendingLogs &pending, LateCommits &lateCommits,
                             const CTestRecord &record, const QString &strTable)
    : m_session(session),
      m_pending(pending),
      m_lateCommits(lateCommits),
      m_record(record),
      m_strTable(strTable),
      m_strLog(record.GetLogUrl()),
      m_strMac(record.GetHostMac()),
      m_learner(session, strTable)
{
}

CDatabaseSteps::SResult CSessionSteps::Run(EStep step, bool bMayReconnect)
{
    switch (step) {
    case EStep::Open:
        return Open();
    case EStep::Begin:
        return Begin(bMayReconnect);
    case EStep::NoteTransaction:
        return NoteTransaction(bMayReconnect);
    case EStep::Insert:
        return Insert(bMayReconnect);
    case EStep::DeferredChecks:
        return RunDeferredChecks();
    case EStep::Commit:
        return Commit();
    case EStep::Settle:
        return Settle();
    case EStep::Recall:
        return Recall();
    }
    // Reached only for a step value outside the cases above; it gives Unusable with no text.
    return {EOutcome::Unusable, QString()};
}

void CSessionSteps::Close()
{
    m_session.Close();
}

CDatabaseSteps::SResult CSessionSteps::Open()
{
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    // A QPSQL session takes its bound when it is opened.
    if (CSqlDatabase::BoundSession(db)) {
        // Closing both the session and the default connection (fetched above without opening it)
        // makes the Open below start a new session, so that session takes its bound.
        m_session.Close();
        db.close();
    }
    const CDatabaseSession::SOutcome open = m_session.Open();
    // An open that overran goes through Expired, which also rolls back; any other failure only
    // logs and gives Unusable.
    if (open.bOverran)
        return Expired("open", open);
    if (!open.bOk) {
        qWarning() << "Database not usable:" << open.error.text();
        return {EOutcome::Unusable, QString()};
    }
    return {};
}

CDatabaseSteps::SResult CSessionSteps::Begin(bool bMayReconnect)
{
    const CDatabaseSession::SOutcome begin = m_session.Begin();
    if (begin.bOk)
        return {};
    if (begin.Expired())
        return Expired("transaction start", begin);
    // Reconnect is chosen only when the caller allows it and the connection no longer reaches its
    // server; otherwise the failure is final for this run.
    if (Lost(bMayReconnect))
        return {EOutcome::Reconnect, begin.error.text()};
    qWarning() << "Database not usable:" << begin.error.text();
    return {EOutcome::Unusable, QString()};
}

CDatabaseSteps::SResult CSessionSteps::NoteTransaction(bool bMayReconnect)
{
    // What lets the server be asked about the transaction later, even after
    // a kill: read before anything of the run is sent.
    const CDatabaseSession::SOutcome note = m_session.NoteTransaction();
    if (note.bOk)
        return {};
    if (note.Expired())
        return Expired("transaction id read", note);
    // The transaction is rolled back before choosing between Reconnect and Unusable, so both paths
    // leave nothing open.
    m_session.Rollback();
    if (Lost(bMayReconnect))
        return {EOutcome::Reconnect, note.error.text()};
    qWarning() << "Database not usable, its transaction id cannot be read:" << note.error.text();
    return {EOutcome::Unusable, QString()};
}

CDatabaseSteps::SResult CSessionSteps::Insert(bool bMayReconnect)
{
    // From here on a kill may leave a row the station does not know of.
    m_pending.AddRowUnknown(m_strLog, m_strMac, m_session.Witness());
    // The entry is added before the insert whatever its result; the caller removes it again when
    // the run ends refused or not stored.
    const CDatabaseSession::SOutcome insert = m_session.Insert(m_record, m_strTable);
    if (insert.bOk)
        return {};
    if (insert.Expired())
        return Expired("insert", insert);
    // When the connection still reaches its server, the failure is the server's refusal of the
    // row, so Refused is returned rather than Unusable.
    m_session.Rollback();
    if (Lost(bMayReconnect))
        return {EOutcome::Reconnect, insert.error.text()};
    return Refused("insert refused,", insert.error.text());
}

CDatabaseSteps::SResult CSessionSteps::RunDeferredChecks()
{
    // The ODBC commit takes no bound of its own: the checks a server defers
    // to it go first, bounded.
    const CDatabaseSession::SOutcome checks = m_session.RunDeferredChecks();
    if (checks.bOk)
        return {};
    if (checks.Expired())
        return Expired("deferred checks", checks);
    m_session.Rollback();
    // No reconnect is tried here: a deferred check that fails is always Refused.
    return Refused("deferred checks failed,", checks.error.text());
}

CDatabaseSteps::SResult CSessionSteps::Commit()
{
    const CDatabaseSession::SOutcome commit = m_session.Commit();
    if (commit.bOk) {
        // Also the run log's last word on a run an earlier line called not
        // stored, or not usable.
        qInfo() << "Database commit done, the run is stored:" << m_strLog;
        return {};
    }
    // A handle comes back only for a commit that was sent without a verdict; the shared table
    // keeps it so that later settling of the pending logs can ask about the same commit.
    m_late = m_session.LateCommit();
    if (m_late) {
        // Sent, and no verdict of the server: never called rolled back.
        m_lateCommits.insert(m_strLog, m_late);
        qWarning().noquote()
            << (commit.bOverran
                    ? QStringLiteral("Database commit did not end within %1 ms (no answer);").arg(commit.nElapsedMs)
                    : QStringLiteral("Database commit lost its connection (%1);")
                          .arg(commit.strSqlState.isEmpty() ? QStringLiteral("SQLSTATE none")
                                                            : QStringLiteral("SQLSTATE ") + commit.strSqlState))
            << "whether the run is stored is not known yet, its row is looked for:" << m_strLog << ":"
            << commit.error.text();
        return {EOutcome::InDoubt, QString()};
    }
    // A commit the server answered with a failure is rolled back and Refused; one that expired
    // without a late handle goes through Expired and gives Unusable.
    if (!commit.Expired()) {
        m_session.Rollback();
        return Refused("commit failed,", commit.error.text());
    }
    return Expired("commit", commit);
}

CDatabaseSteps::SResult CSessionSteps::Settle()
{
    QString strWhy;
    // The wait is the smaller of the statement bound and 1000 ms: a bound of 5000 gives 1000, a
    // bound of 300 gives 300.
    switch (m_learner.Learn(m_strLog, m_strMac, m_late->Witness(), m_late,
                            std::min(CSqlDatabase::StatementBoundMs(), 1000), true, &strWhy)) {
    case CRowLearner::EKnown::Stored:
        return {EOutcome::Done, strWhy};
    case CRowLearner::EKnown::Refused:
        return Refused("commit failed,", strWhy);
    case CRowLearner::EKnown::NotStored:
        // Known not stored: the late handle is dropped from both places, so nothing asks about
        // this commit again.
        m_late.reset();
        m_lateCommits.remove(m_strLog);
        return {EOutcome::Unusable, strWhy};
    case CRowLearner::EKnown::Unknown:
        break;
    }
    return {EOutcome::InDoubt, strWhy};
}

CDatabaseSteps::SResult CSessionSteps::Recall()
{
    QString strWhy;
    // No wait and no look-up. Refused and NotStored both give Unusable here, and unlike Settle the
    // late handle stays in m_late and in the table.
    switch (m_learner.Learn(m_strLog, m_strMac, m_late->Witness(), m_late, 0, false, &strWhy)) {
    case CRowLearner::EKnown::Stored:
        return {EOutcome::Done, strWhy};
    case CRowLearner::EKnown::Unknown:
        return {EOutcome::InDoubt, strWhy};
    case CRowLearner::EKnown::Refused:
    case CRowLearner::EKnown::NotStored:
        break;
    }
    return {EOutcome::Unusable, strWhy};
}

CDatabaseSteps::SResult CSessionSteps::Expired(const char *szWhat, const CDatabaseSession::SOutcome &outcome)
{
    m_session.Rollback();
    qWarning().noquote() << QStringLiteral("Database %1 did not end within %2 ms (%3), rolled back; the "
                                           "database cannot be used now:")
                                .arg(QLatin1String(szWhat))
                                .arg(outcome.bOverran ? outcome.nElapsedMs : CSqlDatabase::StatementBoundMs())
                                .arg(outcome.bOverran ? QStringLiteral("no answer")
                                     : outcome.strSqlState.isEmpty()
                                         ? QStringLiteral("SQLSTATE none")
                                         : QStringLiteral("SQLSTATE ") + outcome.strSqlState)
                         << m_strLog << ":" << outcome.error.text();
    return {EOutcome::Unusable, QString()};
}

CDatabaseSteps::SResult CSessionSteps::Refused(const char *szWhat, const QString &strError) const
{
    qWarning() << "Database" << szWhat << "the run is not stored and its log not uploaded:" << m_strLog << ":"
               << strError;
    // The reason goes only to the run log; the returned text is empty.
    return {EOutcome::Refused, QString()};
}

bool CSessionSteps::Lost(bool bMayReconnect)
{
    // When reconnecting is not allowed, Reaches is never called, so the server is not probed.
    return bMayReconnect && !m_session.Reaches();
}
