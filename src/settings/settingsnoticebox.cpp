/*
 * Builds one warning text from the settings notices and shows it modally. Text starts with a
 * heading line, then adds one paragraph per notice, choosing its wording by the notice kind. Show
 * opens no box when the list is empty.
 */
#include "settingsnoticebox.h"

#include <QMessageBox>
#include <QStringList>
#include <QWidget>

QString CSettingsNoticeBox::Text(const QVector<CLockedSettings::SNotice> &notices)
{
    QStringList lines{tr("Some settings files cannot be used as they are:")};
    for (const CLockedSettings::SNotice &notice : notices) {
        // Any kind other than HeldBack gets the damaged-file wording, where strDetail is the name
        // the damaged file is kept under.
        if (notice.eKind == CLockedSettings::SNotice::EKind::HeldBack)
            lines << tr("%1 is not used (%2). Until the station starts again it runs on the default settings, "
                        "kept in memory only: nothing is stored in this file.")
                         .arg(notice.strFile, notice.strDetail);
        else
            lines << tr("%1 was damaged: it is kept as %2, and the default settings are used.")
                         .arg(notice.strFile, notice.strDetail);
    }
    return lines.join(QStringLiteral("\n\n"));
}

void CSettingsNoticeBox::Show(QWidget *pParent, const QVector<CLockedSettings::SNotice> &notices)
{
    if (notices.isEmpty())
        return;
    QMessageBox::warning(pParent, tr("Warning"), Text(notices), QMessageBox::Ok);
}
