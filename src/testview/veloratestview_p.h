#pragma once

// Helpers the files of VeloraTestView share.

#include "customersettings.h"

#include <QString>
#include <QTableWidgetItem>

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

} // namespace VeloraTestViewPrivate
