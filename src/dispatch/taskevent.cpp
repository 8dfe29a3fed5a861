/*
 * Passes each task posted to this object on, with its arguments unchanged, to the HandleWork given
 * at construction.
 */
#include "taskevent.h"

#include "handlework.h"

// Made without a parent, since Qt cannot move a QObject that has one to another thread.
CTaskEvent::CTaskEvent(HandleWork* pHandleWork)
    : QObject(nullptr), m_pHandleWork(pHandleWork)
{
}

void CTaskEvent::ProcessTask(CTaskRequest request, QPointer<QObject> poster, quint64 nStopsAtPost)
{
    m_pHandleWork->ProcessTask(request, poster, nStopsAtPost);
}
