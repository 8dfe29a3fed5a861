#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The reason of a failed write: errno as it was right after the call (a
// short write sets no error text on the file), else the file's own text.
QString Reason(int nErrno, const QSaveFile &file)
{
    if (nErrno != 0)
        return qt_error_string(nErrno);
    const QString strText = file.errorString();
    return strText.isEmpty() ? QStringLiteral("the file cannot be written") : strText;
}

std::function<void(const QString &)> &OpenSeam()
{
    static std::function<void(const QString &)> seam;
    return seam;
}

} // namespace

void SetWholeFileOpenSeamForTests(std::function<void(const QString &)> seam)
{
    OpenSeam() = std::move(seam);
}

bool WriteWholeFile(const QString &strPath, const QByteArray &data, QString *pError)
{
    QString strError;
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly)) {
        strError = file.errorString();
    } else {
        // commit() flushes the write buffer itself but ignores a failure of
        // that flush (the file would be renamed into place short or empty):
        // the flush is done and checked here, before the commit.
        errno = 0;
        const qint64 nWritten = file.write(data);
        int nErrno = errno;
        if (nWritten != data.size()) {
            strError = Reason(nErrno, file);
        } else {
            errno = 0;
            const bool bFlushed = file.flush();
            nErrno = errno;
            if (!bFlushed)
                strError = Reason(nErrno, file);
            else if (file.error() != QFileDevice::NoError)
                strError = Reason(0, file);
        }
        if (strError.isEmpty()) {
            if (!file.commit())
                strError = Reason(0, file);
        } else {
            file.cancelWriting();
        }
    }
    if (pError)
        *pError = strError;
    return strError.isEmpty();
}

bool AppendWhole(QFile &file, const QByteArray &data, QString *pError)
{
    const qint64 nBefore = file.size();
    errno = 0;
    qint64 nWritten = file.write(data);
    int nErrno = errno;
    if (nWritten >= 0 && nWritten < data.size()) {
        errno = 0;
        const qint64 nRest = file.write(data.constData() + nWritten, data.size() - nWritten);
        nErrno = errno;
        nWritten = nRest < 0 ? -1 : nWritten + nRest;
    }
    if (nWritten == data.size()) {
        if (pError)
            pError->clear();
        return true;
    }
    QString strError = nErrno != 0 ? qt_error_string(nErrno) : file.errorString();
    if (file.size() != nBefore && !file.resize(nBefore))
        strError += QStringLiteral("; the part written stays: ") + file.errorString();
    if (pError)
        *pError = strError;
    return false;
}

bool MakeFolderPath(const QString &strFolder, QString *pError)
{
    const QString strPath = QDir::cleanPath(QDir::current().absoluteFilePath(strFolder));
    // The levels from the top down: "/a", "/a/b", ... (QDir::mkpath sets no
    // errno the caller could rely on, and does not say which level failed).
    QStringList levels;
    for (QString strLevel = strPath;;) {
        levels.prepend(strLevel);
        const QString strUp = QFileInfo(strLevel).path();
        if (strUp == strLevel)
            break;
        strLevel = strUp;
    }
    for (const QString &strLevel : qAsConst(levels)) {
        if (QFileInfo(strLevel).isDir())
            continue;
        if (::mkdir(QFile::encodeName(strLevel).constData(), 0777) == 0)
            continue;
        const int nErrno = errno;
        // Made meanwhile by another thread or process.
        if (nErrno == EEXIST && QFileInfo(strLevel).isDir())
            continue;
        if (pError)
            *pError = QStringLiteral("the folder %1 cannot be made: %2").arg(strLevel, qt_error_string(nErrno));
        return false;
    }
    if (pError)
        pError->clear();
    return true;
}

namespace {

QString TooLargeText(const QString &strPath, qint64 nSize, qint64 nMaxBytes)
{
    return QStringLiteral("%1 is %2 bytes, more than the %3 bytes such a file may have")
        .arg(strPath)
        .arg(nSize)
        .arg(nMaxBytes);
}

// The outcome of a failed stat or open of the path.
EFileRead PathFailure(const QString &strPath, int nErrno, QString *pError)
{
    if (nErrno == ENOENT || nErrno == ENOTDIR) {
        *pError = QStringLiteral("%1 does not exist").arg(strPath);
        return EFileRead::Missing;
    }
    *pError = QStringLiteral("%1 cannot be read: %2").arg(strPath, qt_error_string(nErrno));
    return EFileRead::Unreadable;
}

// Reads the open plain file fd: at most nMaxBytes + 1 bytes, in pieces (a
// file that grows past the bound stops the read there).
EFileRead ReadOpened(const QString &strPath, int fd, qint64 nMaxBytes, EOverBound eOver, QByteArray *pData,
                     QString *pError)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return PathFailure(strPath, errno, pError);
    if (!S_ISREG(st.st_mode)) {
        *pError = QStringLiteral("%1 is not a plain file").arg(strPath);
        return EFileRead::Unreadable;
    }
    const qint64 nSize = qint64(st.st_size);
    if (nSize > nMaxBytes && eOver == EOverBound::Refuse) {
        *pError = TooLargeText(strPath, nSize, nMaxBytes);
        return EFileRead::TooLarge;
    }
    QByteArray data;
    data.reserve(int(qMin(nSize, nMaxBytes)));
    constexpr qint64 kPiece = 1 << 20;
    for (;;) {
        const qint64 nWant = qMin(kPiece, nMaxBytes + 1 - data.size());
        if (nWant <= 0)
            break;
        const int nHave = data.size();
        data.resize(nHave + int(nWant));
        const ssize_t n = ::read(fd, data.data() + nHave, size_t(nWant));
        if (n < 0) {
            const int nErrno = errno;
            data.resize(nHave);
            if (nErrno == EINTR)
                continue;
            *pError = QStringLiteral("%1 cannot be read: %2").arg(strPath, qt_error_string(nErrno));
            return EFileRead::Unreadable;
        }
        data.resize(nHave + int(n));
        if (n == 0)
            break;
    }
    if (data.size() > nMaxBytes) {
        *pError = nSize > nMaxBytes ? TooLargeText(strPath, nSize, nMaxBytes)
                                    : QStringLiteral("%1 is more than the %2 bytes such a file may have")
                                          .arg(strPath)
                                          .arg(nMaxBytes);
        if (eOver == EOverBound::KeepHead) {
            data.truncate(int(nMaxBytes));
            *pData = data;
        }
        return EFileRead::TooLarge;
    }
    *pData = data;
    return EFileRead::Read;
}

} // namespace

EFileRead ReadWholeFile(const QString &strPath, qint64 nMaxBytes, QByteArray *pData, QString *pError,
                        EOverBound eOver)
{
    QByteArray data;
    QString strError;
    EFileRead result = EFileRead::Read;
    const QByteArray path = QFile::encodeName(strPath);
    // The path first, so that nothing but a plain file is ever opened (the
    // opening of a device can act); the descriptor is then what counts.
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        result = PathFailure(strPath, errno, &strError);
    } else if (!S_ISREG(st.st_mode)) {
        result = EFileRead::Unreadable;
        strError = QStringLiteral("%1 is not a plain file").arg(strPath);
    } else {
        if (OpenSeam())
            OpenSeam()(strPath);
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            result = PathFailure(strPath, errno, &strError);
        } else {
            result = ReadOpened(strPath, fd, nMaxBytes, eOver, &data, &strError);
            ::close(fd);
        }
    }
    if (result != EFileRead::Read && !(result == EFileRead::TooLarge && eOver == EOverBound::KeepHead))
        data.clear();
    if (pData)
        *pData = data;
    if (pError)
        *pError = strError;
    return result;
}
