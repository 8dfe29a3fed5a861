#pragma once

#include "taskrequest.h"

#include <QObject>
#include <QPointer>

class HandleWork;

// Relay that lives on the dispatcher's worker thread: a task posted to it is
// run there by HandleWork::ProcessTask.
class CTaskEvent : public QObject
{
    Q_OBJECT

public:
    explicit CTaskEvent(HandleWork* pHandleWork);

public slots:
    // The request names the task, the frame and the data it acts on and the
    // object it works for (for the getters the task calls on this thread);
    // poster is that object as taken on the GUI thread at posting, which
    // only the GUI thread checks. nStopsAtPost: the stops of the calibration
    // work counted at posting.
    void ProcessTask(CTaskRequest request, QPointer<QObject> poster, quint64 nStopsAtPost);

private:
    HandleWork* m_pHandleWork;
};
