/*
 * Saves a picture as a JPG file in the Pictures folder under the current working directory, named
 * after the local clock's time; Save returns the file's absolute path, or an empty string after
 * one warning line when the folder, the picture, the encoder or the write fails.
 */
#include "screenshot.h"

#include "localclock.h"
#include "wholefile.h"

#include <QBuffer>
#include <QDir>
#include <QPixmap>
#include <QtDebug>

namespace {
const char* const kFolder = "Pictures";
} // namespace

QString CScreenshot::RelativePath(const QDateTime& time)
{
    // The name runs year, month, day, then hours-minutes-seconds, then milliseconds, so two
    // pictures taken within one millisecond get the same name.
    return QLatin1String(kFolder) + QLatin1Char('/') + time.toString(QStringLiteral("yyyyMMdd_hh-mm-ss_zzz"))
           + QStringLiteral(".jpg");
}

QString CScreenshot::Save(const QPixmap& pixmap)
{
    const QDir work = QDir::current();
    const QString strFolder = work.absoluteFilePath(QLatin1String(kFolder));
    QString strReason;
    // The folder is made before the picture is checked, so an empty picture still leaves the
    // folder behind.
    if (!MakeFolderPath(strFolder, &strReason)) {
        qWarning().noquote() << "Screenshot not saved:" << strReason;
        return QString();
    }

    const QString strPath = work.absoluteFilePath(RelativePath(CLocalClock::Now()));
    if (pixmap.isNull()) {
        qWarning().noquote() << "Screenshot not saved:" << strPath << ": the picture is empty";
        return QString();
    }
    // Encoding into memory first means a failed encoder writes no file at all.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!pixmap.save(&buffer, "JPG")) {
        qWarning().noquote() << "Screenshot not saved:" << strPath << ": the JPG encoder failed";
        return QString();
    }
    QString strError;
    if (!WriteWholeFile(strPath, data, &strError)) {
        qWarning().noquote() << "Screenshot not saved:" << strPath << ":" << strError;
        return QString();
    }
    return strPath;
}
