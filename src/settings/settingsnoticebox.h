#pragma once

#include "lockedsettings.h"

#include <QCoreApplication>
#include <QVector>

class QWidget;

// Tells the operator which settings files the station cannot use as they
// are (CLockedSettings::TakeNotices): one warning box naming each file with
// what became of it, a file held back (the defaults kept in memory, nothing
// stored until the station starts again) or a damaged file set aside.
class CSettingsNoticeBox
{
    Q_DECLARE_TR_FUNCTIONS(CSettingsNoticeBox)

public:
    // The text of the box for these notices.
    static QString Text(const QVector<CLockedSettings::SNotice> &notices);
    // Shows the box and returns once the operator has closed it; nothing
    // when there is no notice.
    static void Show(QWidget *pParent, const QVector<CLockedSettings::SNotice> &notices);
};
