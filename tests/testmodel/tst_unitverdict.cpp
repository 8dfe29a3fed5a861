// The unit's verdict without a window: the signal test row, the serial
// number, firmware and batch checks of a plugged frame, a replayed log's
// interface result and the words it leaves, the interface test table, and
// what the overall verdict, the log's name and the record's code go by.

#include "stationresources.h"
#include "testenvironment.h"
#include "unitverdict.h"

#include <QTranslator>
#include <QtTest>

using Words = CUnitVerdict::SInterfaceWords;

namespace {

// The word value a failed interface leaves. A replay writes exactly this value, and the interface
// table fails any nonzero word; the row with 1u shows that.
constexpr uint32_t kFailed = CUnitVerdict::kInterfaceFailed;
// This sentence is appended to a failing signal test's detail when a message is given, and also
// when there is neither code nor message. It is left off when a code comes with an empty message.
// It starts with a space so it runs on from the message.
const QString kSentence = QStringLiteral(" And you can check the detail problem in the Touch Frame page!");
// An empty error map means no LED failed, so the signal test passes.
const QMap<QString, QString> kNoErrors;
// A single entry is enough to count as failing LEDs wherever this map is passed; no assertion
// reads its key or value.
const QMap<QString, QString> kErrors{{QStringLiteral("X-T:[3]"), QStringLiteral("ADC:0")}};

// A row as "+name=verdict|detail", "-" where it shows as failed.
QStringList Shown(const QList<CUnitVerdict::SRow>& rows)
{
    // Rows keep the order Rows() returns, so every comparison on this list checks the row order as
    // well as the contents.
    QStringList lst;
    for (const CUnitVerdict::SRow& row : rows)
        lst << (row.bPass ? "+" : "-") + row.name + "=" + row.verdict + "|" + row.detail;
    return lst;
}

// "key=value,..." as a map.
QMap<QString, QString> List(const QString& text)
{
    QMap<QString, QString> map;
    // SkipEmptyParts makes "" an empty map. The key is the text before the first '=' and the value
    // is everything after it. A pair without '=' gets an empty value, and a repeated key keeps the
    // last value inserted.
    for (const QString& pair : text.split(',', QString::SkipEmptyParts))
        map.insert(pair.section('=', 0, 0), pair.section('=', 1));
    return map;
}

// A plugged frame: bLive is set and bReplay is left at its default. The batch field is what both
// the SN check and the batch check read.
CUnitVerdict::SUnit Live(const QString& batch, const QString& product, const QString& checksum)
{
    CUnitVerdict::SUnit unit;
    unit.bLive = true;
    unit.batch = batch;
    unit.product = product;
    unit.checksum = checksum;
    return unit;
}

// A replayed log whose stored interface result is the pair (name, result). The frame fields stay
// default unless the caller sets them afterwards.
CUnitVerdict::SUnit Replay(const QString& name, const QString& result)
{
    CUnitVerdict::SUnit unit;
    unit.bReplay = true;
    unit.interfaceResult = qMakePair(name, result);
    return unit;
}

// Only the check named on ("sn", "fw" or "batch"), with both lists.
CUnitVerdict::SCheckSettings Checks(const QString& on, const QString& list = QString())
{
    // Splitting "" gives one empty entry, so Checks("") turns every check off. "sn,fw" turns on
    // two checks.
    CUnitVerdict::SCheckSettings settings;
    settings.bSerialNumber = on.split(',').contains("sn");
    settings.bFirmware = on.split(',').contains("fw");
    settings.bBatch = on.split(',').contains("batch");
    // One map serves both lists, because the firmware check looks it up by product and the batch
    // check by batch. For example, "P=1,B=2" gives product P the checksum 1 and batch B the
    // checksum 2.
    settings.firmwareList = List(list);
    settings.batchList = List(list);
    return settings;
}

} // namespace

// Each test slot has a _data slot whose rows QtTest feeds through QFETCH one at a time.
class TestUnitVerdict : public QObject
{
    Q_OBJECT

private slots:
    void signalTest_data();
    void signalTest();
    void serialNumberCheck_data();
    void serialNumberCheck();
    void checksumChecks_data();
    void checksumChecks();
    void overallAndFiling_data();
    void overallAndFiling();
    void replayInterfaceResult_data();
    void replayInterfaceResult();
    void interfaceTable_data();
    void interfaceTable();
    void interfaceWord_data();
    void interfaceWord();
    void detailsInChinese();
};

void TestUnitVerdict::signalTest_data()
{
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("faultCode");
    QTest::addColumn<QString>("faultMessage");
    QTest::addColumn<QString>("row");

    QTest::newRow("no LED failed") << false << "" << "" << "+Signal Test=PASS|PASS";
    // The test core is asked only for a failing result: a code that comes
    // without failing LEDs judges nothing.
    QTest::newRow("no LED failed, a stray code") << false << "NG2" << "damaged" << "+Signal Test=PASS|PASS";
    QTest::newRow("fault named") << true << "NG2" << "Some emitters or detectors are damaged!"
                                 << "-Signal Test=NG2|Some emitters or detectors are damaged!" + kSentence;
    // With no code the verdict falls back to "NG", and the detail is "NG" followed by the
    // sentence.
    QTest::newRow("fault not named") << true << "" << "" << "-Signal Test=NG|NG" + kSentence;
    // With a code and an empty message, the detail is empty and no sentence is appended.
    QTest::newRow("named without a sentence") << true << "NG5" << "" << "-Signal Test=NG5|";
}

// The signal test row: its verdict and detail, the code and the signal pass.
void TestUnitVerdict::signalTest()
{
    QFETCH(bool, failing);
    QFETCH(QString, faultCode);
    QFETCH(QString, faultMessage);
    QFETCH(QString, row);

    // The row comes out the same for a plugged frame and for one that is neither plugged nor
    // replayed, since bReplay stays false both times.
    for (bool bLive : {true, false}) {
        CUnitVerdict::SUnit unit;
        unit.bLive = bLive;
        unit.faultCode = faultCode;
        unit.faultMessage = faultMessage;
        // The default settings turn every check off, so the signal row is the only row. The
        // scanned number is empty and the words are zero.
        const CUnitVerdict verdict = CUnitVerdict::OfTest(failing ? kErrors : kNoErrors, unit, QString(),
                                                          CUnitVerdict::SCheckSettings(), Words());
        QCOMPARE(Shown(verdict.Rows()), QStringList{row});
        QCOMPARE(verdict.SignalPassed(), !failing);
        // With no checks on, ChecksPassed follows the signal test alone.
        QCOMPARE(verdict.ChecksPassed(), !failing);
        QCOMPARE(verdict.Passed(), !failing);
        // The code is the verdict part of the row. For "-Signal Test=NG2|…", section('=',1) gives
        // "NG2|…" and section('|',0,0) then gives "NG2".
        QCOMPARE(verdict.Code(), row.section('=', 1).section('|', 0, 0));
    }
}

void TestUnitVerdict::serialNumberCheck_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<QString>("batch");
    // The expected row comes first in the list, ahead of the signal row.
    QTest::addColumn<QString>("row"); // empty: no row

    QTest::newRow("equal") << true << "SN-1" << "SN-1" << "+SN Check=PASS|PASS";
    // The detail names the scanned number, not the frame's batch: SN-1 here.
    QTest::newRow("different") << true << "SN-1" << "SN-2" << "-SN Check=NG|The correct serial number is SN-1.";
    // The comparison is case-sensitive, so "sn-1" against "SN-1" fails.
    QTest::newRow("case differs") << true << "sn-1" << "SN-1" << "-SN Check=NG|The correct serial number is sn-1.";
    // Only an exact match passes; a prefix of the batch does not.
    QTest::newRow("prefix only") << true << "SN" << "SN-1" << "-SN Check=NG|The correct serial number is SN.";
    QTest::newRow("nothing scanned") << true << "" << "SN-1" << "-SN Check=NG|The correct serial number is .";
    // An empty scan proves nothing, not even against an empty batch.
    QTest::newRow("nothing scanned, no batch") << true << "" << "" << "-SN Check=NG|The correct serial number is .";
    QTest::newRow("scanned, no batch") << true << "SN-1" << "" << "-SN Check=NG|The correct serial number is SN-1.";
    // The scanned text goes into the detail exactly as scanned, with no escaping.
    QTest::newRow("markup kept") << true << "<b>S</b>" << "x" << "-SN Check=NG|The correct serial number is <b>S</b>.";
    // With the check off there is no SN row, even though the numbers differ.
    QTest::newRow("off") << false << "SN-1" << "SN-2" << "";
}

// "SN Check": the frame's batch information is the number scanned.
void TestUnitVerdict::serialNumberCheck()
{
    QFETCH(bool, on);
    QFETCH(QString, scanned);
    QFETCH(QString, batch);
    QFETCH(QString, row);

    const CUnitVerdict verdict =
        CUnitVerdict::OfTest(kNoErrors, Live(batch, "P", "C"), scanned, Checks(on ? "sn" : ""), Words());
    QStringList want{"+Signal Test=PASS|PASS"};
    if (!row.isEmpty())
        want.prepend(row);
    QCOMPARE(Shown(verdict.Rows()), want);
    // An empty row counts as a pass, which matches the check being off.
    const bool bPass = !row.startsWith('-');
    QCOMPARE(verdict.ChecksPassed(), bPass);
    QCOMPARE(verdict.Passed(), bPass);
    // The signal test alone names the log and fills the record.
    QVERIFY(verdict.SignalPassed());
    QCOMPARE(verdict.Code(), QStringLiteral("PASS"));

    // A replayed log is never checked against the scanned number.
    const CUnitVerdict replay =
        CUnitVerdict::OfTest(kNoErrors, Replay(QString(), QString()), scanned, Checks("sn"), Words());
    // Even with "sn" on and any scanned value, the replay shows only the signal row.
    QCOMPARE(Shown(replay.Rows()), QStringList{"+Signal Test=PASS|PASS"});
    QVERIFY(replay.Passed());
}

void TestUnitVerdict::checksumChecks_data()
{
    QTest::addColumn<QString>("check"); // "fw" or "batch"
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("row");

    // The firmware list, by the product without its size.
    QTest::newRow("firmware: listed, equal") << "fw" << "" << "ABC-65P" << "1234" << "ABC=1234"
                                             << "+Firmware Check=PASS|PASS";
    // "A-12P-34P" looks up "A", not "A-12P", so every size suffix is removed, not just the last
    // one.
    QTest::newRow("firmware: every size removed") << "fw" << "" << "A-12P-34P" << "77" << "A=77,A-12P=1"
                                                  << "+Firmware Check=PASS|PASS";
    QTest::newRow("firmware: listed, different") << "fw" << "" << "ABC-65P" << "1235" << "ABC=1234"
                                                 << "-Firmware Check=NG|The correct checksum is 1234.";
    // An empty checksum against the listed 1234 fails, and the detail shows 1234.
    QTest::newRow("firmware: checksum not read") << "fw" << "" << "ABC" << "" << "ABC=1234"
                                                 << "-Firmware Check=NG|The correct checksum is 1234.";
    // "-65P" loses its whole text and leaves an empty key. That key is not listed, so the expected
    // checksum is empty and 9 fails.
    QTest::newRow("firmware: a size alone") << "fw" << "" << "-65P" << "9" << "65P=9"
                                            << "-Firmware Check=NG|The correct checksum is .";
    // Only an upper-case "P" size is stripped, so the key "a-65p" finds no entry.
    QTest::newRow("firmware: lower-case size kept") << "fw" << "" << "a-65p" << "9" << "a=9"
                                                    << "-Firmware Check=NG|The correct checksum is .";
    QTest::newRow("firmware: not listed") << "fw" << "" << "XYZ" << "9" << "ABC=1"
                                          << "-Firmware Check=NG|The correct checksum is .";
    QTest::newRow("firmware: empty list") << "fw" << "" << "XYZ" << "9" << ""
                                          << "-Firmware Check=NG|The correct checksum is .";
    // As the table defines it: an entry missing and a checksum not read
    // compare equal.
    QTest::newRow("firmware: not listed, checksum not read") << "fw" << "" << "XYZ" << "" << "ABC=1"
                                                             << "+Firmware Check=PASS|PASS";

    // The batch list, by the batch up to its first "$", or its first 13.
    QTest::newRow("batch: 16 without $") << "batch" << "ABCDEFGHIJKLMNOP" << "P" << "C1" << "ABCDEFGHIJKLM=C1"
                                         << "+Batch Check=PASS|PASS";
    // Exactly 13 characters are kept whole.
    QTest::newRow("batch: 13") << "batch" << "ABCDEFGHIJKLM" << "P" << "C1" << "ABCDEFGHIJKLM=C1"
                               << "+Batch Check=PASS|PASS";
    // Lookup is by exact key; a listed entry one character shorter does not match.
    QTest::newRow("batch: 13, shorter key listed") << "batch" << "ABCDEFGHIJKLM" << "P" << "C4" << "ABCDEFGHIJKL=C4"
                                                   << "-Batch Check=NG|The correct checksum is .";
    // A batch shorter than 13 is used whole.
    QTest::newRow("batch: 5") << "batch" << "ABCDE" << "P" << "C4" << "ABCDE=C4" << "+Batch Check=PASS|PASS";
    // "AB$CD$EF" is cut at the first '$' and becomes "AB".
    QTest::newRow("batch: up to the first $") << "batch" << "AB$CD$EF" << "P" << "C2" << "AB=C2"
                                              << "+Batch Check=PASS|PASS";
    // A '$' past position 13 still sets the cut, so the key keeps all 16 characters before it.
    QTest::newRow("batch: $ beyond 13") << "batch" << "ABCDEFGHIJKLMNOP$Q" << "P" << "C2" << "ABCDEFGHIJKLMNOP=C2"
                                        << "+Batch Check=PASS|PASS";
    // A leading '$' leaves an empty key, which is not listed.
    QTest::newRow("batch: $ first") << "batch" << "$ABC" << "P" << "C3" << "ABC=C3"
                                    << "-Batch Check=NG|The correct checksum is .";
    // The detail shows the listed checksum C9, not the frame's checksum.
    QTest::newRow("batch: listed, different") << "batch" << "AB$1" << "P" << "C3" << "AB=C9"
                                              << "-Batch Check=NG|The correct checksum is C9.";
    // An empty batch gives an empty key, which is not listed, so C5 fails.
    QTest::newRow("batch: empty") << "batch" << "" << "P" << "C5" << "X=C5"
                                  << "-Batch Check=NG|The correct checksum is .";
    QTest::newRow("batch: of 200") << "batch" << QString(200, 'B') << "P" << "C6" << QString(13, 'B') + "=C6"
                                   << "+Batch Check=PASS|PASS";
    // Neither side has a value: the missing entry and the empty checksum compare equal.
    QTest::newRow("batch: not listed, checksum not read") << "batch" << "AB" << "P" << "" << "X=1"
                                                          << "+Batch Check=PASS|PASS";
}

// "Firmware Check" and "Batch Check": the frame's checksum against the
// entry its list holds for it; a missing entry is an empty checksum.
void TestUnitVerdict::checksumChecks()
{
    QFETCH(QString, check);
    QFETCH(QString, batch);
    QFETCH(QString, product);
    QFETCH(QString, checksum);
    QFETCH(QString, list);
    QFETCH(QString, row);

    const CUnitVerdict verdict =
        CUnitVerdict::OfTest(kNoErrors, Live(batch, product, checksum), QString(), Checks(check, list), Words());
    const QStringList want{row, "+Signal Test=PASS|PASS"};
    QCOMPARE(Shown(verdict.Rows()), want);
    // The one check row alone decides both the overall verdict and ChecksPassed.
    QCOMPARE(verdict.Passed(), row.startsWith('+'));
    QCOMPARE(verdict.ChecksPassed(), row.startsWith('+'));
    QVERIFY(verdict.SignalPassed());

    // Off, or on a replayed log: no row.
    const CUnitVerdict off =
        CUnitVerdict::OfTest(kNoErrors, Live(batch, product, checksum), QString(), Checks(""), Words());
    // With every check off, only the signal row remains.
    QCOMPARE(Shown(off.Rows()), QStringList{"+Signal Test=PASS|PASS"});
    CUnitVerdict::SUnit replay = Replay(QString(), QString());
    replay.batch = batch;
    replay.product = product;
    replay.checksum = checksum;
    // The replay carries the same frame fields and the same check on, yet shows no check row.
    const CUnitVerdict replayed = CUnitVerdict::OfTest(kNoErrors, replay, QString(), Checks(check, list), Words());
    QCOMPARE(Shown(replayed.Rows()), QStringList{"+Signal Test=PASS|PASS"});
}

void TestUnitVerdict::overallAndFiling_data()
{
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("checks");
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<uint>("comWord");
    QTest::addColumn<uint>("dUsbWord");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("checksPassed");
    QTest::addColumn<bool>("signalPassed");
    QTest::addColumn<QString>("code");

    const QString sn = "+SN Check=PASS|PASS";
    const QString snNg = "-SN Check=NG|The correct serial number is X.";
    const QString signal = "+Signal Test=PASS|PASS";
    const QString signalNg = "-Signal Test=NG2|damaged" + kSentence;
    const QString firmware = "+Firmware Check=PASS|PASS";
    const QString batchNg = "-Batch Check=NG|The correct checksum is D.";

    // With list "ABC=C,S=D", product ABC-65P finds C and matches checksum "C". Batch "S" finds D,
    // which differs, so the batch check fails. Scanned "S" equals batch "S". Rows come in name
    // order: Batch, Firmware, SN, Signal.
    QTest::newRow("all three, in name order") << false << "sn,fw,batch" << "S" << 0u << 0u
                              << QStringList{"-Batch Check=NG|The correct checksum is D.", firmware, sn, signal}
                              << false << false << true << "PASS";
    QTest::newRow("checks pass") << false << "sn,fw" << "S" << 0u << 0u << QStringList{firmware, sn, signal} << true
                                 << true << true << "PASS";
    // A check fails: the overall verdict and the draw test go NG, the log
    // is still named by the signal test and the record has its code.
    QTest::newRow("SN fails, signal passes") << false << "sn" << "X" << 0u << 0u << QStringList{snNg, signal}
                                             << false << false << true << "PASS";
    // A failing signal test also makes ChecksPassed false, so the checks include it. The code
    // comes from the signal row: NG2.
    QTest::newRow("signal fails, checks pass") << true << "sn,fw" << "S" << 0u << 0u
                                               << QStringList{firmware, sn, signalNg} << false << false << false
                                               << "NG2";
    // "S" is listed as D, but the frame's checksum is C.
    QTest::newRow("batch fails") << false << "batch" << "" << 0u << 0u << QStringList{batchNg, signal} << false
                                 << false << true << "PASS";
    // A failed interface word left by an earlier replay: the overall
    // verdict is NG; the checks and the draw test are not concerned.
    QTest::newRow("earlier Com word failed") << false << "" << "" << kFailed << 0u << QStringList{signal} << false
                                             << true << true << "PASS";
    QTest::newRow("earlier D-Usb word failed") << false << "" << "" << 0u << kFailed << QStringList{signal} << false
                                               << true << true << "PASS";
}

// The overall verdict, the checks the draw test goes by, the signal pass that
// names the log and the code the record carries, for a plugged frame.
void TestUnitVerdict::overallAndFiling()
{
    QFETCH(bool, failing);
    QFETCH(QString, checks);
    QFETCH(QString, scanned);
    QFETCH(uint, comWord);
    QFETCH(uint, dUsbWord);
    QFETCH(QStringList, rows);
    QFETCH(bool, passed);
    QFETCH(bool, checksPassed);
    QFETCH(bool, signalPassed);
    QFETCH(QString, code);

    // The code and message are always set; they show only in the rows where the error map is
    // non-empty.
    CUnitVerdict::SUnit unit = Live("S", "ABC-65P", "C");
    unit.faultCode = "NG2";
    unit.faultMessage = "damaged";
    const CUnitVerdict verdict = CUnitVerdict::OfTest(failing ? kErrors : kNoErrors, unit, scanned,
                                                      Checks(checks, "ABC=C,S=D"), Words{comWord, dUsbWord});
    QCOMPARE(Shown(verdict.Rows()), rows);
    QCOMPARE(verdict.Passed(), passed);
    QCOMPARE(verdict.ChecksPassed(), checksPassed);
    QCOMPARE(verdict.SignalPassed(), signalPassed);
    QCOMPARE(verdict.Code(), code);
    // A plugged frame leaves the words as they were.
    QCOMPARE(verdict.Words().nCom, comWord);
    QCOMPARE(verdict.Words().nDUsb, dUsbWord);
}

void TestUnitVerdict::replayInterfaceResult_data()
{
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::addColumn<uint>("comBefore");
    QTest::addColumn<uint>("dUsbBefore");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<uint>("comAfter");
    QTest::addColumn<uint>("dUsbAfter");
    QTest::addColumn<bool>("passed");

    const QString signal = "+Signal Test=PASS|PASS";
    const QString signalNg = "-Signal Test=NG|NG" + kSentence;

    QTest::newRow("Com passed") << false << "Com Test" << "PASS" << 0u << 0u
                                << QStringList{"+Com Test=PASS|PASS", signal} << 0u << 0u << true;
    // A result other than PASS under "Com Test" sets nCom to the failed value.
    QTest::newRow("Com failed") << false << "Com Test" << "NG" << 0u << 0u << QStringList{"-Com Test=NG|NG", signal}
                                << kFailed << 0u << false;
    // Any result other than PASS fails; "FAIL" is shown as stored.
    QTest::newRow("D-Usb failed") << false << "D-Usb Test" << "FAIL" << 0u << 0u
                                  << QStringList{"-D-Usb Test=FAIL|FAIL", signal} << 0u << kFailed << false;
    // A passing stored result clears both earlier words, not just its own.
    QTest::newRow("D-Usb passed, earlier words cleared") << false << "D-Usb Test" << "PASS" << kFailed << kFailed
                                                         << QStringList{"+D-Usb Test=PASS|PASS", signal} << 0u << 0u
                                                         << true;
    // An empty name shows no row and still clears both words, so the overall verdict passes.
    QTest::newRow("none stored, earlier words cleared") << false << "" << "NG" << kFailed << kFailed
                                                        << QStringList{signal} << 0u << 0u << true;
    // The result must be exactly "PASS"; "pass" counts as failed.
    QTest::newRow("Com result in lower case") << false << "Com Test" << "pass" << 0u << 0u
                                              << QStringList{"-Com Test=pass|pass", signal} << kFailed << 0u
                                              << false;
    // Another name is shown as stored and sets no word.
    QTest::newRow("another name") << false << "Foo Test" << "NG" << 0u << 0u
                                  << QStringList{"-Foo Test=NG|NG", signal} << 0u << 0u << true;
    // The stored row sorts before the signal row, in name order.
    QTest::newRow("signal failed, Com passed") << true << "Com Test" << "PASS" << 0u << 0u
                                               << QStringList{"+Com Test=PASS|PASS", signalNg} << 0u << 0u << false;
    // A stored result never stands in for the signal test's own row.
    QTest::newRow("stored as the signal test") << true << "Signal Test" << "PASS" << 0u << 0u
                                               << QStringList{signalNg} << 0u << 0u << false;
}

// A replayed log's stored interface result: its row, as stored, and the
// words it leaves, which the overall verdict reads.
void TestUnitVerdict::replayInterfaceResult()
{
    QFETCH(bool, failing);
    QFETCH(QString, name);
    QFETCH(QString, result);
    QFETCH(uint, comBefore);
    QFETCH(uint, dUsbBefore);
    QFETCH(QStringList, rows);
    QFETCH(uint, comAfter);
    QFETCH(uint, dUsbAfter);
    QFETCH(bool, passed);

    const CUnitVerdict verdict = CUnitVerdict::OfTest(failing ? kErrors : kNoErrors, Replay(name, result), "S",
                                                      Checks("sn,fw,batch"), Words{comBefore, dUsbBefore});
    QCOMPARE(Shown(verdict.Rows()), rows);
    QCOMPARE(verdict.Words().nCom, comAfter);
    QCOMPARE(verdict.Words().nDUsb, dUsbAfter);
    QCOMPARE(verdict.Passed(), passed);
    // The interface result takes no part in the checks.
    QCOMPARE(verdict.ChecksPassed(), !failing);
    QCOMPARE(verdict.Code(), QString(failing ? "NG" : "PASS"));

    // Only a replayed log's stored result counts: a plugged frame's is not
    // shown and leaves the words as they were.
    CUnitVerdict::SUnit live = Live("S", "P", "C");
    live.interfaceResult = qMakePair(name, result);
    const CUnitVerdict plugged = CUnitVerdict::OfTest(kNoErrors, live, "S", Checks(""), Words{comBefore, dUsbBefore});
    QCOMPARE(Shown(plugged.Rows()), QStringList{"+Signal Test=PASS|PASS"});
    QCOMPARE(plugged.Words().nCom, comBefore);
    QCOMPARE(plugged.Words().nDUsb, dUsbBefore);
}

void TestUnitVerdict::interfaceTable_data()
{
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QString>("faultCode");
    QTest::addColumn<bool>("secondUsb");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<uint>("comWord");
    QTest::addColumn<uint>("dUsbWord");
    QTest::addColumn<QStringList>("rows"); // "+name=verdict"
    QTest::addColumn<bool>("passed");

    // Nothing is under test, so both failed words are ignored: no rows and a pass. The words come
    // back unchanged.
    QTest::newRow("nothing under test") << false << "" << false << false << kFailed << kFailed
                                        << QStringList{"+Signal Test=PASS"} << true;
    // The D-Usb row comes before the Com row here, which is not name order.
    QTest::newRow("both passed, D-Usb first") << false << "" << true << true << 0u << 0u
                                              << QStringList{"+Signal Test=PASS", "+D-Usb Test=PASS",
                                                             "+Com Test=PASS"}
                                              << true;
    QTest::newRow("Com failed") << false << "" << false << true << kFailed << 0u
                                << QStringList{"+Signal Test=PASS", "-Com Test=NG"} << false;
    QTest::newRow("D-Usb failed") << false << "" << true << false << 0u << kFailed
                                  << QStringList{"+Signal Test=PASS", "-D-Usb Test=NG"} << false;
    // Any nonzero word fails, not only the failed value.
    QTest::newRow("a word other than failed fails") << false << "" << true << false << 0u << 1u
                                                    << QStringList{"+Signal Test=PASS", "-D-Usb Test=NG"} << false;
    QTest::newRow("signal failed with its code") << true << "NG2" << false << false << 0u << 0u
                                                 << QStringList{"-Signal Test=NG2"} << false;
    QTest::newRow("signal failed without a code") << true << "" << false << false << 0u << 0u
                                                  << QStringList{"-Signal Test=NG"} << false;
    // Here the fault code judges on its own.
    QTest::newRow("a code without failing LEDs") << false << "NG3" << false << false << 0u << 0u
                                                 << QStringList{"-Signal Test=NG3"} << false;
}

// The interface test table: the signal test, then the interfaces under
// test judged by their words; it passes when every row does.
void TestUnitVerdict::interfaceTable()
{
    QFETCH(bool, failing);
    QFETCH(QString, faultCode);
    QFETCH(bool, secondUsb);
    QFETCH(bool, serial);
    QFETCH(uint, comWord);
    QFETCH(uint, dUsbWord);
    QFETCH(QStringList, rows);
    QFETCH(bool, passed);

    // secondUsb puts a D-Usb row in the table and serial puts a Com row, each judged by its word.
    const CUnitVerdict verdict = CUnitVerdict::OfInterfaces(failing ? kErrors : kNoErrors, faultCode, secondUsb,
                                                            serial, Words{comWord, dUsbWord});
    QStringList shown;
    // Details are left out, so only the name and verdict are compared.
    for (const CUnitVerdict::SRow& row : verdict.Rows())
        shown << (row.bPass ? "+" : "-") + row.name + "=" + row.verdict;
    QCOMPARE(shown, rows);
    QCOMPARE(verdict.Passed(), passed);
    // The signal row always comes first, so the code is its verdict. For example, "-Signal
    // Test=NG2" gives "NG2".
    QCOMPARE(verdict.Code(), rows.first().section('=', 1));
    // Building the table leaves both words as they were passed in.
    QCOMPARE(verdict.Words().nCom, comWord);
    QCOMPARE(verdict.Words().nDUsb, dUsbWord);
}

void TestUnitVerdict::interfaceWord_data()
{
    QTest::addColumn<bool>("tested");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::addColumn<uint>("word");

    // Not under test gives 0 whatever is stored.
    QTest::newRow("not under test") << false << "" << "" << 0u;
    QTest::newRow("not under test, stored NG") << false << "Com Test" << "NG" << 0u;
    QTest::newRow("named with PASS") << true << "Com Test" << "PASS" << 0u;
    // When under test, only the name "Com Test" with exactly "PASS" gives 0. Every other case
    // gives the failed value: another name, nothing stored, or a different case.
    QTest::newRow("named with NG") << true << "Com Test" << "NG" << kFailed;
    QTest::newRow("another interface's PASS") << true << "D-Usb Test" << "PASS" << kFailed;
    QTest::newRow("nothing stored") << true << "" << "" << kFailed;
    QTest::newRow("pass in lower case") << true << "Com Test" << "pass" << kFailed;
}

// The word an interface check records for "Com Test" from the device
// object's stored interface result.
void TestUnitVerdict::interfaceWord()
{
    QFETCH(bool, tested);
    QFETCH(QString, name);
    QFETCH(QString, result);
    QFETCH(uint, word);
    // The third argument is the interface whose word is asked for. The stored name must equal it
    // for a PASS to count.
    QCOMPARE(CUnitVerdict::InterfaceWord(tested, qMakePair(name, result), QStringLiteral("Com Test")), word);
}

// The details read in Chinese with the station's catalogue.
void TestUnitVerdict::detailsInChinese()
{
    InitStationResources();
    QTranslator translator;
    // QVERIFY stops the test here if the catalogue cannot be loaded, so nothing is installed in
    // that case.
    QVERIFY(translator.load(QStringLiteral(":/Language/CorvaneFactoryApp_zh.qm")));
    // QCoreApplication does not take ownership, so the local translator must be removed before it
    // goes out of scope.
    QCoreApplication::installTranslator(&translator);
    CUnitVerdict::SUnit unit = Live("B", "P", "C");
    unit.faultCode = "NG2";
    unit.faultMessage = "M";
    const CUnitVerdict verdict =
        CUnitVerdict::OfTest(kErrors, unit, "S", Checks("sn,fw,batch", "P=1,B=2"), Words());
    // The translator is removed before the comparison, yet the rows keep their Chinese details.
    // The text is therefore fixed when OfTest runs, and later tests see English.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(Shown(verdict.Rows()), (QStringList{QString::fromUtf8("-Batch Check=NG|正确的校验和是2。"),
                                                 QString::fromUtf8("-Firmware Check=NG|正确的校验和是1。"),
                                                 QString::fromUtf8("-SN Check=NG|正确的序列号是S。"),
                                                 QString::fromUtf8("-Signal Test=NG2|M 可以在触摸框页面查看具体问题！")}));
}

STATION_TEST_MAIN_CORE(TestUnitVerdict)
#include "tst_unitverdict.moc"
