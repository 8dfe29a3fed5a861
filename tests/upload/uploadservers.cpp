/*
 * Lets the upload tests reach and steer a PostgreSQL server and an FTP server that the fixture
 * scripts started. LoadPostgres or LoadFtp must run first: they read the scripts' KEY=VALUE
 * description files from the state folder into g_values, and Value() answers every other helper
 * from that table. Server control runs the scripts through bash, passing a command, a state
 * subfolder and this process's pid. Database reads and writes go through two cached named
 * connections, Verify() as PG_USER and Superuser() as postgres, each probed and reopened after a
 * server restart. The FTP helpers work on the files whose paths the description names: the command
 * and transfer logs, the switch file and the served root.
 */
#include "uploadservers.h"

#include "sqldatabase.h"
#include "uploadtestdata.h"
#include "waitfor.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QUuid>
#include <QtDebug>

#include <atomic>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawnp so the spawned bash inherits this process's current environment,
// including PGPORT as LoadPostgres or StartUpload set it.
extern char **environ;

namespace UploadServers {

namespace {

// Empty until a Load call, so Value() gives null strings before then; a later file's keys
// overwrite equal keys from an earlier one.
QHash<QString, QString> g_values;
// Name of the cached connection behind Verify(), shared by RunAsOwner, the row readers, the
// session counters and the marker helpers.
const char *const kVerifyConnection = "upload_verify";
// Bound on one script run; past it the script is killed and given 5 s more to end.
constexpr int kScriptTimeoutMs = 90000;

// With UPLOAD_SERVERS unset this is empty, so paths built from it start at "/".
QString StateFolder()
{
    return QString::fromLocal8Bit(qgetenv("UPLOAD_SERVERS"));
}

// Splits each line at its first '=' only, so "A=b=c" stores key "A" with value "b=c"; lines with
// no '=' or a leading '=' are skipped, and nothing is trimmed.
bool ReadEnv(const QString &strFile, QString *pError)
{
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *pError = QStringLiteral("no server description %1 (did the fixture start?)").arg(strFile);
        return false;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int nEq = line.indexOf('=');
        if (nEq > 0)
            g_values.insert(QString::fromUtf8(line.left(nEq)), QString::fromUtf8(line.mid(nEq + 1)));
    }
    return true;
}

// Runs "bash <source dir>/<script> <command> <state>/<sub> <pid>" with the script's output
// forwarded to the test's own channels; true only for a normal exit with code 0.
bool RunScript(const char *szScript, const char *szCommand, const char *szSub)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setWorkingDirectory(StateFolder());
    // A server this test starts ends with it, also when it crashes.
    process.start(QStringLiteral("bash"), {QStringLiteral(UPLOAD_TEST_SOURCE_DIR "/") + QLatin1String(szScript),
                                            QLatin1String(szCommand),
                                            StateFolder() + QLatin1Char('/') + QLatin1String(szSub),
                                            QString::number(QCoreApplication::applicationPid())});
    // On a time-out the script is killed and reaped before the QProcess goes out of scope, and the
    // run counts as failed.
    if (!process.waitForFinished(kScriptTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The tests' own connections commit to disk at once (and never wait for a
// standby), whatever the server or the test database says: no commit of
// theirs is left for the server's writer to flush later with what a run
// sent after it.
void CommitAtOnce(QSqlDatabase &db)
{
    // Appends to the options already set, so it must follow SetUpQpsql, whose setConnectOptions
    // replaces them.
    db.setConnectOptions(db.connectOptions() + QStringLiteral(";options='-c synchronous_commit=local'"));
}

// db open, also when the server was restarted since it was last used.
void KeepOpen(QSqlDatabase &db)
{
    // A dead handle fails "select 1" and is reopened with its stored settings; a failed reopen is
    // not reported here, so the caller's next query fails and the caller returns false or -1.
    bool bAlive = false;
    if (db.isOpen()) {
        QSqlQuery query(db);
        bAlive = query.exec(QStringLiteral("select 1"));
    }
    if (!bAlive) {
        db.close();
        db.open();
    }
}

QSqlDatabase Verify()
{
    QSqlDatabase db;
    // Takes the registered connection without opening it; KeepOpen decides whether it needs
    // opening.
    if (QSqlDatabase::contains(QLatin1String(kVerifyConnection))) {
        db = QSqlDatabase::database(QLatin1String(kVerifyConnection), false);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QLatin1String(kVerifyConnection));
        SetUpQpsql(db);
        CommitAtOnce(db);
    }
    KeepOpen(db);
    return db;
}

} // namespace

// The test server's database as the station's role, through QPSQL.
void SetUpQpsql(QSqlDatabase &db)
{
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(Value("PGPORT").toInt());
    db.setDatabaseName(Value("PGDATABASE"));
    db.setUserName(Value("PG_USER"));
    db.setPassword(Value("PG_PASSWORD"));
    // Replaces any earlier options, so anything a caller adds must come after this call.
    db.setConnectOptions(CSqlDatabase::LoginTimeoutOption(QStringLiteral("QPSQL")));
}

bool LoadPostgres(QString *pError)
{
    // The description is read before the resume and before the qputenv calls below, because those
    // take the port and ODBCSYSINI from it.
    if (!ReadEnv(StateFolder() + QStringLiteral("/pg/pg.env"), pError))
        return false;
    // A test that ended while it had the server stopped leaves it stopped.
    if (!ResumePostgres()) {
        *pError = QStringLiteral("the PostgreSQL server does not start again");
        return false;
    }
    qputenv("PGPORT", Value("PGPORT").toUtf8());
    qputenv("ODBCSYSINI", Value("ODBCSYSINI").toUtf8());
    // Nothing may log in for the station behind its back.
    for (const char *szName : {"PGPASSWORD", "PGUSER", "PGHOST", "PGDATABASE", "PGSERVICE", "PGPASSFILE"})
        qunsetenv(szName);
    return true;
}

bool LoadFtp(QString *pError)
{
    if (!ReadEnv(StateFolder() + QStringLiteral("/ftp/ftp.env"), pError))
        return false;
    // The switch file's path comes from the description just read; emptying it before the resume
    // means the server starts with no fault mode left over from an earlier test.
    SetFtpSwitch(QString());
    if (!ResumeFtp()) {
        *pError = QStringLiteral("the FTP server does not start again");
        return false;
    }
    return true;
}

// An unknown key gives a null QString.
QString Value(const char *szKey)
{
    return g_values.value(QLatin1String(szKey));
}

bool PausePostgres()
{
    return RunScript("pgserver.sh", "pause", "pg");
}

bool ResumePostgres()
{
    return RunScript("pgserver.sh", "resume", "pg");
}

bool PauseFtp()
{
    return RunScript("ftpserver.sh", "pause", "ftp");
}

bool ResumeFtp()
{
    return RunScript("ftpserver.sh", "resume", "ftp");
}

// addDatabase registers the default connection even when open fails; RemoveDefault takes it away
// again.
bool OpenQpsqlDefault(QString *pError)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
    SetUpQpsql(db);
    if (db.open())
        return true;
    *pError = db.lastError().text();
    return false;
}

void RemoveDefault()
{
    {
        // The handle lives only in this scope so that no copy is alive when removeDatabase runs;
        // Qt warns about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

namespace {

// strCondition is appended to the select and must hold exactly one '?' for value. The query's
// failure returns an empty list, which looks the same as no matching rows.
QList<QVariantList> RowsWhere(const QString &strCondition, const QVariant &value)
{
    QList<QVariantList> rows;
    QSqlQuery query(Verify());
    query.prepare(QStringLiteral(
        "select to_char(test_datetime, 'YYYY-MM-DD HH24:MI:SS'), device_mcuid, device_product, device_checksum, "
        "device_batch, device_sn, test_appinfo, test_hostos, test_hostip, test_hostmac, test_result, test_logurl "
        "from touchtestrecord where ") + strCondition);
    query.addBindValue(value);
    if (!query.exec())
        return rows;
    while (query.next()) {
        QVariantList row;
        // Twelve values, one for each column of the select list above.
        for (int i = 0; i < 12; ++i)
            row << query.value(i);
        rows << row;
    }
    return rows;
}

} // namespace

// A failure is logged with the statement and the server's error text before false is returned.
bool RunAsOwner(const QString &strStatement)
{
    QSqlQuery query(Verify());
    if (query.exec(strStatement))
        return true;
    qWarning() << "As the owner:" << strStatement << ":" << query.lastError().text();
    return false;
}

const char *const kTestRegisteredType = "POSTGRESQL (registered by the test)";

namespace {

// The cluster's superuser, on a connection of its own.
QSqlDatabase Superuser()
{
    // Reused across calls under one name. A connection that exists but is closed, for example
    // after a failed open, is set up again from scratch; SetUpQpsql resets the options, so
    // CommitAtOnce's option never stacks.
    const QString strName = QStringLiteral("upload_superuser");
    QSqlDatabase db = QSqlDatabase::contains(strName) ? QSqlDatabase::database(strName, false)
                                                      : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), strName);
    if (db.isOpen()) {
        KeepOpen(db);
    } else {
        // pgserver.sh keeps the superuser's password beside the cluster.
        QFile dataDir(StateFolder() + QStringLiteral("/pg/datadir"));
        // Keeps no file name when the datadir note cannot be read; its open then fails, and the
        // password stays the PG_PASSWORD that SetUpQpsql set.
        QFile password;
        if (dataDir.open(QIODevice::ReadOnly))
            password.setFileName(QString::fromUtf8(dataDir.readAll()).trimmed() + QStringLiteral("/superpw"));
        SetUpQpsql(db);
        CommitAtOnce(db);
        db.setUserName(QStringLiteral("postgres"));
        if (password.open(QIODevice::ReadOnly))
            db.setPassword(QString::fromUtf8(password.readAll()).trimmed());
        db.open();
    }
    return db;
}

} // namespace

bool RunAsSuperuser(const QString &strStatement)
{
    QSqlQuery query(Superuser());
    if (query.exec(strStatement))
        return true;
    qWarning() << "As the superuser:" << strStatement << ":" << query.lastError().text();
    return false;
}

bool QuietPostgres()
{
    // Stops at the first step that fails. After the restart the superuser's cached connection is
    // dead, and Superuser() reconnects it through KeepOpen before the log switch.
    return PausePostgres() && ResumePostgres() && RunAsSuperuser(QStringLiteral("select pg_switch_wal()"));
}

bool CrashPostgres()
{
    // posix_spawn, not QProcess: the caller may be a thread Qt does not run.
    const QByteArray script = QByteArray(UPLOAD_TEST_SOURCE_DIR "/pgserver.sh");
    const QByteArray state = QFile::encodeName(StateFolder() + QStringLiteral("/pg"));
    // The QByteArrays outlive the spawn and the wait, so these pointers stay valid for as long as
    // argv is used.
    char *argv[] = {const_cast<char *>("bash"), const_cast<char *>(script.constData()), const_cast<char *>("crash"),
                    const_cast<char *>(state.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv, environ) != 0)
        return false;
    int nStatus = 0;
    // pg_ctl bounds its own wait.
    while (::waitpid(pid, &nStatus, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A script ended by a signal, or one that exits non-zero, counts as failure.
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

bool KillBackend(qint64 nPid)
{
    // Rejects zero and negatives before kill(), where those values would signal a whole process
    // group or every process.
    return nPid > 0 && ::kill(pid_t(nPid), SIGKILL) == 0;
}

bool WaitForPostgres()
{
    // Each try goes through Verify(), whose KeepOpen reconnects once the server is back; WaitFor
    // is given 60000 ms.
    return StationTest::WaitFor(
        [] {
            QSqlQuery query(Verify());
            return query.exec(QStringLiteral("select 1"));
        },
        60000);
}

// On the autocommit connection the insert is its own transaction, so txid_current() in RETURNING
// gives the id of the transaction that commits; -1 when the insert fails or returns no row.
qint64 CommitMarkerRow()
{
    // One statement, one transaction.
    QSqlQuery query(Verify());
    if (!query.exec(QStringLiteral("insert into touchtestrecord (device_sn, test_result) values "
                                   "('another-client', 'MARKER') returning txid_current()"))
        || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

qint64 RollBackMarkerRow()
{
    QSqlDatabase db = Verify();
    // The rollback runs even when the insert fails, so the connection never stays inside a
    // transaction. The id returned is that of the rolled-back transaction.
    if (!db.transaction())
        return -1;
    QSqlQuery query(db);
    qint64 nTxid = -1;
    if (query.exec(QStringLiteral("insert into touchtestrecord (device_sn, test_result) values ('another-client', "
                                  "'MARKER') returning txid_current()"))
        && query.next())
        nTxid = query.value(0).toLongLong();
    db.rollback();
    return nTxid;
}

// Example: with nTxid 1005 and next id 1003, the loop commits 1003, 1004 and 1005 and returns
// true; with next id 1007 the first commit gives 1007, which is past the target, so it returns
// false. It gives up after 100000 commits, and *pTaken is -1 when a commit fails.
bool TakeTransactionId(qint64 nTxid, qint64 *pTaken)
{
    *pTaken = 0;
    // Each insert takes the next id.
    for (int i = 0; i < 100000; ++i) {
        *pTaken = CommitMarkerRow();
        if (*pTaken < 0)
            return false;
        if (*pTaken >= nTxid)
            return *pTaken == nTxid;
    }
    return false;
}

// An empty string when the query fails or returns no row.
QString SystemIdentifier()
{
    QSqlQuery query(Superuser());
    if (!query.exec(QStringLiteral("select system_identifier from pg_control_system()")) || !query.next())
        return QString();
    return query.value(0).toString();
}

bool ResetPostgres()
{
    // The role name is put in double quotes so the grant reads it as an identifier. The standby is
    // cleared first, so the grants' own commits do not wait.
    const QString strOperator = QStringLiteral("\"%1\"").arg(Value("PG_OP_USER"));
    return SetStandbyAway(false)
           && RunAsSuperuser(QStringLiteral("grant execute on function txid_status(bigint) to public"))
           && RunAsSuperuser(QStringLiteral("grant execute on function pg_control_system() to public"))
           && RunAsOwner(QStringLiteral("grant select on touchtestrecord to %1").arg(strOperator));
}

CServerWithoutWord::CServerWithoutWord(bool bWithout)
    : m_bWithout(bWithout)
{
    // bOk is set only here; without bWithout nothing changes and it stays true.
    if (m_bWithout)
        bOk = RunAsSuperuser(QStringLiteral("revoke execute on function txid_status(bigint) from public"));
}

CServerWithoutWord::~CServerWithoutWord()
{
    Restore();
}

bool CServerWithoutWord::Restore()
{
    if (!m_bWithout)
        return true;
    // Cleared before the grant, so the destructor after an explicit Restore() grants nothing
    // again, even if that grant failed.
    m_bWithout = false;
    return RunAsSuperuser(QStringLiteral("grant execute on function txid_status(bigint) to public"));
}

int CommitsWaitingForStandby(const QString &strRole)
{
    // Another role's wait shows to the superuser only.
    QSqlQuery query(Superuser());
    // Counts only sessions of the role whose wait event is SyncRep, which is a commit waiting for
    // a synchronous standby.
    query.prepare(QStringLiteral("select count(*) from pg_stat_activity where wait_event = 'SyncRep' and usename = ?"));
    query.addBindValue(strRole);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

bool SetStandbyAway(bool bAway)
{
    // Database name quoted as an identifier for the ALTER DATABASE statements.
    const QString strDatabase = QStringLiteral("\"%1\"").arg(Value("PGDATABASE"));
    if (!bAway) {
        // The standby names are cleared and the configuration reloaded, which releases waiting
        // commits; then the per-database setting is reset, and WaitFor is given up to 30 s to see
        // neither role waiting.
        return RunAsSuperuser(QStringLiteral("alter system reset synchronous_standby_names"))
               && RunAsSuperuser(QStringLiteral("select pg_reload_conf()"))
               && RunAsOwner(QStringLiteral("alter database %1 reset synchronous_commit").arg(strDatabase))
               && StationTest::WaitFor([] { return CommitsWaitingForStandby(Value("PG_USER")) == 0
                                                   && CommitsWaitingForStandby(Value("PG_OP_USER")) == 0; },
                                       30000);
    }
    // The server runs with synchronous_commit off; the test database's
    // sessions turn it on.
    if (!RunAsOwner(QStringLiteral("alter database %1 set synchronous_commit = on").arg(strDatabase))
        || !RunAsSuperuser(QStringLiteral("alter system set synchronous_standby_names = 'nosuchstandby'"))
        || !RunAsSuperuser(QStringLiteral("select pg_reload_conf()")))
        return false;
    // The setting reaches the server's processes a little after the reload:
    // a probe's commit, tried until one waits, is then cancelled (it stays
    // committed; it wrote nothing).
    bool bWaits = false;
    // At most 100 probes; each gets its own connection name from nTry, so a probe's name never
    // meets an earlier one.
    for (int nTry = 0; nTry < 100 && !bWaits; ++nTry) {
        std::atomic<bool> bDone{false};
        // A connection belongs to the thread that made it.
        std::thread commit([nTry, &bDone] {
            const QString strProbe = QStringLiteral("upload_standby_probe_%1").arg(nTry);
            {
                // The handle is destroyed at the end of this scope, before removeDatabase runs.
                QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), strProbe);
                SetUpQpsql(probe);
                // The application name lets the cancel below pick out only the probe's backend.
                probe.setConnectOptions(probe.connectOptions() + QStringLiteral(";application_name=standby_probe"));
                if (probe.open() && probe.transaction()) {
                    QSqlQuery query(probe);
                    // A commit waits only for a transaction that wrote.
                    query.exec(QStringLiteral("create temp table standby_probe (x int) on commit drop"));
                    probe.commit();
                }
                probe.close();
            }
            QSqlDatabase::removeDatabase(strProbe);
            bDone = true;
        });
        // Its commit waits, or ends at once while the setting is not there yet.
        StationTest::WaitFor([&bDone] { return bDone || CommitsWaitingForStandby(Value("PG_USER")) > 0; }, 30000);
        // True when WaitFor ended with the probe still running, which happens when a waiting
        // commit was seen and also when the 30 s ran out with neither condition met.
        bWaits = !bDone;
        // Cancelled, the wait ends (the probe wrote nothing).
        StationTest::WaitFor(
            [&bDone] {
                // Cancels repeatedly, ignoring failures, until the probe thread reports done,
                // because the cancel can arrive before the commit starts waiting.
                RunAsOwner(QStringLiteral("select pg_cancel_backend(pid) from pg_stat_activity where "
                                          "application_name = 'standby_probe' and wait_event = 'SyncRep'"));
                return bDone.load();
            },
            30000);
        // Joined before the next try; a std::thread still joinable at destruction would terminate
        // the process.
        commit.join();
    }
    return bWaits;
}

CUploadTestData *StartUpload(const QString &strDriver, int nPort, bool bOperator)
{
    // Starts from the plain role's description and changes only the port and, for bOperator, the
    // credentials.
    SServerInfo info = SServerInfo::Default();
    info.dbPort = QString::number(nPort);
    if (bOperator) {
        info.dbUser = Value("PG_OP_USER");
        info.dbPassword = Value("PG_OP_PASSWORD");
    }
    // Keeps psqlODBC on nPort rather than on the port LoadPostgres exported.
    qputenv("PGPORT", QByteArray::number(nPort));
    if (strDriver == QLatin1String("QPSQL")) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
        SetUpQpsql(db);
        db.setPort(nPort);
        db.setUserName(info.dbUser);
        db.setPassword(info.dbPassword);
        // A failed open is only logged; the ini is still written and the instance still returned.
        if (!db.open())
            qWarning() << "QPSQL:" << db.lastError().text();
        info.dbType = QLatin1String(kTestRegisteredType);
    }
    // ServerInfo.ini is in place before GetInstance is called.
    WriteServerInfo(info, QDir::currentPath());
    return CUploadTestData::GetInstance();
}

int Sessions(const QString &strRole)
{
    QSqlQuery query(Verify());
    query.prepare(QStringLiteral("select count(*) from pg_stat_activity where usename = ?"));
    query.addBindValue(strRole);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

int SessionsWithPid(qint64 nPid)
{
    QSqlQuery query(Verify());
    query.prepare(QStringLiteral("select count(*) from pg_stat_activity where pid = ?"));
    query.addBindValue(nPid);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

QList<QVariantList> Rows(const QString &strSN)
{
    return RowsWhere(QStringLiteral("device_sn = ?"), strSN);
}

QList<QVariantList> RowsAt(const QDateTime &dateTime)
{
    // Both sides are compared to the second, e.g. a dateTime of 12:00:05.789 is sent as
    // "…12:00:05".
    return RowsWhere(QStringLiteral("test_datetime = to_timestamp(?, 'YYYY-MM-DD HH24:MI:SS')"),
                     dateTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

int RowCount()
{
    QSqlQuery query(Verify());
    if (!query.exec(QStringLiteral("select count(*) from touchtestrecord")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

namespace {

// A missing file gives an empty list; empty lines are dropped, including the one after a final
// newline.
QStringList ReadLines(const char *szKey)
{
    QFile file(Value(szKey));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

} // namespace

QStringList FtpCommands()
{
    return ReadLines("FTP_COMMAND_LOG");
}

QStringList FtpTransfers()
{
    return ReadLines("FTP_TRANSFER_LOG");
}

void ClearFtpCommands()
{
    // Truncates both logs; a file that cannot be opened is left as it is.
    for (const char *szKey : {"FTP_COMMAND_LOG", "FTP_TRANSFER_LOG"}) {
        QFile file(Value(szKey));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
}

void SetFtpSwitch(const QString &strSwitch)
{
    // Writes the switch text with no newline; an empty switch leaves an empty file.
    QFile file(Value("FTP_SWITCH"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(strSwitch.toUtf8());
}

QByteArray FtpFile(const QString &strRelativePath, bool *pExists)
{
    // The root and the path are joined as they are, so strRelativePath must start with "/", as in
    // "/Data/X1/a.xml".
    QFile file(Value("FTP_ROOT") + strRelativePath);
    const bool bOpen = file.open(QIODevice::ReadOnly);
    if (pExists)
        *pExists = bOpen;
    return bOpen ? file.readAll() : QByteArray();
}

namespace {

QStringList FilesBelowRoot(const QStringList &nameFilters)
{
    const QString strRoot = Value("FTP_ROOT");
    QStringList found;
    // Walks every subfolder, hidden and system files included; an empty filter list matches every
    // file.
    QDirIterator it(strRoot, nameFilters, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next().mid(strRoot.size());
    found.sort();
    return found;
}

} // namespace

QStringList FtpPartFiles()
{
    return FilesBelowRoot({QStringLiteral("*.part")});
}

QStringList FtpFiles()
{
    return FilesBelowRoot({});
}

bool MakeFtpFolder(const QString &strRelativePath)
{
    return QDir().mkpath(Value("FTP_ROOT") + strRelativePath);
}

void ClearFtpRoot()
{
    // Empties the root but keeps it; a symbolic link to a folder is removed as a link, and its
    // target is left untouched.
    QDir root(Value("FTP_ROOT"));
    const QFileInfoList entries = root.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

SServerInfo SServerInfo::Default()
{
    SServerInfo info;
    info.ftpUrl = QStringLiteral("127.0.0.1");
    info.ftpPort = Value("FTP_PORT");
    info.ftpUser = Value("FTP_USER");
    info.ftpPassword = Value("FTP_PASSWORD");
    info.dbServer = QStringLiteral("127.0.0.1");
    info.dbPort = Value("PGPORT");
    info.dbType = QStringLiteral("SQL SERVER");
    info.dbName = Value("PGDATABASE");
    info.dbUser = Value("PG_USER");
    info.dbPassword = Value("PG_PASSWORD");
    return info;
}

void WriteServerInfo(const SServerInfo &info, const QString &strFolder)
{
    const QString strFile = strFolder + QStringLiteral("/ServerInfo.ini");
    // Removing the old file first means keys that info leaves null do not survive from an earlier
    // run.
    QFile::remove(strFile);
    QSettings settings(strFile, QSettings::IniFormat);
    auto put = [&settings](const char *szKey, const QString &strValue) {
        // A null value leaves its key out of the file, while an empty but non-null value is
        // written as empty.
        if (!strValue.isNull())
            settings.setValue(QLatin1String(szKey), strValue);
    };
    put("FtpServer/Url", info.ftpUrl);
    put("FtpServer/PortNo", info.ftpPort);
    put("FtpServer/User", info.ftpUser);
    put("FtpServer/Password", info.ftpPassword);
    put("Database/Server", info.dbServer);
    put("Database/PortNo", info.dbPort);
    put("Database/Type", info.dbType);
    put("Database/Name", info.dbName);
    put("Database/User", info.dbUser);
    put("Database/Password", info.dbPassword);
    settings.sync();
}

bool WriteFile(const QString &strFolder, const QString &strRelativePath, const QByteArray &content)
{
    const QString strPath = strFolder + strRelativePath;
    // The parent folders are made first; true only when the file opens and every byte is written.
    QDir().mkpath(QFileInfo(strPath).absolutePath());
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

CTestRecord RunRecord(const QString &strResult)
{
    // A fresh UUID as the serial number, which is also written as the log's content so each run's
    // log differs.
    const QString strSN = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const CTestRecord record = RunRecordOf(strSN, strResult);
    WriteFile(QDir::currentPath(), record.GetLogUrl(), strSN.toUtf8());
    return record;
}

CTestRecord RunRecordOf(const QString &strSN, const QString &strResult)
{
    // Example: serial "abc" with "FAIL" gives "/Data/X1/1A2B/abc_FAIL.xml".
    const QString strLog = QStringLiteral("/Data/X1/1A2B/%1_%2.xml").arg(strSN, strResult);
    CTestRecord record;
    record.SetDateTime(QDateTime::currentDateTime());
    record.SetMcuId(QStringLiteral("0x1234"));
    record.SetProduct(QStringLiteral("X1"));
    record.SetCheckSum(QStringLiteral("1A2B"));
    record.SetSN(strSN);
    record.SetResult(strResult);
    record.SetLogUrl(strLog);
    return record;
}

void PrepareOperatorUpload()
{
    ClearFtpRoot();
    ClearFtpCommands();
    // Same as the default description but with the operator role's credentials.
    SServerInfo info = SServerInfo::Default();
    info.dbUser = Value("PG_OP_USER");
    info.dbPassword = Value("PG_OP_PASSWORD");
    WriteServerInfo(info, QDir::currentPath());
}

} // namespace UploadServers
