/*
 * Keeps the list of test logs whose upload is not settled, both in memory and in a tab-separated
 * file. Load() empties the list, reads the file within size and entry bounds, parses each line
 * with ParseEntry() and drops bad lines, logs that no longer exist and repeated paths. If it
 * dropped anything, it writes the file again. AddRowUnknown(), MarkOwed() and Remove() change the
 * list in memory and then call Write(). Write() replaces the whole file, or removes it when the
 * list is empty, and m_bWritten records whether the file now matches memory.
 */
#include "pendinglogs.h"

#include "ftpclient.h"
#include "wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtDebug>

namespace {

// Write() emits these texts in the first field, and ParseEntry() compares that field against them
// byte for byte, with no trimming.
const char *const kRowUnknown = "row unknown";
const char *const kOwed = "owed";
// Starts every non-empty file; Load() skips it like any line beginning with '#'.
const char *const kHeading = "# Logs of this station whose upload is not settled (state, MAC address, log).\n";

} // namespace

CPendingLogs::CPendingLogs(const QString &strFile)
    : m_strFile(strFile)
{
}

QString CPendingLogs::StateText(EState state)
{
    return QLatin1String(state == EState::Owed ? kOwed : kRowUnknown);
}

void CPendingLogs::Load()
{
    m_entries.clear();
    // A missing or unreadable file returns here with an empty list and m_bWritten left true.
    m_bWritten = true;
    const QFileInfo info(m_strFile);
    QByteArray data;
    QString strError;
    bool bChanged = false;
    switch (ReadWholeFile(m_strFile, kMaxBytes, &data, &strError, EOverBound::KeepHead)) {
    case EFileRead::Missing:
        return;
    case EFileRead::Unreadable:
        // A FIFO, say, is never opened for good: the sentence says why.
        qWarning().noquote() << QStringLiteral("%1; the logs it may name are not settled").arg(strError);
        return;
    case EFileRead::TooLarge:
        qWarning().noquote() << QStringLiteral("%1 is longer than %2 bytes; only the entries in its first %2 bytes "
                                               "are read, the rest are dropped")
                                    .arg(m_strFile)
                                    .arg(kMaxBytes);
        // The cut line is no entry.
        data.truncate(data.lastIndexOf('\n') + 1);
        // If the kept head holds no '\n', lastIndexOf() gives -1 and truncate(0) leaves no
        // entries. In either case the file is written again, so the dropped tail is gone from it.
        bChanged = true;
        break;
    case EFileRead::Read:
        break;
    }
    // Entry paths begin with "/Data/", so appending one to the list file's folder names the log
    // beside it: folder "/w" and "/Data/X1/a.xml" give "/w/Data/X1/a.xml".
    const QString strFolder = info.absolutePath();
    const QList<QByteArray> lines = data.split('\n');
    // Counts every line, blanks and comments included, so a warning names the line as an editor
    // shows it.
    int nLine = 0;
    int nEntryLines = 0;
    int nDropped = 0;
    for (QByteArray line : lines) {
        ++nLine;
        if (line.endsWith('\r'))
            line.chop(1);
        // The empty piece after the final '\n' from split() is skipped here.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The first few are named; a list that is mostly junk does not
        // flood the run log.
        auto drop = [&](const QString &strWhy) {
            if (++nDropped <= kMaxNamedDrops)
                qWarning().noquote() << QStringLiteral("%1, line %2: %3; dropped").arg(m_strFile).arg(nLine).arg(strWhy);
            bChanged = true;
        };
        // Blanks and comments are not counted, but dropped and repeated entries are, since the
        // count is taken before parsing.
        if (++nEntryLines > kMaxEntries) {
            qWarning().noquote() << QStringLiteral("%1 holds more than %2 entries; from line %3 on they are dropped")
                                        .arg(m_strFile)
                                        .arg(kMaxEntries)
                                        .arg(nLine);
            bChanged = true;
            // Later lines are not read at all; bChanged makes Write() keep only the entries taken
            // so far.
            break;
        }
        SEntry entry;
        QString strWhy;
        if (!ParseEntry(line, &entry, &strWhy)) {
            drop(strWhy);
            continue;
        }
        // isFile() is false for a directory as well, so a folder of that name also drops the
        // entry.
        if (!QFileInfo(strFolder + entry.strPath).isFile()) {
            drop(QStringLiteral("the log %1 (%2) no longer exists on the station")
                     .arg(entry.strPath, StateText(entry.state)));
            continue;
        }
        // A repeated path keeps its first entry. The later one goes without a warning, yet the
        // file is still written again.
        if (Contains(entry.strPath)) {
            bChanged = true;
            continue;
        }
        m_entries.push_back(entry);
    }
    if (nDropped > kMaxNamedDrops) {
        qWarning().noquote() << QStringLiteral("%1: %2 more lines dropped").arg(m_strFile).arg(nDropped - kMaxNamedDrops);
    }
    // Write() runs only when something was dropped, so a file that loads cleanly is left as it is.
    if (bChanged)
        Write();
}

bool CPendingLogs::ParseEntry(const QByteArray &line, SEntry *pEntry, QString *pWhy)
{
    const int nFirst = line.indexOf('\t');
    const int nSecond = nFirst < 0 ? -1 : line.indexOf('\t', nFirst + 1);
    // With fewer than two tabs there is no state and MAC address to split off; any further tabs
    // stay in the rest, for a witness and the path.
    if (nSecond < 0) {
        *pWhy = QStringLiteral("not an entry (state, MAC address, log, separated by tabs)");
        return false;
    }
    const QByteArray state = line.left(nFirst);
    if (state == kRowUnknown) {
        pEntry->state = EState::RowUnknown;
    } else if (state == kOwed) {
        pEntry->state = EState::Owed;
    } else {
        *pWhy = QStringLiteral("unknown state \"%1\"").arg(QString::fromUtf8(state.left(40)));
        return false;
    }
    // Decodes what Write() percent-encoded, so a tab or newline in a MAC address cannot split the
    // line.
    pEntry->strHostMac = QUrl::fromPercentEncoding(line.mid(nFirst + 1, nSecond - nFirst - 1));
    QByteArray rest = line.mid(nSecond + 1);
    QString strReason;
    // A witness field stands before the path; the path runs to the end.
    if (CCommitWitness::IsField(rest)) {
        const int nThird = rest.indexOf('\t');
        if (nThird < 0) {
            *pWhy = QStringLiteral("not an entry (a transaction field and no log after it)");
            return false;
        }
        if (!CCommitWitness::FromField(rest.left(nThird), &pEntry->witness, &strReason)) {
            *pWhy = QStringLiteral("not an entry: %1").arg(strReason);
            return false;
        }
        rest = rest.mid(nThird + 1);
    }
    // The path is whatever follows, so it may hold tabs of its own.
    pEntry->strPath = QString::fromUtf8(rest);
    if (!IsTestLogPath(pEntry->strPath, &strReason)) {
        *pWhy = QStringLiteral("\"%1\" is not a log below the working folder: %2").arg(pEntry->strPath.left(200), strReason);
        return false;
    }
    return true;
}

bool CPendingLogs::IsTestLogPath(const QString &strPath, QString *pReason)
{
    QString strReason;
    if (!CFtpClient::IsSafeRelativePath(strPath, &strReason)) {
        // As given.
    } else if (!strPath.startsWith(QLatin1String("/Data/"))) {
        strReason = QStringLiteral("only test logs in /Data/ are listed");
    } else if (!strPath.endsWith(QLatin1String(".xml")) || strPath.endsWith(QLatin1String("/.xml"))) {
        strReason = QStringLiteral("only test logs (.xml) are listed");
    } else {
        return true;
    }
    // pReason is optional; without it only the result is given.
    if (pReason)
        *pReason = strReason;
    return false;
}

void CPendingLogs::AddRowUnknown(const QString &strPath, const QString &strHostMac, const CCommitWitness &witness)
{
    // A path that is no test log is not listed: its line would not be read
    // back.
    if (!IsTestLogPath(strPath))
        return;
    for (SEntry &entry : m_entries) {
        if (entry.strPath != strPath)
            continue;
        // Witnesses are compared by their field text; an entry already in the same state with the
        // same witness needs no write.
        if (entry.state == EState::RowUnknown && entry.witness.ToField() == witness.ToField())
            return;
        // An "owed" entry goes back to "row unknown" here; its MAC address is kept, not replaced
        // by strHostMac.
        entry.state = EState::RowUnknown;
        entry.witness = witness;
        Write();
        return;
    }
    SEntry entry;
    entry.strPath = strPath;
    entry.strHostMac = strHostMac;
    entry.witness = witness;
    m_entries.push_back(entry);
    Write();
}

// A path that is not listed is ignored; nothing is added.
void CPendingLogs::MarkOwed(const QString &strPath)
{
    for (SEntry &entry : m_entries) {
        if (entry.strPath != strPath)
            continue;
        if (entry.state == EState::Owed)
            return;
        entry.state = EState::Owed;
        // Write() emits a witness only for "row unknown" entries, so clearing it keeps memory
        // equal to what a reload would give.
        entry.witness = CCommitWitness();
        Write();
        return;
    }
}

bool CPendingLogs::Remove(const QString &strPath)
{
    // Only the first match is removed; Load() and AddRowUnknown() never list a path twice.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).strPath == strPath) {
            m_entries.remove(i);
            Write();
            return true;
        }
    }
    return false;
}

// The pointer points into m_entries, so it may not stay valid once the list changes.
const CPendingLogs::SEntry *CPendingLogs::Find(const QString &strPath) const
{
    for (const SEntry &entry : m_entries) {
        if (entry.strPath == strPath)
            return &entry;
    }
    return nullptr;
}

bool CPendingLogs::Contains(const QString &strPath) const
{
    return Find(strPath) != nullptr;
}

void CPendingLogs::Write()
{
    QString strError;
    if (m_entries.isEmpty()) {
        // Nothing to settle: no file. One that cannot go is emptied.
        QFile file(m_strFile);
        // The file is written empty only if it exists and cannot be removed; data then gets no
        // heading.
        if (!file.exists() || file.remove()) {
            m_bWritten = true;
            return;
        }
    }
    QByteArray data = m_entries.isEmpty() ? QByteArray() : QByteArray(kHeading);
    for (const SEntry &entry : qAsConst(m_entries)) {
        data += StateText(entry.state).toUtf8() + '\t' + QUrl::toPercentEncoding(entry.strHostMac) + '\t';
        // A witness that is not known writes no field, which gives the three-field form.
        if (entry.state == EState::RowUnknown && entry.witness.IsKnown())
            data += entry.witness.ToField() + '\t';
        data += entry.strPath.toUtf8() + '\n';
    }
    // On false, the list in memory stays as it is, and the next change tries the write again.
    m_bWritten = WriteWholeFile(m_strFile, data, &strError);
    if (!m_bWritten) {
        qWarning().noquote() << QStringLiteral("%1 cannot be written (%2): the logs whose upload is not settled are "
                                               "known to this run only")
                                    .arg(m_strFile, strError);
    }
}
