/*
 * Tells whether a program is running by scanning the process folders of /proc. StartTaskList
 * records the name of each process whose comm entry, or the file name of its first command-line
 * argument, equals the given name with or without a trailing ".exe". CheckProcessRunning answers
 * only from that record, so it needs a prior StartTaskList for the same name; with no record it
 * returns false.
 */
#include "cqprocess.h"

#include "wholefile.h"

#include <QDir>
#include <QtDebug>

namespace {

// The first 4096 bytes of a file of a process's /proc folder; empty when it
// cannot be read.
QByteArray ReadProcFile(const QString &path)
{
    QByteArray data;
    ReadWholeFile(path, 4096, &data, nullptr, EOverBound::KeepHead);
    return data;
}

// The file name of a program path, Windows paths (Wine) included.
QString FileNameOf(const QString &path)
{
    // The later of the last '/' and the last '\' wins, so "/usr/bin/tool" and "C:\tools\tool.exe"
    // both give the bare file name; with neither separator, cut is -1 and the whole path comes
    // back.
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

CQProcess::CQProcess(QObject *parent)
    : QObject(parent), m_bListed(false)
{
}

void CQProcess::StartTaskList(const QString &exeName)
{
    // Clearing comes before the early returns, so an empty name or a missing /proc leaves
    // m_bListed false and CheckProcessRunning answers false.
    m_listing.clear();
    m_bListed = false;
    if (exeName.isEmpty())
        return;
    QString bare = exeName;
    if (bare.endsWith(QLatin1String(".exe")))
        bare.chop(4);

    const QDir proc(QStringLiteral("/proc"));
    if (!proc.exists())
        return;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        bool isPid = false;
        // Only folders with numeric names are processes; others such as "self" are passed over.
        pid.toUInt(&isPid);
        if (!isPid)
            continue;
        const QString base = proc.path() + QLatin1Char('/') + pid;
        // comm holds at most 15 characters; the first argument has the whole name.
        const QString comm = QString::fromLocal8Bit(ReadProcFile(base + QStringLiteral("/comm"))).trimmed();
        const QByteArray cmdline = ReadProcFile(base + QStringLiteral("/cmdline"));
        // cmdline holds the arguments separated by NUL bytes; the first one is cut off and reduced
        // to its file name, which can be longer than the 15 characters of comm.
        const QString argv0 = FileNameOf(QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0'))));
        // The break means a process adds at most one name, even when both its comm and its first
        // argument match.
        for (const QString &name : {comm, argv0}) {
            if (!name.isEmpty() && (name == exeName || name == bare)) {
                m_listing << name;
                break;
            }
        }
    }
    m_bListed = true;
}

bool CQProcess::CheckProcessRunning(const QString &exeName)
{
    qInfo() << "CheckProcessRunning" << ":In";
    if (!m_bListed) {
        qInfo() << "CheckProcessRunning" << ":Time Out End";
        return false;
    }
    qInfo() << "CheckProcessRunning" << ":Match End";
    QString bare = exeName;
    if (bare.endsWith(QLatin1String(".exe")))
        bare.chop(4);
    for (const QString &name : m_listing) {
        if (!name.isEmpty() && (name == exeName || name == bare))
            return true;
    }
    return false;
}
