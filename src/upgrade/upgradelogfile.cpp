/*
 * Opens a per-upgrade log file named by local time in an UpgradeLog folder, under the program's
 * folder (or the set override) and then the working folder if that differs. Lines go out whole, in
 * UTF-8 and unbuffered. Create must run before WriteLine. The first failed write closes the file,
 * and later lines are silently dropped.
 */
#include "upgradelogfile.h"

#include "wholefile.h"

#include "localclock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {
const char* const kFolder = "UpgradeLog";
const char* const kSuffix = "-CVUpgrade.txt";
// Names tried after a taken one, a millisecond apart.
constexpr int kNameAttempts = 1000;

QString& ProgramDirOverride()
{
    // Empty means no override: ProgramDir then falls back to the application's folder.
    static QString s_dir;
    return s_dir;
}

} // namespace

CUpgradeLogFile::CUpgradeLogFile() = default;

CUpgradeLogFile::~CUpgradeLogFile()
{
    Close();
}

QString CUpgradeLogFile::ProgramDir()
{
    const QString& dir = ProgramDirOverride();
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

void CUpgradeLogFile::SetProgramDir(const QString& dir)
{
    ProgramDirOverride() = dir;
}

QString CUpgradeLogFile::FileName(const QString& folder, const QDateTime& t)
{
    return folder + QLatin1Char('/') + t.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss-zzz"))
        + QLatin1String(kSuffix);
}

bool CUpgradeLogFile::Create()
{
    Close();
    m_strPath.clear();
    m_strProblem.clear();
    m_strWriteProblem.clear();

    const QDateTime now = CLocalClock::Now();
    // Both paths are cleaned, so the same folder spelled two ways is tried only once.
    const QString programDir = QDir::cleanPath(ProgramDir());
    const QString workDir = QDir::cleanPath(QDir::currentPath());
    QStringList bases{programDir};
    if (workDir != programDir)
        bases << workDir;
    QStringList problems;
    for (const QString& base : bases) {
        QString problem;
        if (CreateIn(base, now, &problem))
            return true;
        problems << problem;
    }
    // Each tried base adds its reason, joined by "; ". m_strPath keeps the last name attempted,
    // for the caller's message.
    m_strProblem = problems.join(QLatin1String("; "));
    return false;
}

bool CUpgradeLogFile::CreateIn(const QString& base, const QDateTime& now, QString* pProblem)
{
    const QString folder = base + QLatin1Char('/') + QLatin1String(kFolder);
    QDateTime t = now;
    m_strPath = FileName(folder, t);
    // Only the last level is made: the base is the program's folder or the
    // working folder, never made here.
    if (!QFileInfo(base).isDir()) {
        *pProblem = QStringLiteral("the folder %1 cannot be made: %2 is not a folder").arg(folder, base);
        return false;
    }
    if (!MakeFolderPath(folder, pProblem))
        return false;
    // A taken name moves one millisecond on, e.g. …-123 then …-124. After 1000 taken names the
    // last one is still tried.
    for (int i = 0; i < kNameAttempts && QFileInfo::exists(m_strPath); ++i) {
        t = t.addMSecs(1);
        m_strPath = FileName(folder, t);
    }
    // NewOnly makes the open fail if a file of that name appeared after the check.
    m_file.setFileName(m_strPath);
    // Unbuffered: each line goes to the system in the call that writes it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *pProblem = m_strPath + QLatin1String(" cannot be opened: ") + m_file.errorString();
        return false;
    }
    return true;
}

bool CUpgradeLogFile::WriteLine(const QString& line)
{
    // With no open file nothing is written and true is returned, so a failed write reports false
    // once per file.
    if (!m_file.isOpen())
        return true;
    // The file keeps whole lines: a line the disk does not take is taken
    // back.
    if (AppendWhole(m_file, (line + QLatin1Char('\n')).toUtf8(), &m_strWriteProblem))
        return true;
    qWarning().noquote() << "CUpgradeLogFile : writing" << m_strPath << "failed:" << m_strWriteProblem
                         << "; no further line goes to this file";
    m_file.close();
    return false;
}

void CUpgradeLogFile::Close()
{
    if (!m_file.isOpen())
        return;
    m_file.close();
}
