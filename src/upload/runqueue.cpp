/*
 * Holds the log of the run under way and the records kept meanwhile, first in, first out. A null
 * name means no run is under way.
 */
#include "runqueue.h"

#include <QtDebug>

CRunQueue::CRunQueue(const QString &strWaitLine) : m_strWaitLine(strWaitLine) {}

bool CRunQueue::Keep(const CTestRecord &record)
{
    if (!IsBusy())
        return false;
    qInfo().noquote() << m_strWaitLine.arg(m_strRunning) << record.GetLogUrl();
    m_kept.append(record);
    return true;
}

bool CRunQueue::TakeNext(CTestRecord *pRecord)
{
    if (m_kept.isEmpty())
        return false;
    *pRecord = m_kept.takeFirst();
    return true;
}

// A null strLog becomes an empty, non-null string, so IsBusy() still turns true.
void CRunQueue::Begin(const QString &strLog)
{
    // A run without a log is under way all the same.
    m_strRunning = strLog.isNull() ? QStringLiteral("") : strLog;
}

void CRunQueue::End()
{
    m_strRunning = QString();
}
