/*
 * Reports task failures and carries answers to the view. Answer queues DeliverToPoster on the
 * answer context, which checks the guarded poster, finds the slot by its contract signature and
 * invokes it there. CallGetter instead calls the view through mPara on the worker thread.
 */
#include "taskcontext.h"

#include <QDebug>

void CTaskContext::Fail(int32_t nCode) const
{
    // The code is logged as unsigned hex, so -1 shows as ffffffff.
    qInfo().noquote() << "ProcessTask" << ":task = " + task
                      << QStringLiteral("failed, nRet = 0x%1").arg(uint32_t(nCode), 0, 16);
    Answer(ViewContract::kTaskFailed, task, nCode);
}

void CTaskContext::DeliverToPoster(const QPointer<QObject>& poster, const QString& task,
                                   const ViewContract::SMethod& method, const PosterCall& call)
{
    // The QPointer is null once the view is destroyed between posting and delivery, so the answer
    // is dropped.
    if (!poster) {
        qDebug().noquote() << "ProcessTask" << ":task = " + task << "- the view is gone, its"
                           << ViewContract::Name(method) << "is dropped";
        return;
    }
    const int nIndex = ViewContract::IndexOf(poster->metaObject(), method);
    // A missing slot or a failed invoke only logs a warning, and the answer is not retried.
    if (nIndex < 0 || !call(poster.data(), poster->metaObject()->method(nIndex)))
        qWarning().noquote() << "ProcessTask" << ":task = " + task << "- the view"
                             << poster->metaObject()->className() << "has no" << method.szSignature;
}

bool CTaskContext::CallGetter(const ViewContract::SMethod& method, QGenericReturnArgument ret, QGenericArgument arg0,
                              QGenericArgument arg1) const
{
    // Called on this thread while the task runs: the views keep these values
    // for the worker, and the shutdown order keeps the poster alive meanwhile.
    QObject* pView = mPara;
    const int nIndex = pView ? ViewContract::IndexOf(pView->metaObject(), method) : -1;
    if (nIndex < 0 || !pView->metaObject()->method(nIndex).invoke(pView, Qt::DirectConnection, ret, arg0, arg1)) {
        qWarning().noquote() << "ProcessTask" << ":task = " + task << "- no view answers" << method.szSignature;
        return false;
    }
    return true;
}
