// Settings files the station cannot use, told at the start before any run:
// one box names each store held back (the defaults in memory, nothing
// stored) and each damaged one set aside; the view the settings open at
// start opens only once the operator has read it.

#include "customersettings.h"
#include "firmwarechecksettings.h"
#include "mainwindow.h"
#include "modalboxanswerer.h"
#include "snchecksumsettings.h"
#include "stationrig.h"
#include "testenvironment.h"
#include "veloratestview.h"
#include "waitfor.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestSettingsNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void toldBeforeTheStartView();
};

namespace {
QString StoreFile(const char *szName)
{
    return CTestEnvironment::SettingsDir() + "/Velora/" + QLatin1String(szName);
}

void Write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
}
} // namespace

void TestSettingsNotice::initTestCase()
{
    // Before any store of the process is made.
    QVERIFY(QDir().mkpath(CTestEnvironment::SettingsDir() + "/Velora"));
    Write(StoreFile("KESTREL-CUSTOMER .conf"), "[General]\nDefaultInterface=1\nSupportSNCheck=false\n");
    // Over its bound: held back.
    QByteArray large = "[General]\nKESTREL-A=0x1234\n";
    large += ";" + QByteArray(int(CLockedSettings::kDefaultMaxBytes), 'x') + "\n";
    Write(StoreFile("FirmwareCheck.conf"), large);
    // Damaged: set aside.
    Write(StoreFile("SNChecksumCheck.conf"), "[General]\nSN1=0x1\nno equals sign\n");
}

void TestSettingsNotice::toldBeforeTheStartView()
{
    CStationRig rig;
    CModalBoxAnswerer answerer;
    bool bViewShownAtTheBox = true;
    answerer.OnShown([&](const CModalBoxAnswerer::SBox &) {
        MainWindow *pWindow = rig.StationWindow();
        bViewShownAtTheBox = pWindow && pWindow->findChild<VeloraTestView *>()->isVisible();
        if (QWidget *pBox = QApplication::activeModalWidget()) {
            QDir().mkpath(CTestEnvironment::OutputDir());
            pBox->grab().save(CTestEnvironment::OutputDir() + QStringLiteral("/settings-notice-box.png"));
        }
    });
    MainWindow *pWindow = rig.StartMainWindow();
    QVERIFY(pWindow);
    auto *pView = pWindow->findChild<VeloraTestView *>();
    QVERIFY(StationTest::WaitFor([&] { return pView->isVisible(); }));

    QCOMPARE(answerer.boxes.size(), 1);
    QVERIFY(!bViewShownAtTheBox);
    const CModalBoxAnswerer::SBox box = answerer.boxes.first();
    QCOMPARE(box.icon, QStringLiteral("Warning"));
    QVERIFY2(box.text.contains(StoreFile("FirmwareCheck.conf") + " is not used (")
                 && box.text.contains(QStringLiteral("more than the %1 bytes").arg(CLockedSettings::kDefaultMaxBytes))
                 && box.text.contains("nothing is stored in this file"),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(StoreFile("SNChecksumCheck.conf") + " was damaged: it is kept as "
                               + StoreFile("SNChecksumCheck.conf") + ".damaged"),
             qPrintable(box.text));
    QVERIFY(!box.text.contains("KESTREL-CUSTOMER"));
    QVERIFY(CFirmwareCheckSettings::GetInstance()->IsHeldBack());
    QVERIFY(!CCustomerSettings::GetInstance()->IsHeldBack());

    // Told once: a later look at the stores brings no second box.
    CFirmwareCheckSettings::GetInstance()->ReadAll();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(answerer.boxes.size(), 1);

    // A store held back later in the session (its file grew past the bound
    // under the station) is told then, in a box of its own.
    QByteArray grown = "[General]\nDefaultInterface=1\n;";
    grown += QByteArray(int(CLockedSettings::kDefaultMaxBytes), 'x') + "\n";
    Write(StoreFile("KESTREL-CUSTOMER .conf"), grown);
    CCustomerSettings::GetInstance()->sync();
    QVERIFY(StationTest::WaitFor([&] { return answerer.boxes.size() == 2; }));
    QVERIFY2(answerer.boxes[1].text.contains(StoreFile("KESTREL-CUSTOMER .conf") + " is not used ("),
             qPrintable(answerer.boxes[1].text));
    QVERIFY(!answerer.boxes[1].text.contains("FirmwareCheck"));
    rig.CloseMainWindow();
}

STATION_TEST_MAIN(TestSettingsNotice)
#include "tst_settingsnotice.moc"
