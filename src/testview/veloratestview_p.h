#pragma once

// Helpers the test view and its parts share.

#include "customersettings.h"

#include <QString>
#include <QTableWidgetItem>
#include <QDebug>
#include <QMessageBox>
#include <QTimer>

#include <functional>

// How long a use of the device on the GUI thread waits for the device
// mutex (a task or the refresh holding it): for a result and what is filed
// with it, and for a page or table built for the frame. Real time: the
// other threads' holds do not shorten with a test's fast clock.
constexpr int kResultWaitMs = 3000;
constexpr int kPageWaitMs = 1000;

namespace VeloraTestViewPrivate {

inline CCustomerSettings* Settings()
{
    return CCustomerSettings::GetInstance();
}

inline QTableWidgetItem* TableItem(const QString& text)
{
    auto* pItem = new QTableWidgetItem(text);
    pItem->setFlags(pItem->flags() & ~Qt::ItemIsEditable);
    return pItem;
}

inline QFont BoldFont(QFont font)
{
    font.setWeight(QFont::Bold); // 75
    return font;
}

// Runs fn in a later turn of the event loop, unless pContext is gone by then.
// A timer of its own rather than a posted call: the timers due meanwhile run
// between two turns, as an operator's input does.
inline void OnNextTurn(QObject* pContext, const std::function<void()>& fn)
{
    auto* pTimer = new QTimer(pContext);
    pTimer->setSingleShot(true);
    pTimer->setInterval(0);
    QObject::connect(pTimer, &QTimer::timeout, pContext, [pTimer, fn] {
        pTimer->deleteLater();
        fn();
    });
    pTimer->start();
}

// What the device was too busy (or the frame too changed) to let the view
// do: a Critical line now, the operator's box (over pView) once the caller
// has returned and let go of every lock.
inline void TellNotDone(QWidget* pView, const char* szWho, const QString& text)
{
    qCritical().noquote() << szWho << ":" << text;
    QMetaObject::invokeMethod(
        pView, [pView, text] { QMessageBox::warning(pView, QStringLiteral("Error!"), text, QMessageBox::Ok); },
        Qt::QueuedConnection);
}

// Runs fn from the event loop once the device event being handled has
// reached every receiver and its sender's own steps have run: a dialog a
// frame's departure or arrival brings opens only then, and acts on the state
// as it is when it ends.
inline void AfterDelivery(QObject* pContext, const char* szWhat, std::function<void()> fn)
{
    qDebug().noquote() << szWhat << ": queued until the device event has been handled";
    QMetaObject::invokeMethod(pContext, std::move(fn), Qt::QueuedConnection);
}

} // namespace VeloraTestViewPrivate
