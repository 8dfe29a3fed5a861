/*
 * Shows a parentless modal warning box; true only when Retry is pressed.
 */
#include "retrybox.h"

#include <QMessageBox>

bool CRetryBox::AskRetry(const QString &strText)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Error!"), strText, QMessageBox::Retry | QMessageBox::Cancel,
                    nullptr);
    return box.exec() == QMessageBox::Retry;
}
