#pragma once

#include "testrecord.h"

#include <QList>
#include <QString>

// The runs of an upload, one at a time. A run is under way from Begin() to
// End(); a run handed over meanwhile (a box of the run under way is open,
// and its loop delivers the next run) is kept, said in the run log, and
// taken in order once the run under way is through: boxes never stack, and
// nothing of a run is settled behind its box.
class CRunQueue
{
public:
    // strWaitLine: the run log's line for a run kept, %1 the log of the run
    // under way; the kept run's log follows it.
    explicit CRunQueue(const QString &strWaitLine);

    bool IsBusy() const { return !m_strRunning.isNull(); }
    // The log of the run under way (null: none).
    const QString &Running() const { return m_strRunning; }
    // The runs kept, in order.
    const QList<CTestRecord> &Kept() const { return m_kept; }

    // While a run is under way: keeps record, says so, true. Else false:
    // the caller runs it now.
    bool Keep(const CTestRecord &record);
    // Takes the next run kept (false: none).
    bool TakeNext(CTestRecord *pRecord);

    void Begin(const QString &strLog);
    void End();

private:
    const QString m_strWaitLine;
    QString m_strRunning;
    QList<CTestRecord> m_kept;
};
