/*
 * Shows one modal warning, titled as the parent window (untitled without a parent), that lists
 * each store's file name with the reason that store gives for not storing.
 */
#include "settingsnotstoredbox.h"

#include "lockedsettings.h"

#include <QMessageBox>
#include <QWidget>

void CSettingsNotStoredBox::Show(QWidget *pParent, const QList<const CLockedSettings *> &stores)
{
    const QString title = pParent ? pParent->windowTitle() : QString();
    QStringList lines{tr("The setting was not stored: the settings file cannot be written.")};
    for (const CLockedSettings *pStore : stores)
        lines << pStore->fileName() + QStringLiteral(": ") + pStore->WhyNotStored();
    QMessageBox::warning(pParent, title, lines.join(QLatin1Char('\n')), QMessageBox::Ok);
}
