// The database connection and the insert of a test record, against a real
// PostgreSQL server on 127.0.0.1 (pgserver.sh): through QODBC as the station
// does ("SQL SERVER", psqlODBC) and through QPSQL. Rows are read back on a
// connection of the test's own.

#include "runlogcapture.h"
#include "sqldatabase.h"
#include "testenvironment.h"
#include "testrecord.h"
#include "uploadservers.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QTcpServer>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace UploadServers;

namespace {

// The station's connection, as CUploadTestData makes it, or a QPSQL one.
std::unique_ptr<CSqlDatabase> Connect(const QString &strDriver, bool bOpRole = false)
{
    // For QPSQL no CSqlDatabase is built: the helper opens the test's own connection and the
    // function returns null whether or not that open worked, so a failed open only warns here and
    // shows up later in the test's checks.
    if (strDriver == QLatin1String("QPSQL")) {
        QString strError;
        if (!OpenQpsqlDefault(&strError))
            qWarning() << "QPSQL:" << strError;
        return nullptr;
    }
    // The object opens its connection in the constructor. Callers keep the pointer alive for the
    // whole test function, and the log checks read what the constructor wrote. The op role
    // switches both user and password to the second account, whose password holds ODBC delimiter
    // characters.
    return std::make_unique<CSqlDatabase>(QStringLiteral("127.0.0.1"), Value("PGPORT").toInt(),
                                          QStringLiteral("SQL SERVER"), Value("PGDATABASE"),
                                          Value(bOpRole ? "PG_OP_USER" : "PG_USER"),
                                          Value(bOpRole ? "PG_OP_PASSWORD" : "PG_PASSWORD"));
}

// Every text field gets a distinct value and the time has zero seconds. A read-back row can then
// be compared column by column, and a value landing in the wrong column shows as a mismatch.
CTestRecord FullRecord(const QString &strSN)
{
    CTestRecord record;
    record.SetDateTime(QDateTime(QDate(2026, 3, 3), QTime(14, 5, 0)));
    record.SetMcuId(QStringLiteral("mcu"));
    record.SetProduct(QStringLiteral("product"));
    record.SetCheckSum(QStringLiteral("checksum"));
    record.SetBatch(QStringLiteral("batch"));
    record.SetSN(strSN);
    record.SetAppInfo(QStringLiteral("app"));
    record.SetHostOS(QStringLiteral("os"));
    record.SetHostIp(QStringLiteral("ip"));
    record.SetHostMac(QStringLiteral("mac"));
    record.SetResult(QStringLiteral("result"));
    record.SetLogUrl(QStringLiteral("/Data/X1/1A2B/log.xml"));
    return record;
}

// A fresh UUID without braces, 36 characters, serves as the serial number. Rows from earlier runs
// or the other driver's case never match, so Rows(strSN) finds exactly the row this case inserted.
QString UniqueSN()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

class TestSqlDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void odbcConnectionText_data();
    void odbcConnectionText();
    void odbcLogsInWithTheText_data();
    void odbcLogsInWithTheText();
    void typeIsComparedExactly_data();
    void typeIsComparedExactly();
    void wrongPasswordLogsOpenFailed();
    void silentServerEndsTheOpen_data();
    void silentServerEndsTheOpen();

    void insertKeepsEveryField_data();
    void insertKeepsEveryField();
    void emptyTextsAreStoredEmpty_data();
    void emptyTextsAreStoredEmpty();
    void hostileValuesAreStoredAsGiven_data();
    void hostileValuesAreStoredAsGiven();
    void tableNameMustBeAPlainIdentifier_data();
    void tableNameMustBeAPlainIdentifier();
};

// The tests need a reachable, reset PostgreSQL before any case runs. If loading fails, the whole
// test case stops with the loader's message.
void TestSqlDatabase::initTestCase()
{
    QString strError;
    QVERIFY2(LoadPostgres(&strError), qPrintable(strError));
    QVERIFY(ResetPostgres());
}

// Runs after every test function. The connection left by one case is dropped before the next,
// which the "no default connection" check in typeIsComparedExactly depends on.
void TestSqlDatabase::cleanup()
{
    RemoveDefault();
}

void TestSqlDatabase::odbcConnectionText_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");

    // Worked cases of the quoting rule. A value holding ; { or } is wrapped in braces with each }
    // doubled, so "a;b}c{d" becomes {a;b}}c{d} and a lone "}" becomes {}}}. Plain and empty values
    // are written bare.
    QTest::newRow("plain values") << "db1" << "lines" << "op" << "secret"
                                  << "DRIVER={SQL SERVER};SERVER=db1;DATABASE=lines;uid=op;pwd=secret;";
    QTest::newRow("empty password") << "db1" << "lines" << "op" << ""
                                    << "DRIVER={SQL SERVER};SERVER=db1;DATABASE=lines;uid=op;pwd=;";
    QTest::newRow("braced password") << "db1" << "lines" << "op" << "a;b}c{d"
                                     << "DRIVER={SQL SERVER};SERVER=db1;DATABASE=lines;uid=op;pwd={a;b}}c{d};";
    // Without braces the ";DATABASE=other" in the user would read as a second DATABASE attribute.
    // Braced, it stays part of uid.
    QTest::newRow("attribute smuggled in the user")
        << "db1" << "lines" << "op;DATABASE=other" << "x"
        << "DRIVER={SQL SERVER};SERVER=db1;DATABASE=lines;uid={op;DATABASE=other};pwd=x;";
    QTest::newRow("closing brace alone") << "db1" << "lines" << "op" << "}"
                                         << "DRIVER={SQL SERVER};SERVER=db1;DATABASE=lines;uid=op;pwd={}}};";
    // The values are %-markers, and the text must keep them as given. A second substitution pass
    // over already inserted values would replace them, for example by swapping server and
    // password.
    QTest::newRow("markers in values stay") << "%2" << "%3" << "%4" << "%1"
                                            << "DRIVER={SQL SERVER};SERVER=%2;DATABASE=%3;uid=%4;pwd=%1;";
}

void TestSqlDatabase::odbcConnectionText()
{
    QFETCH(QString, server);
    QFETCH(QString, name);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, text);
    QCOMPARE(CSqlDatabase::OdbcConnectionText(server, name, user, password), text);
}

void TestSqlDatabase::odbcLogsInWithTheText_data()
{
    QTest::addColumn<bool>("opRole");
    QTest::newRow("plain password") << false;
    QTest::newRow("password with ; } = {") << true;
}

void TestSqlDatabase::odbcLogsInWithTheText()
{
    QFETCH(bool, opRole);
    const QString strPassword = Value(opRole ? "PG_OP_PASSWORD" : "PG_PASSWORD");
    CRunLogCapture log;
    auto db = Connect(QStringLiteral("QODBC"), opRole);

    // The open goes through the real psqlODBC login, so a wrongly quoted password fails here. The
    // log is printed on failure to show why.
    QVERIFY2(log.Contains(QStringLiteral("DataBase Open Success")), qPrintable(log.Lines().join('\n')));
    const QSqlDatabase handle = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    QCOMPARE(handle.driverName(), QStringLiteral("QODBC"));
    QVERIFY(handle.isOpen());
    // The driver gets the full connection text as its database name, and host and port are also
    // set on the handle.
    QCOMPARE(handle.databaseName(),
             CSqlDatabase::OdbcConnectionText(QStringLiteral("127.0.0.1"), Value("PGDATABASE"),
                                              Value(opRole ? "PG_OP_USER" : "PG_USER"), strPassword));
    QCOMPARE(handle.hostName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(handle.port(), Value("PGPORT").toInt());

    // One info line with the values, the password hidden.
    const QStringList lines = log.Lines().filter(QRegularExpression(QStringLiteral("^CSqlDatabase")));
    // Exactly one constructor info line, with the password shown as ***. The last check scans
    // every captured line, so the password leaks neither in the info line nor anywhere else.
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(QLatin1String(":server =")));
    QVERIFY(lines.first().endsWith(QLatin1String("m_password =  ***")));
    QVERIFY(!log.Lines().join(QLatin1Char('\n')).contains(strPassword));
}

void TestSqlDatabase::typeIsComparedExactly_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("line");
    // The type must equal "SQL SERVER" exactly: lower case is refused. ORACLE asks for the QOCI
    // driver, which must produce one warning naming it. An empty type must just fail.
    QTest::newRow("other case") << "sql server" << "";
    QTest::newRow("ORACLE (no QOCI on this station)") << "ORACLE" << "QOCI";
    QTest::newRow("empty") << "" << "";
}

void TestSqlDatabase::typeIsComparedExactly()
{
    QFETCH(QString, type);
    QFETCH(QString, line);
    if (type == QLatin1String("ORACLE") && QSqlDatabase::isDriverAvailable(QStringLiteral("QOCI")))
        QSKIP("this station has the Oracle driver");
    CRunLogCapture log;
    CSqlDatabase db(QStringLiteral("127.0.0.1"), Value("PGPORT").toInt(), type, Value("PGDATABASE"),
                    Value("PG_USER"), Value("PG_PASSWORD"));
    // A refused type leaves no default connection registered at all, not merely a closed one.
    QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
    QVERIFY(log.Contains(QStringLiteral("Open Failed")));
    if (!line.isEmpty())
        QCOMPARE(log.Lines(QtWarningMsg).filter(line).size(), 1);
}

void TestSqlDatabase::wrongPasswordLogsOpenFailed()
{
    // The wrong password holds ; and } so that it also passes through the quoting.
    const QString strWrong = QStringLiteral("wrong;pass}word");
    CRunLogCapture log;
    CSqlDatabase db(QStringLiteral("127.0.0.1"), Value("PGPORT").toInt(), QStringLiteral("SQL SERVER"),
                    Value("PGDATABASE"), Value("PG_USER"), strWrong);
    const QStringList failed = log.Lines().filter(QStringLiteral("Open Failed"));
    QCOMPARE(failed.size(), 1);
    // The failure line carries the server's own refusal text, which shows the login reached
    // PostgreSQL and was rejected there.
    QVERIFY2(failed.first().contains(QLatin1String("password authentication failed")), qPrintable(failed.first()));
    QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
    // Neither the whole password nor its first word may appear, so no fragment of it is logged.
    QVERIFY(!log.Lines().join(QLatin1Char('\n')).contains(strWrong));
    QVERIFY(!log.Lines().join(QLatin1Char('\n')).contains(QLatin1String("wrong")));
}

void TestSqlDatabase::silentServerEndsTheOpen_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("QODBC") << "QODBC";
    QTest::newRow("QPSQL") << "QPSQL";
}

// A server that takes the connection and never says a word: the login time
// bound ends the open, which fails, instead of holding the station.
void TestSqlDatabase::silentServerEndsTheOpen()
{
    QFETCH(QString, driver);
    // Never served: the system completes the connections on its own.
    QTcpServer silent;
    // Listening on the loopback with any free port, the server never calls nextPendingConnection.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QByteArray oldPort = qgetenv("PGPORT");
    // PGPORT is restored when the function returns, including the early return of a failed
    // QCOMPARE or QVERIFY. Later cases then reach the real server again.
    const auto restorePort = qScopeGuard([&] { qputenv("PGPORT", oldPort); });
    // psqlODBC takes its port from PGPORT.
    qputenv("PGPORT", QByteArray::number(silent.serverPort()));

    CRunLogCapture log;
    std::unique_ptr<CSqlDatabase> pDb;
    bool bOpened = true;
    QString strError;
    if (driver == QLatin1String("QODBC")) {
        pDb = std::make_unique<CSqlDatabase>(QStringLiteral("127.0.0.1"), int(silent.serverPort()),
                                             QStringLiteral("SQL SERVER"), Value("PGDATABASE"), Value("PG_USER"),
                                             Value("PG_PASSWORD"));
        // The constructor returns only after the open has ended, so the failure line is already in
        // the log.
        const QStringList failed = log.Lines().filter(QStringLiteral("Open Failed"));
        QCOMPARE(failed.size(), 1);
        strError = failed.first();
        bOpened = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen();
    } else {
        // The option the station would give QPSQL, as the tests' own
        // connections carry it; the silent server in place of the real one.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
        SetUpQpsql(db);
        // The port is set after SetUpQpsql, so the silent port replaces whatever that helper set.
        db.setPort(silent.serverPort());
        bOpened = db.open();
        strError = db.lastError().text();
    }
    QVERIFY(!bOpened);
    // Both drivers must end on their login timeout rather than on a refused or reset connection.
    // This shows the server was reached and the bound, not an error, ended the wait.
    QVERIFY2(strError.contains(QLatin1String("timeout expired")), qPrintable(strError));
    // It was this server that kept the station waiting.
    QVERIFY(silent.waitForNewConnection(5000));
}

void TestSqlDatabase::insertKeepsEveryField_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("QODBC") << "QODBC";
    QTest::newRow("QPSQL") << "QPSQL";
}

void TestSqlDatabase::insertKeepsEveryField()
{
    QFETCH(QString, driver);
    auto db = Connect(driver);
    const QString strSN = UniqueSN();
    // The insert goes through the connection opened by Connect. Rows() reads back on the test's
    // own connection, so the check does not trust the station's driver to read what it wrote.
    QVERIFY(FullRecord(strSN).InsertIntoTable(QStringLiteral("TouchTestRecord")));

    const QList<QVariantList> rows = Rows(strSN);
    QCOMPARE(rows.size(), 1);
    // The time to the second; every text in its own column (fields 8 to 11
    // land in Test_HostIp to Test_LogUrl).
    QCOMPARE(rows.first(), (QVariantList{"2026-03-03 14:05:00", "mcu", "product", "checksum", "batch", strSN, "app",
                                         "os", "ip", "mac", "result", "/Data/X1/1A2B/log.xml"}));
}

void TestSqlDatabase::emptyTextsAreStoredEmpty_data()
{
    // The same two driver rows, QODBC and QPSQL.
    insertKeepsEveryField_data();
}

void TestSqlDatabase::emptyTextsAreStoredEmpty()
{
    QFETCH(QString, driver);
    auto db = Connect(driver);
    // A time no other row has (not this case's other driver, not an earlier
    // run): the row is found by it alone, whatever its texts hold.
    QDateTime dateTime;
    // The candidate time falls between the start of 2100 and about 300000 days later, plus up to a
    // day of seconds. Up to 20 tries look for a time with no row yet; if all are taken, dateTime
    // stays invalid and the next check fails.
    for (int nTry = 0; nTry < 20 && !dateTime.isValid(); ++nTry) {
        const QDateTime candidate = QDateTime(QDate(2100, 1, 1), QTime(0, 0))
                                        .addDays(QRandomGenerator::global()->bounded(300000))
                                        .addSecs(QRandomGenerator::global()->bounded(86400));
        if (RowsAt(candidate).isEmpty())
            dateTime = candidate;
    }
    QVERIFY(dateTime.isValid());
    CTestRecord record; // null texts, as a default record has them
    record.SetDateTime(dateTime);
    QVERIFY(record.InsertIntoTable(QStringLiteral("TouchTestRecord")));

    const QList<QVariantList> rows = RowsAt(dateTime);
    QCOMPARE(rows.size(), 1);
    const QVariantList row = rows.first();
    // Column 0 is the time as text, to the second, in yyyy-MM-dd hh:mm:ss form.
    QCOMPARE(row.first().toString(), dateTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // Columns 1 to 11 are the eleven text fields. A default record's null QStrings must be stored
    // as empty strings, not as SQL NULL.
    for (int i = 1; i < 12; ++i) {
        QVERIFY2(!row.at(i).isNull(), qPrintable(QStringLiteral("column %1 is NULL").arg(i)));
        QCOMPARE(row.at(i).toString(), QString());
    }
}

void TestSqlDatabase::hostileValuesAreStoredAsGiven_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("value");
    // Each value targets a way text could be misread: SQL quoting, statement breakout, %-marker
    // substitution, bind placeholders in the QODBC and QPSQL styles, backslashes and ODBC escape
    // sequences. Non-ASCII text checks the encoding.
    const QList<QPair<const char *, QString>> values{
        {"quote", QStringLiteral("O'Brien")},
        {"statement", QStringLiteral("x'); drop table TouchTestRecord; --")},
        {"marker", QStringLiteral("%5")},
        {"two-digit marker", QStringLiteral("%10%1")},
        {"percent", QStringLiteral("100%")},
        {"Chinese", QStringLiteral("传感器弱 sensor weak")},
        {"placeholders", QStringLiteral("? :name $1")},
        {"backslash and quotes", QStringLiteral("C:\\logs\\\"a\" ''")},
        {"ODBC escape", QStringLiteral("{fn now()} {d '2020-01-01'}")},
    };
    // 9 values times 2 drivers make 18 rows, named like "QODBC quote".
    for (const QString &strDriver : {QStringLiteral("QODBC"), QStringLiteral("QPSQL")}) {
        for (const auto &value : values)
            QTest::newRow(qPrintable(strDriver + QLatin1Char(' ') + QLatin1String(value.first)))
                << strDriver << value.second;
    }
}

void TestSqlDatabase::hostileValuesAreStoredAsGiven()
{
    QFETCH(QString, driver);
    QFETCH(QString, value);
    auto db = Connect(driver);
    const int nBefore = RowCount();
    const QString strSN = UniqueSN();
    CTestRecord record = FullRecord(strSN);
    // Three fields get the hostile value, so it passes through different parameter positions of
    // one insert.
    record.SetProduct(value);
    record.SetResult(value);
    record.SetLogUrl(value);
    QVERIFY(record.InsertIntoTable(QStringLiteral("TouchTestRecord")));

    QCOMPARE(RowCount(), nBefore + 1); // the table is still there, one row more
    const QList<QVariantList> rows = Rows(strSN);
    QCOMPARE(rows.size(), 1);
    // Indexes follow FullRecord's order: 2 is the product, 10 the result, 11 the log URL.
    QCOMPARE(rows.first().at(2).toString(), value);
    QCOMPARE(rows.first().at(10).toString(), value);
    QCOMPARE(rows.first().at(11).toString(), value);
}

void TestSqlDatabase::tableNameMustBeAPlainIdentifier_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the table") << "TouchTestRecord" << true;
    QTest::newRow("lower case") << "touchtestrecord" << true;
    // Anything but a bare identifier is refused: a statement tail, a schema prefix, quotes, the
    // empty name and a leading digit. Lower case is accepted and, as the row count shows, reaches
    // the same table, since PostgreSQL folds unquoted names to lower case.
    QTest::newRow("statement") << "TouchTestRecord (Test_Result) values ('x'); --" << false;
    QTest::newRow("schema") << "public.TouchTestRecord" << false;
    QTest::newRow("quoted") << "\"TouchTestRecord\"" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("leading digit") << "1table" << false;
}

void TestSqlDatabase::tableNameMustBeAPlainIdentifier()
{
    QFETCH(QString, table);
    QFETCH(bool, accepted);
    auto db = Connect(QStringLiteral("QPSQL"));
    const int nBefore = RowCount();
    QSqlError error;
    // The error output is filled on refusal.
    QCOMPARE(FullRecord(UniqueSN()).InsertIntoTable(table, &error), accepted);
    // A refused name adds no row, so the check before the insert runs ahead of any SQL.
    QCOMPARE(RowCount(), nBefore + (accepted ? 1 : 0));
    if (!accepted)
        QVERIFY(!error.text().isEmpty());
}

STATION_TEST_MAIN_CORE(TestSqlDatabase)
#include "tst_sqldatabase.moc"
