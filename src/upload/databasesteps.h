#pragma once

#include <QString>

// The steps that store one run's row, as CDatabaseStepDriver runs them. Each
// step gives one outcome and says in the run log what it met (a statement
// out of its bound, a refusal, a commit without an answer); what follows
// from the outcome is the driver's. The station's steps work on its database
// session (CSessionSteps).
class CDatabaseSteps
{
public:
    enum class EStep {
        Open,            // the connection, unless it is open
        Begin,           // the transaction
        NoteTransaction, // what lets the server be asked about it later
        Insert,          // the run's row (the run is listed first)
        DeferredChecks,  // the checks a server defers to the commit, bounded
        Commit,
        // Of a commit in doubt, after Commit gave InDoubt:
        Settle, // what became of it, the server asked
        Recall  // what is known of it now, nothing asked
    };

    enum class EOutcome {
        // The step did its part; of Commit, Settle and Recall: the run is
        // stored.
        Done,
        // Nothing of the run is stored (rolled back, or the server says so)
        // and the database cannot be used now: a statement ran out of its
        // bound, or the connection does not open or takes no transaction.
        Unusable,
        // The server refused the run (rolled back): it is not stored, and
        // trying again would be refused the same way.
        Refused,
        // The connection was lost before the run was stored, and the step
        // was told it may be connected again: a new connection may mend it.
        Reconnect,
        // The commit was sent and gave no outcome: the run may be stored.
        InDoubt
    };

    struct SResult
    {
        EOutcome outcome = EOutcome::Done;
        // Reconnect: the error that showed the connection lost; Settle and
        // Recall: how the outcome is known, or why it is not.
        QString strWhy;
    };

    virtual ~CDatabaseSteps() = default;

    // Runs step. bMayReconnect: a failure that comes from a lost connection
    // is given as Reconnect (else as the step's own failure).
    virtual SResult Run(EStep step, bool bMayReconnect) = 0;
    // Closes the connection: the next Open opens a new one.
    virtual void Close() = 0;
};
