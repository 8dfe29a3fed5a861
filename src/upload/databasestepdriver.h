#pragma once

#include "databasesteps.h"

#include <QString>

class CRetryQuestion;

// Stores one run's row by running the database steps in order (Open, Begin,
// NoteTransaction, Insert, DeferredChecks, Commit) and applies one policy to
// what each gives:
//
//   Done       the next step; after Commit the run is stored.
//   Reconnect  the connection is closed and the steps run again from Open;
//              once per run: after that a lost connection counts as the
//              step's own failure.
//   Refused    the run is not stored; nothing is tried again.
//   Unusable   the operator is asked (the "unusable" question): Retry
//              closes the connection and runs the steps again from Open,
//              Cancel leaves the run not stored.
//   InDoubt    the commit's outcome is learnt at once (Settle): stored,
//              refused, or not stored (inserted again at once if the
//              operator answered Retry since that commit, else asked as
//              Unusable); while it stays unknown the operator is asked the
//              "in doubt" question: Retry closes the connection and learns
//              it again (nothing is inserted while it may be stored), Cancel
//              takes what is known without asking the server (Recall):
//              stored, still unknown, or not stored.
//
// Every line of the run log that says what became of the run names its log,
// and the last one is true.
class CDatabaseStepDriver
{
public:
    // What became of the run.
    enum class EEnd {
        Stored,
        Refused,   // by the server
        NotStored, // cancelled
        Unknown    // cancelled while its commit is in doubt
    };

    // The texts of the two questions.
    struct SQuestions
    {
        QString strUnusable;
        QString strInDoubt;
    };

    // For the run whose log is strLog.
    CDatabaseStepDriver(CDatabaseSteps &steps, CRetryQuestion &question, const SQuestions &questions,
                        const QString &strLog);

    // Runs the steps until the run is stored or refused, or the operator
    // cancels. Once per driver.
    EEnd Run();

private:
    // What follows a part of the run.
    enum class ENext { Again, Ask, Stored, Refused };

    // Runs the steps in order, from Open.
    ENext Store();
    // Learns what became of the commit in doubt.
    ENext Settle();
    // Asks the question due (in doubt, or unusable); Retry: true, the
    // connection closed.
    bool AskRetry();
    // What Cancel leaves: of a commit in doubt, its outcome as known now.
    EEnd Cancel();

    CDatabaseSteps &m_steps;
    CRetryQuestion &m_question;
    const SQuestions m_questions;
    const QString m_strLog;
    // The connection was made again after it was lost (once per run).
    bool m_bReconnected = false;
    // The commit sent last gave no outcome, and none is known yet.
    bool m_bInDoubt = false;
    // The operator answered Retry since that commit was sent.
    bool m_bRetried = false;
};
