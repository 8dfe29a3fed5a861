// A parameter table the station cannot read whole: the frame whose product
// row fails it (NG4) is never judged on its own limits (which would pass
// it). The view says why, a box names the file and the bound, and nothing
// is saved or uploaded; a second start says the same.

#include "modalboxanswerer.h"
#include "stationresources.h"
#include "testviewstation.h"
#include "touchtestinfotable.h"

#include <QDir>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>

class TestTestViewParameterTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameIsNotJudgedWithoutItsRow();
};

void TestTestViewParameterTable::initTestCase()
{
    InitStationResources();
    // Row entries past the table's bound, then the row of the plugged
    // frame's product: its lower ADC limit of X/T1 above the frame's level.
    QByteArray table;
    for (int i = 0; i < 20000; ++i)
        table += "********,k" + QByteArray::number(i) + ":v\nProduct:P" + QByteArray::number(i) + ",a:b\n";
    table += "Product:KT-T65WHSUR,X-T1-ADC:230-255\n";
    CTestViewStation::WriteParameterTable(table);
    // A server description: an upload would show itself by its box.
    QFile description(QStringLiteral("ServerInfo.ini"));
    QVERIFY(description.open(QIODevice::WriteOnly));
    description.write("[FtpServer]\nUrl=127.0.0.1\nPortNo=1\n[Database]\nServer=127.0.0.1\nType=NONE\n");
}

void TestTestViewParameterTable::frameIsNotJudgedWithoutItsRow()
{
    Settings()->clear();
    Settings()->SetBool("SupportSNCheck", false);
    Settings()->SetBool("DefaultJumpToDraw", false);
    Settings()->SetBool("SupportRealTimeTest", false);
    CModalBoxAnswerer answerer;
    CTestViewStation station;
    station.AddFrame();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Parameter table refused whole: "));
    QVERIFY(station.Start());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("not judged, the parameter table cannot be read"));
    for (int nStart = 0; nStart < 2; ++nStart) {
        answerer.boxes.clear();
        if (nStart == 0) {
            station.OpenView();
        } else {
            // The same frame plugged again: a new run.
            station.rig.Frame().usb->Unplug();
            QVERIFY(station.rig.WaitForDevices(0));
            station.rig.Frame().usb->Plug();
            QVERIFY(station.rig.WaitForDevices(1));
        }
        VeloraTestView *pView = station.view;
        QVERIFY(StationTest::WaitFor([&] { return !answerer.boxes.isEmpty(); }));
        QVERIFY(!pView->IsTestRunning());
        station.rig.Settle();

        const CTouchTestInfoTable *pTable = CTouchTestInfoTable::GetInstance(QStringLiteral("TouchTestInfo"));
        QVERIFY(pTable->IsRefused());
        QCOMPARE(answerer.boxes.size(), 1);
        const CModalBoxAnswerer::SBox box = answerer.boxes.first();
        QVERIFY2(box.text.contains(QDir::current().absoluteFilePath("TouchTestInfo-V0001.csv"))
                     && box.text.contains(QString::number(CTouchTestInfoTable::kMaxRowEntries)),
                 qPrintable(box.text));
        QTableWidget *pResult = Child<QTableWidget>(pView, "testResult");
        QCOMPARE(pResult->rowCount(), 1);
        QCOMPARE(pResult->item(0, 0)->text(), QStringLiteral("Not tested: the parameter table cannot be read."));
        QCOMPARE(Child<QLabel>(pView, "noticeLabel")->text(),
                 QStringLiteral("Not tested: the parameter table cannot be read."));
        if (nStart == 0)
            QVERIFY(station.Screenshot(QStringLiteral("testview-parameter-table-refused.png"), QSize(1280, 800)));
        // Nothing filed, nothing sent.
        QVERIFY(!QDir(QStringLiteral("Data")).exists());
        QVERIFY(!QFile::exists(QStringLiteral("FtpPending.txt")));
        // A retest judges nothing either.
        answerer.boxes.clear();
        QVERIFY(station.Run(QStringLiteral("ReTest")));
        station.rig.Settle();
        QCOMPARE(pResult->item(0, 0)->text(), QStringLiteral("Not tested: the parameter table cannot be read."));
        QVERIFY(!QDir(QStringLiteral("Data")).exists());
        for (const CModalBoxAnswerer::SBox &later : qAsConst(answerer.boxes))
            QVERIFY2(later.text.contains("parameter table"), qPrintable(later.text));
    }
}

STATION_TEST_MAIN(TestTestViewParameterTable)
#include "tst_testviewparametertable.moc"
