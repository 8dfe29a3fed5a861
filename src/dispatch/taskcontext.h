#pragma once

#include "frameidentity.h"
#include "viewcontract.h"

#include <QDebug>
#include <QGenericArgument>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>

// A posted task as one row of the dispatcher's task table runs it on the
// worker thread: what the request carries, the argument of its row (the
// direction, the step, the edge, the save: the task's name is never read
// again to learn it), and the way back to the object that posted it.
//
// The answers go to the poster through the answer context (an object of the
// GUI thread): the worker never calls a view, it hands each answer over,
// queued, and the GUI thread checks there that the poster still exists.
class CTaskContext
{
public:
    CTaskContext(QObject* pAnswerContext, const QString& strTask, QObject* pPara, const QPointer<QObject>& guiPoster,
                 bool bRequestFlag, quint64 nStops, const QString& strText, const QVector<int>& vecValues,
                 const CFrameIdentity& taskFrame, int nRowArg, bool bRowArg)
        : task(strTask), mPara(pPara), poster(guiPoster), bFlag(bRequestFlag), nStopsAtStart(nStops),
          strArg(strText), values(vecValues), frame(taskFrame), nArg(nRowArg), bArg(bRowArg),
          m_pAnswerContext(pAnswerContext)
    {
    }

    const QString& task;
    QObject* mPara;                  // for the direct getters (worker thread)
    const QPointer<QObject>& poster; // checked on the GUI thread only
    bool bFlag;                      // the request's flag ("SetCheckLedError")
    quint64 nStopsAtStart;           // stops of the calibration work when the task (or its four-point run) was posted
    const QString& strArg;           // the text the task acts on
    const QVector<int>& values;      // the numbers the task acts on
    const CFrameIdentity& frame;     // the frame the task was posted for
    const int nArg;                  // the row's argument: a step, an edge, a direction, a choice
    const bool bArg;                 // the row's flag: on or off, write or read
    mutable bool bRefused = false;   // it found another frame and sent nothing

    // Worker thread: hands an answer to the poster over to the GUI thread,
    // where the poster is checked and called by name (viewcontract.h).
    template <typename... Args>
    void Answer(const ViewContract::SMethod& method, Args... args) const;
    // The poster's TaskFailed(task, nCode), with one run-log line.
    void Fail(int32_t nCode) const;
    // Worker thread: a getter of the poster, called on this thread.
    bool CallGetter(const ViewContract::SMethod& method, QGenericReturnArgument ret,
                    QGenericArgument arg0 = QGenericArgument(), QGenericArgument arg1 = QGenericArgument()) const;

private:
    using PosterCall = std::function<bool(QObject*, const QMetaMethod&)>;
    static void DeliverToPoster(const QPointer<QObject>& poster, const QString& task,
                                const ViewContract::SMethod& method, const PosterCall& call);

    QObject* m_pAnswerContext;
};

template <typename... Args>
void CTaskContext::Answer(const ViewContract::SMethod& method, Args... args) const
{
    if (!mPara) {
        qWarning().noquote() << "ProcessTask" << ":task = " + task << "has no view to call"
                             << ViewContract::Name(method);
        return;
    }
    const QPointer<QObject> guiPoster = poster;
    const QString strTask = task;
    const ViewContract::SMethod* pMethod = &method;
    QMetaObject::invokeMethod(
        m_pAnswerContext,
        [guiPoster, strTask, pMethod, args...]() mutable {
            DeliverToPoster(guiPoster, strTask, *pMethod, [&](QObject* pView, const QMetaMethod& slot) {
                return slot.invoke(pView, Qt::DirectConnection,
                                   QGenericArgument(QMetaType::typeName(qMetaTypeId<Args>()), &args)...);
            });
        },
        Qt::QueuedConnection);
}
