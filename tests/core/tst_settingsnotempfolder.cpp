// The settings stores with a temporary folder the station cannot use (a
// small tmpfs that is full, TMPDIR pointing somewhere unwritable): a store
// reads and writes its own file as ever; nothing of it goes through a
// temporary folder, so nothing there can turn a setting into its default.

#include "customersettings.h"
#include "firmwarechecksettings.h"
#include "readfile.h"
#include "runlogcapture.h"
#include "testenvironment.h"
#include "unwritablepath.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

class TestSettingsNoTempFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storesReadAndWriteTheirFiles();

private:
    std::unique_ptr<CUnwritablePath> m_pTemp;
};

void TestSettingsNoTempFolder::initTestCase()
{
    // Written before the stores are first used, as a customer left them.
    const QString dir = CTestEnvironment::SettingsDir() + "/Velora";
    QVERIFY(QDir().mkpath(dir));
    QFile customer(dir + "/KESTREL-CUSTOMER .conf");
    QVERIFY(customer.open(QIODevice::WriteOnly));
    customer.write("[General]\nDefaultInterface=1\nFirmwareCheckEnable=true\nGridWidth=35\n");
    customer.close();
    QFile table(dir + "/FirmwareCheck.conf");
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write("[General]\nKESTREL-A=0x1234\n");
    table.close();

    // A temporary folder that takes nothing, for root too (as a full one).
    const QString temp = QDir::current().absoluteFilePath("tmp");
    QVERIFY(QDir().mkdir(temp));
    qputenv("TMPDIR", QFile::encodeName(temp));
    QCOMPARE(QDir::tempPath(), temp);
    m_pTemp = std::make_unique<CUnwritablePath>(temp);
    QVERIFY(m_pTemp->IsActive());
    QVERIFY(!QTemporaryDir(temp + "/probe-XXXXXX").isValid());
}

void TestSettingsNoTempFolder::storesReadAndWriteTheirFiles()
{
    CRunLogCapture log;
    CCustomerSettings *pSettings = CCustomerSettings::GetInstance();
    QCOMPARE(pSettings->GetInt("DefaultInterface", 0), 1);
    QCOMPARE(pSettings->GetBool("FirmwareCheckEnable", false), true);
    QCOMPARE(pSettings->GetInt("GridWidth", 20), 35);
    QCOMPARE(CFirmwareCheckSettings::GetInstance()->ReadAll(), (QMap<QString, QString>{{"KESTREL-A", "0x1234"}}));

    // Saves reach the file.
    QVERIFY(pSettings->SetInt("GridWidth", 40));
    QVERIFY(CFirmwareCheckSettings::GetInstance()->WriteAll({{"KESTREL-B", "0x5678"}}) == 0);
    QVERIFY(!pSettings->IsHeldBack());
    const QByteArray text = StationTest::ReadFile(pSettings->fileName());
    QVERIFY2(text.contains("GridWidth=40") && text.contains("FirmwareCheckEnable=true"), text.constData());
    QVERIFY2(log.Lines(QtWarningMsg).isEmpty(), qPrintable(log.Lines(QtWarningMsg).join('\n')));
}

STATION_TEST_MAIN_CORE(TestSettingsNoTempFolder)
#include "tst_settingsnotempfolder.moc"
