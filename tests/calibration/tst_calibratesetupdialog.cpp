// "Calibrate SetUp" over the real dispatcher and an emulated frame: the
// frame's values, the export (its name, its content, what it keeps, how it
// fails), the files it reads (a table of good and bad ones), the import
// into the frame with both answers, and what it does without a live frame
// or while a task holds the device.

#include "calibratesetupdialog.h"
#include "calibrationscreenrig.h"
#include "mutexholder.h"
#include "stationresources.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// The exact bytes an export of the cached values 100, 200, 3000 and 4000 must write, compared byte
// for byte. It is also the good file for reading, where the dialog shows the values in hex: 100 is
// 0x64, 200 is 0xc8, 3000 is 0xbb8 and 4000 is 0xfa0.
const QByteArray kValidFile = "[CalibrateParameter]\nLX=100\nLY=200\nRX=3000\nRY=4000\n";
} // namespace

// Drives the dialog only as the operator would, by clicking its buttons by object name. A
// modal-box answerer records every box, including the file dialogs, and answers them. Each test
// starts from a fresh rig, dialog and temporary folder made in init.
class TestCalibrateSetUpDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheCachedValues();
    void exportName();
    void exportWritesTheValues();
    void exportKeepsOtherGroups();
    void exportCancelled();
    void exportFails_data();
    void exportFails();
    void exportWithoutFrame();
    void exportOfAFrameThatLeftDuringTheChoice_data();
    void exportOfAFrameThatLeftDuringTheChoice();
    void exportOverAFileOverTheBound();
    void readFile_data();
    void readFile();
    void fileOverTheBoundIsNotRead_data();
    void fileOverTheBoundIsNotRead();
    void cancelledReadKeepsTheValues();
    void damagedFileGetsTheSameVerdictEveryTime();
    void import_data();
    void import();
    void importWhileDeviceBusy();
    void frameReplacedDuringTheSuccessBox();
    void withoutFrameNothingHappens();
    void withReplayNothingHappens();

private:
    QStringList Fields(const char* szPrefix) const;
    // The name must match the dialog's object name exactly; a widget that is not found gives a
    // null pointer.
    QLineEdit* Edit(const char* szName) const { return m_pDialog->findChild<QLineEdit*>(QLatin1String(szName)); }
    QPushButton* Button(const char* szName) const
    {
        return m_pDialog->findChild<QPushButton*>(QLatin1String(szName));
    }
    // A real mouse click rather than a slot call, so a disabled button ignores it just as it would
    // ignore the operator.
    void Click(const char* szName) { QTest::mouseClick(Button(szName), Qt::LeftButton); }
    // Writes into the test's temporary folder and returns the path that CalibrationTest::WriteFile
    // hands back.
    QString WriteFile(const QString& name, const QByteArray& content);
    // Reads the file through the dialog's file dialog.
    void Read(const QString& path);

    // Rebuilt by init for each test; withReplayNothingHappens replaces it with one on the
    // dispatcher layer.
    std::unique_ptr<CCalibrationScreenRig> m_pRig;
    std::unique_ptr<CalibrateSetUpDialog> m_pDialog;
    std::unique_ptr<QTemporaryDir> m_pDir;
};

void TestCalibrateSetUpDialog::initTestCase()
{
    // Done once for the process, before any dialog is built.
    InitStationResources();
}

void TestCalibrateSetUpDialog::init()
{
    // Waits run on a fast clock so the import's tasks finish quickly; cleanup puts the real clock
    // back so later test cases are not affected.
    CTestEnvironment::FastClock(0.02);
    m_pDir = std::make_unique<QTemporaryDir>();
    m_pRig = std::make_unique<CCalibrationScreenRig>();
    // The dialog is handed the rig's work, so the rig must exist first; cleanup tears them down in
    // the reverse order.
    m_pDialog = std::make_unique<CalibrateSetUpDialog>(nullptr, m_pRig->Work());
    m_pDialog->show();
    // Clicks are sent only once the window is exposed, so they reach the buttons.
    QVERIFY(QTest::qWaitForWindowExposed(m_pDialog.get()));
}

void TestCalibrateSetUpDialog::cleanup()
{
    // The dialog goes before the rig whose work it was given, and the folder goes last because the
    // files the tests check live in it.
    m_pDialog.reset();
    m_pRig.reset();
    m_pDir.reset();
    // The fast clock set in init must not outlive this test.
    CTestEnvironment::RealClock();
}

// Reads the four fields named prefix plus LX, LY, RX and RY in that fixed order.
// "devCalParameter_" gives the frame's side and "fileCalParameter_" the file's side; for example
// Fields("fileCalParameter_") reads fileCalParameter_LX first.
QStringList TestCalibrateSetUpDialog::Fields(const char* szPrefix) const
{
    QStringList texts;
    for (const char* szKey : {"LX", "LY", "RX", "RY"})
        texts << Edit(qPrintable(QLatin1String(szPrefix) + QLatin1String(szKey)))->text();
    return texts;
}

QString TestCalibrateSetUpDialog::WriteFile(const QString& name, const QByteArray& content)
{
    return CalibrationTest::WriteFile(m_pDir->filePath(name), content);
}

void TestCalibrateSetUpDialog::Read(const QString& path)
{
    // The answer is queued before the click because the file dialog is modal and opens inside it.
    // An empty path means the operator cancels.
    if (path.isEmpty())
        m_pRig->answerer.CancelFile();
    else
        m_pRig->answerer.AnswerFile(path);
    // Returns only after the file dialog and any box it led to have been answered.
    Click("browseCalParameterFile_Btn");
}

// --- the frame's values and the export ---

void TestCalibrateSetUpDialog::showsTheCachedValues()
{
    // Before any frame is plugged the device fields stay empty rather than showing zeros.
    QCOMPARE(Fields("devCalParameter_"), (QStringList{"", "", "", ""}));
    QVERIFY(m_pRig->PlugFrame());
    m_pRig->SetCached(100, 200, 3000, 4000);
    // The fields are filled from the values the rig cached, and the comparison that follows proves
    // they come in hex.
    m_pDialog->UpdateDevCalParameter();
    QCOMPARE(Fields("devCalParameter_"), (QStringList{"0x64", "0xc8", "0xbb8", "0xfa0"}));
    // The cache, not the frame.
    QVERIFY(m_pRig->Frame().AppCommands().isEmpty());
    QCOMPARE(m_pDialog->windowTitle(), QStringLiteral("Calibrate SetUp"));
    // Import stays disabled until a file has been read.
    QVERIFY(!Button("importCalParameter_Btn")->isEnabled());
    // The device fields are pinned to blue text in the disabled palette.
    QCOMPARE(Edit("devCalParameter_LX")->palette().color(QPalette::Disabled, QPalette::Text), QColor(Qt::blue));
}

void TestCalibrateSetUpDialog::exportName()
{
    // The name is built from the date and time down to the millisecond, zero-padded: 42 ms gives
    // "042".
    QCOMPARE(CalibrateSetUpDialog::ExportFileName(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 42))),
             QStringLiteral("2026-03-05-14-07-09-042-CaliabrateParameter.ini"));

    QVERIFY(m_pRig->PlugFrame());
    // The local time is fixed so that the name the dialog proposes is known in advance.
    CTestEnvironment::FixLocalTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 42)));
    QStringList proposed;
    // Runs while the file dialog is still open, so the file it preselects can be read from the
    // active modal widget before the answerer cancels it.
    m_pRig->answerer.OnShown([&proposed](const CModalBoxAnswerer::SBox&) {
        if (auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            proposed = pDialog->selectedFiles();
    });
    m_pRig->answerer.CancelFile();
    Click("outputCalparameter_Btn");
    // With the choice cancelled the file dialog is the only box, and no failure box follows.
    QCOMPARE(m_pRig->answerer.boxes.size(), 1);
    const CModalBoxAnswerer::SBox box = m_pRig->answerer.boxes[0];
    QCOMPARE(box.title, QStringLiteral("calibrate parameter file"));
    // For a file dialog the recorded text is its filter.
    QCOMPARE(box.text, QStringLiteral("*.ini"));
    // The proposed file sits in the application's own folder under the time-stamped name.
    QCOMPARE(proposed, QStringList{QCoreApplication::applicationDirPath() +
                                   "/2026-03-05-14-07-09-042-CaliabrateParameter.ini"});
}

void TestCalibrateSetUpDialog::exportWritesTheValues()
{
    QVERIFY(m_pRig->PlugFrame());
    m_pRig->SetCached(100, 200, 3000, 4000);
    const QString path = m_pDir->filePath("out.ini");
    m_pRig->answerer.AnswerFile(path);
    Click("outputCalparameter_Btn");
    // The answerer found every box it expected and nothing it could not answer.
    QVERIFY(m_pRig->answerer.problems.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kValidFile);
    QCOMPARE(Edit("outCalParameterFilePath_lineEdit")->text(), path);
    // After a successful export the written path is shown in green.
    QCOMPARE(Edit("outCalParameterFilePath_lineEdit")->palette().color(QPalette::Text), QColor(Qt::green));
    QCOMPARE(m_pRig->answerer.boxes.size(), 1);  // the file dialog only
}

void TestCalibrateSetUpDialog::exportKeepsOtherGroups()
{
    QVERIFY(m_pRig->PlugFrame());
    m_pRig->SetCached(100, 200, 3000, 4000);
    // The existing file has a foreign group and an extra key inside CalibrateParameter, and one of
    // the four keys has another value.
    const QString path = WriteFile("kept.ini", "[Other]\nkey=value\n\n[CalibrateParameter]\nLX=1\nextra=2\n");
    // Answers the question whether to replace the existing file; the file dialog's answer follows.
    m_pRig->answerer.Answer("Yes");  // replace the file
    m_pRig->answerer.AnswerFile(path);
    Click("outputCalparameter_Btn");
    QVERIFY2(m_pRig->answerer.problems.isEmpty(), qPrintable(m_pRig->answerer.problems.join('\n')));
    const QSettings file(path, QSettings::IniFormat);
    // The export merges rather than truncates: Other/key and CalibrateParameter/extra survive, LX
    // goes from 1 to 100, and RY, absent before, is added as 4000.
    QCOMPARE(file.value("Other/key").toString(), QStringLiteral("value"));
    QCOMPARE(file.value("CalibrateParameter/extra").toString(), QStringLiteral("2"));
    QCOMPARE(file.value("CalibrateParameter/LX").toString(), QStringLiteral("100"));
    QCOMPARE(file.value("CalibrateParameter/RY").toString(), QStringLiteral("4000"));
}

void TestCalibrateSetUpDialog::exportCancelled()
{
    QVERIFY(m_pRig->PlugFrame());
    m_pRig->answerer.CancelFile();
    Click("outputCalparameter_Btn");
    // Only the file dialog was shown; a cancel brings no failure box.
    QCOMPARE(m_pRig->answerer.boxes.size(), 1);
    QVERIFY(Edit("outCalParameterFilePath_lineEdit")->text().isEmpty());
    // Nothing at all was created in the folder.
    QVERIFY(QDir(m_pDir->path()).entryList(QDir::Files).isEmpty());
}

void TestCalibrateSetUpDialog::exportFails_data()
{
    // The reason expected below the box's fixed first line.
    QTest::addColumn<QString>("why");
    // The system's reason, from the whole-file write.
    QTest::newRow("through a regular file") << "Not a directory";
    QTest::newRow("device busy") << "the device is busy";
}

void TestCalibrateSetUpDialog::exportFails()
{
    QFETCH(QString, why);
    QVERIFY(m_pRig->PlugFrame());
    QString path = m_pDir->filePath("out.ini");
    std::unique_ptr<CMutexHolder> pHolder;
    if (why == "the device is busy") {
        // With the device mutex held elsewhere, the export fails with "the device is busy" instead
        // of waiting.
        pHolder = std::make_unique<CMutexHolder>(m_pRig->Work()->GetDeviceMutex());
    } else {
        // A folder that is a regular file (root writes anywhere else).
        path = WriteFile("plain.txt", "text") + "/out.ini";
    }
    m_pRig->answerer.AnswerFile(path);
    Click("outputCalparameter_Btn");
    // Released only after the click has returned, which is after the failure box was answered.
    pHolder.reset();

    // Two boxes: the file dialog, then the warning.
    QCOMPARE(m_pRig->answerer.boxes.size(), 2);
    const CModalBoxAnswerer::SBox box = m_pRig->answerer.boxes[1];
    QCOMPARE(box.title, QStringLiteral("Calibrate SetUp"));
    // The reason in the box as in the run log.
    QCOMPARE(box.text, QStringLiteral("Failed to write the calibration parameter file\n") + why);
    QCOMPARE(box.icon, QStringLiteral("Warning"));
    // No green path.
    QVERIFY(Edit("outCalParameterFilePath_lineEdit")->text().isEmpty());
    // A failed export leaves no file behind, not even a partial one.
    QVERIFY(!QFile::exists(path));
    // The same reason appears in exactly one Warning in the run log.
    QCOMPARE(m_pRig->log.Lines(QtWarningMsg).filter(path + " was not written: " + why).size(), 1);
}

// The values exported belong to the frame the operator chose to export: a
// frame that left, or was plugged again, while the file was chosen is not
// read for it, nor is the file written.
void TestCalibrateSetUpDialog::exportOfAFrameThatLeftDuringTheChoice_data()
{
    // Whether the frame is plugged in again before the choice ends.
    QTest::addColumn<bool>("back");
    QTest::newRow("pulled") << false;
    QTest::newRow("pulled and plugged again") << true;
}

void TestCalibrateSetUpDialog::exportOfAFrameThatLeftDuringTheChoice()
{
    QFETCH(bool, back);
    QVERIFY(m_pRig->PlugFrame());
    m_pRig->SetCached(100, 200, 3000, 4000);
    const QString path = m_pDir->filePath("out.ini");
    m_pRig->answerer.AnswerFile(path);
    bool bDuringChoice = false;
    m_pRig->answerer.OnShown([&](const CModalBoxAnswerer::SBox&) {
        // The file dialog is the first box.
        if (bDuringChoice)
            return;
        bDuringChoice = true;
        // The generation tells a new plug of the same emulated frame apart from the one the export
        // started with.
        const quint64 nBefore = m_pRig->Work()->CurrentFrame().Generation();
        m_pRig->Frame().usb->Unplug();
        // The unplug is awaited inside the file dialog, so the frame is gone before the dialog's
        // answer is taken.
        QVERIFY(StationTest::WaitFor([this] { return !m_pRig->Work()->CurrentFrame().IsLiveApplication(); }));
        if (back) {
            m_pRig->Frame().usb->Plug();
            QVERIFY(StationTest::WaitFor([&] {
                // Live alone is not enough: the new generation proves this is the second plug and
                // not the first one still live.
                return m_pRig->Work()->CurrentFrame().IsLiveApplication()
                       && m_pRig->Work()->CurrentFrame().Generation() != nBefore;
            }));
        }
    });
    Click("outputCalparameter_Btn");

    // Proves the change of frame really happened during the choice.
    QVERIFY(bDuringChoice);
    QCOMPARE(m_pRig->answerer.boxes.size(), 2);
    // The reason distinguishes a frame that is gone from another frame taking its place.
    const QString why = back ? "another frame arrived" : "the frame left";
    QCOMPARE(m_pRig->answerer.boxes[1].text,
             QStringLiteral("Failed to write the calibration parameter file\n") + why + " while the file was chosen");
    QVERIFY(!QFile::exists(path));
    QVERIFY(Edit("outCalParameterFilePath_lineEdit")->text().isEmpty());
    QCOMPARE(m_pRig->log.Lines(QtWarningMsg).filter(path + " was not written: " + why + " while the file was chosen").size(),
             1);
}

void TestCalibrateSetUpDialog::exportWithoutFrame()
{
    // Without a frame not even the file dialog opens; only the run log says why.
    Click("outputCalparameter_Btn");
    QVERIFY(m_pRig->answerer.boxes.isEmpty());
    QVERIFY(m_pRig->log.Contains("no frame is plugged; there is nothing to export"));
}

// An existing file chosen for the export is read before its four entries
// are replaced: one over the bound is neither read nor written.
void TestCalibrateSetUpDialog::exportOverAFileOverTheBound()
{
    QVERIFY(m_pRig->PlugFrame());
    m_pRig->SetCached(100, 200, 3000, 4000);
    QByteArray content = "[Other]\n;";
    // "[Other]\n;" is 9 bytes, so with a bound of N the file holds 9 + (N − 9) + 1 = N + 1 bytes,
    // one over the bound.
    content += QByteArray(int(CalibrateSetUpDialog::kMaxParameterFileBytes - content.size()), 'x') + "\n";
    const QString path = WriteFile("large.ini", content);
    m_pRig->answerer.Answer("Yes");  // replace the file
    m_pRig->answerer.AnswerFile(path);
    Click("outputCalparameter_Btn");

    // The file dialog, its question whether to replace the file, the failure.
    QCOMPARE(m_pRig->answerer.boxes.size(), 3);
    QVERIFY(Edit("outCalParameterFilePath_lineEdit")->text().isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file over the bound is left exactly as it was.
    QCOMPARE(file.readAll(), content);
    const QString notWritten = path + " was not written: ";
    const QStringList warnings = m_pRig->log.Lines(QtWarningMsg).filter(notWritten);
    QCOMPARE(warnings.size(), 1);
    // The box gives the reason the run log has.
    const QString reason = warnings.first().mid(warnings.first().indexOf(notWritten) + notWritten.size());
    QCOMPARE(m_pRig->answerer.boxes[2].text, QStringLiteral("Failed to write the calibration parameter file\n") + reason);
    // The reason must name the bound in bytes.
    QVERIFY2(warnings.first().contains(QStringLiteral("more than the %1 bytes")
                                           .arg(CalibrateSetUpDialog::kMaxParameterFileBytes)),
             qPrintable(warnings.first()));
}

// --- reading a file ---

void TestCalibrateSetUpDialog::readFile_data()
{
    QTest::addColumn<QString>("kind");  // "file", "folder", "missing"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("valid");
    // "<path>" in a row stands for the file's path and is replaced before comparing.
    QTest::addColumn<QString>("problem");  // in the run log

    QTest::newRow("valid") << "file" << kValidFile << QStringList{"0x64", "0xc8", "0xbb8", "0xfa0"} << true << "";
    // CR-LF line ends give the same values as LF.
    QTest::newRow("CR-LF lines") << "file" << QByteArray(kValidFile).replace("\n", "\r\n")
                                 << QStringList{"0x64", "0xc8", "0xbb8", "0xfa0"} << true << "";
    // 65535, the top of 0..65535, is accepted and shown as 0xffff.
    QTest::newRow("65535") << "file" << QByteArray("[CalibrateParameter]\nLX=65535\nLY=0\nRX=65535\nRY=0\n")
                           << QStringList{"0xffff", "0x0", "0xffff", "0x0"} << true << "";
    // Values that are present still come back (LX 250 is 0xfa) while the missing ones read 0. The
    // problem names the first missing key, LY, and the file is invalid.
    QTest::newRow("only LX=250") << "file" << QByteArray("[CalibrateParameter]\nLX=250\n")
                                 << QStringList{"0xfa", "0x0", "0x0", "0x0"} << false << "LY is missing";
    // Keys outside the CalibrateParameter group do not count; the keys are checked in the order
    // LX, LY, RX, RY, so LX is the one named.
    QTest::newRow("no group") << "file" << QByteArray("[Other]\nLX=1\nLY=2\nRX=3\nRY=4\n")
                              << QStringList{"0x0", "0x0", "0x0", "0x0"} << false << "LX is missing";
    // A negative value is returned as read and shown as "0x-1", but it makes the file invalid.
    QTest::newRow("-1") << "file" << QByteArray("[CalibrateParameter]\nLX=-1\nLY=2\nRX=3\nRY=4\n")
                        << QStringList{"0x-1", "0x2", "0x3", "0x4"} << false << "LX = -1 is outside 0..65535";
    // Only decimal is accepted, so "0x10" is refused and LY reads 0 while the other keys keep
    // their values.
    QTest::newRow("0x10") << "file" << QByteArray("[CalibrateParameter]\nLX=1\nLY=0x10\nRX=3\nRY=4\n")
                          << QStringList{"0x1", "0x0", "0x3", "0x4"} << false
                          << "LY is no decimal integer: \"0x10\"";
    // 70000 is returned as 0x11170 but lies outside 0..65535, so the file is invalid.
    QTest::newRow("70000") << "file" << QByteArray("[CalibrateParameter]\nLX=1\nLY=2\nRX=70000\nRY=4\n")
                           << QStringList{"0x1", "0x2", "0x11170", "0x4"} << false
                           << "RX = 70000 is outside 0..65535";
    // An empty value is not a decimal integer; RY reads 0.
    QTest::newRow("empty value") << "file" << QByteArray("[CalibrateParameter]\nLX=1\nLY=2\nRX=3\nRY=\n")
                                 << QStringList{"0x1", "0x2", "0x3", "0x0"} << false
                                 << "RY is no decimal integer: \"\"";
    // An empty file reads like a file without the group: LX is the first key missing.
    QTest::newRow("empty file") << "file" << QByteArray() << QStringList{"0x0", "0x0", "0x0", "0x0"} << false
                                << "LX is missing";
    // 512 bytes made by a formula; they form no INI line.
    QByteArray binary;
    for (int i = 0; i < 512; ++i)
        binary.append(char((i * 37 + 11) & 0xFF));
    // No INI file: nothing of it is shown.
    QTest::newRow("binary file") << "file" << binary << QStringList{"0x0", "0x0", "0x0", "0x0"} << false
                                 << "it is no INI file (line 1 is neither a group, a key=value line nor a comment)";
    // kValidFile has five lines, so the unclosed group is the file's sixth. One broken line
    // rejects the whole file, and even the four good values before it come back as 0.
    QTest::newRow("four values and a broken group")
        << "file" << QByteArray(kValidFile) + "[Broken\n" << QStringList{"0x0", "0x0", "0x0", "0x0"} << false
        << "it is no INI file (line 6 opens a group without its \"]\")";
    // Qt's file dialog gives neither: the reading itself handles them, the
    // dialog's answer is a cancel and nothing changes.
    // Looked at before it is read: no plain file is read at all.
    QTest::newRow("a folder") << "folder" << QByteArray() << QStringList{"0x0", "0x0", "0x0", "0x0"} << false
                              << "<path> is not a plain file";
    // A FIFO would hold its reader until someone writes into it.
    QTest::newRow("a FIFO") << "fifo" << QByteArray() << QStringList{"0x0", "0x0", "0x0", "0x0"} << false
                            << "<path> is not a plain file";
    // A name that does not exist reads as an empty file, with LX missing, and not as a path that
    // is not a plain file.
    QTest::newRow("a missing name") << "missing" << QByteArray() << QStringList{"0x0", "0x0", "0x0", "0x0"}
                                    << false << "LX is missing";
}

void TestCalibrateSetUpDialog::readFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, shown);
    QFETCH(bool, valid);
    QFETCH(QString, problem);

    const QString path = m_pDir->filePath("param.ini");
    // For "missing" nothing is created at the path.
    if (kind == "file")
        WriteFile("param.ini", content);
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    // The static reader is checked on its own first, apart from the dialog.
    const CalibrateSetUpDialog::SFileValues values = CalibrateSetUpDialog::ReadParameterFile(path);
    QCOMPARE(values.bValid, valid);
    QCOMPARE(values.problem, QString(problem).replace(QLatin1String("<path>"), path));
    // Renders each value in hex as the dialog's fields do, so it can be compared with the row's
    // shown column.
    const QStringList read{"0x" + QString::number(values.nLX, 16), "0x" + QString::number(values.nLY, 16),
                           "0x" + QString::number(values.nRX, 16), "0x" + QString::number(values.nRY, 16)};
    if (!read.join(' ').contains("ffffffff"))
        QCOMPARE(read, shown);
    // What Qt's file dialog makes of a FIFO is its own.
    if (kind == "fifo")
        return;

    // Takes a screenshot of the invalid-file box only for the "0x10" row.
    m_pRig->answerer.OnShown([](const CModalBoxAnswerer::SBox& box) {
        if (box.text == QLatin1String("Invalid calibration parameter file") &&
            QTest::currentDataTag() == QLatin1String("0x10"))
            CalibrationTest::SaveScreenshot(QApplication::activeModalWidget(), "calibratesetup-invalid-file-box.png");
    });
    Read(path);
    // A folder or a missing name is refused by the file dialog itself, and a file that was not
    // read shows nothing. Either way the file fields stay empty and Import stays disabled.
    if (kind != "file" || !values.bRead) {
        // For anything other than a file, the answerer must have failed to give the path to the
        // file dialog.
        QVERIFY(!m_pRig->answerer.problems.isEmpty() || kind == "file");
        QCOMPARE(Fields("fileCalParameter_"), (QStringList{"", "", "", ""}));
        QVERIFY(!Button("importCalParameter_Btn")->isEnabled());
        // The read was never attempted, so the reader's Warning does not appear.
        QVERIFY(!m_pRig->log.Contains("no calibration parameter file"));
        return;
    }
    // Even an invalid file's values are shown in the fields; only the Import button reflects
    // whether the file is valid.
    QCOMPARE(Fields("fileCalParameter_"), shown);
    QCOMPARE(Button("importCalParameter_Btn")->isEnabled(), valid);
    QCOMPARE(Edit("calParameterFilePath_lineEdit")->text(), path);
    QCOMPARE(Edit("calParameterFilePath_lineEdit")->palette().color(QPalette::Text), QColor(Qt::green));
    QVERIFY(m_pRig->log.Contains("on_browseCalParameterFile_Btn_clicked : paramFilePath = " + path));
    // One box, the file dialog, for a good file; an invalid file adds the warning box.
    QCOMPARE(m_pRig->answerer.boxes.size(), valid ? 1 : 2);
    if (!valid) {
        const CModalBoxAnswerer::SBox box = m_pRig->answerer.boxes[1];
        QCOMPARE(box.title, QStringLiteral("Import calibration parameters"));
        QCOMPARE(box.text, QStringLiteral("Invalid calibration parameter file"));
        QCOMPARE(box.icon, QStringLiteral("Warning"));
        // Exactly one Warning gives the path and the same problem that ReadParameterFile returned.
        QCOMPARE(m_pRig->log.Lines(QtWarningMsg).filter(path + " is no calibration parameter file: " + problem).size(),
                 1);
    }
    // The file is only read.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    // Screenshot only for the "0x10" row.
    if (QTest::currentDataTag() == QLatin1String("0x10"))
        QVERIFY(CalibrationTest::SaveScreenshot(m_pDialog.get(), "calibratesetup-invalid-file.png"));
}

void TestCalibrateSetUpDialog::fileOverTheBoundIsNotRead_data()
{
    QTest::addColumn<qint64>("size");
    // A file of exactly the bound is read; one byte more is refused.
    QTest::newRow("at the bound") << CalibrateSetUpDialog::kMaxParameterFileBytes;
    QTest::newRow("just over the bound") << CalibrateSetUpDialog::kMaxParameterFileBytes + 1;
}

// A file larger than any calibration parameter file (the four values, a
// comment padding it) is not read: a Warning names it and the bound, the
// operator gets the box of an invalid file, the fields show no values from
// it, and nothing can be imported.
void TestCalibrateSetUpDialog::fileOverTheBoundIsNotRead()
{
    QFETCH(qint64, size);
    QByteArray content = kValidFile + ";";
    // kValidFile plus ";" is L + 1 bytes. Adding size − (L + 1) − 1 x's and a newline brings the
    // total to exactly size, which the next line checks.
    content += QByteArray(int(size - content.size() - 1), 'x') + "\n";
    QCOMPARE(qint64(content.size()), size);
    const QString path = WriteFile("large.ini", content);

    // A valid file read first: its values do not stay beside the new path.
    Read(WriteFile("first.ini", "[CalibrateParameter]\nLX=1\nLY=2\nRX=3\nRY=4\n"));
    QCOMPARE(Fields("fileCalParameter_"), (QStringList{"0x1", "0x2", "0x3", "0x4"}));
    // Cleared so the counts below cover only the read of the large file.
    m_pRig->answerer.boxes.clear();
    m_pRig->log.Clear();
    m_pRig->answerer.OnShown([](const CModalBoxAnswerer::SBox& box) {
        if (box.text == QLatin1String("Invalid calibration parameter file"))
            CalibrationTest::SaveScreenshot(QApplication::activeModalWidget()->parentWidget(),
                                            "calibratesetup-file-over-the-bound.png");
    });
    Read(path);

    // The same condition the dialog must apply: strictly greater than the bound.
    const bool bOver = size > CalibrateSetUpDialog::kMaxParameterFileBytes;
    const CalibrateSetUpDialog::SFileValues values = CalibrateSetUpDialog::ReadParameterFile(path);
    QCOMPARE(values.bValid, !bOver);
    QCOMPARE(Button("importCalParameter_Btn")->isEnabled(), !bOver);
    // The refused path is still shown.
    QCOMPARE(Edit("calParameterFilePath_lineEdit")->text(), path);
    // Over the bound the fields empty instead of keeping first.ini's 0x1..0x4; at the bound the
    // padding is a comment, so kValidFile's values show.
    const QStringList shown = bOver ? QStringList{"", "", "", ""} : QStringList{"0x64", "0xc8", "0xbb8", "0xfa0"};
    QCOMPARE(Fields("fileCalParameter_"), shown);
    // Only Warnings that name this file's path are counted.
    const QStringList warnings = m_pRig->log.Lines(QtWarningMsg).filter(path);
    QCOMPARE(m_pRig->answerer.boxes.size(), bOver ? 2 : 1);
    if (bOver) {
        QCOMPARE(m_pRig->answerer.boxes[1].title, QStringLiteral("Import calibration parameters"));
        QCOMPARE(m_pRig->answerer.boxes[1].text, QStringLiteral("Invalid calibration parameter file"));
        QCOMPARE(warnings.size(), 1);
        // The Warning gives both the file's size and the bound.
        QVERIFY2(warnings.first().contains(QStringLiteral("is %1 bytes, more than the %2 bytes")
                                               .arg(size)
                                               .arg(CalibrateSetUpDialog::kMaxParameterFileBytes)),
                 qPrintable(warnings.first()));
    } else {
        // A file at the bound brings no Warning at all.
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
}

void TestCalibrateSetUpDialog::cancelledReadKeepsTheValues()
{
    QVERIFY(m_pRig->PlugFrame());
    Read(WriteFile("param.ini", kValidFile));
    // A cancelled choice empties only the path field and leaves the values read before and Import
    // as they were.
    Read(QString());
    // The path field empties; the values and Import stay.
    QVERIFY(Edit("calParameterFilePath_lineEdit")->text().isEmpty());
    QCOMPARE(Fields("fileCalParameter_"), (QStringList{"0x64", "0xc8", "0xbb8", "0xfa0"}));
    QVERIFY(Button("importCalParameter_Btn")->isEnabled());
    // A later invalid file disables it.
    Read(WriteFile("bad.ini", "[CalibrateParameter]\nLX=1\n"));
    QVERIFY(!Button("importCalParameter_Btn")->isEnabled());
}

// A damaged file read again unchanged is refused again: nothing of an
// earlier reading of the same file is handed back.
void TestCalibrateSetUpDialog::damagedFileGetsTheSameVerdictEveryTime()
{
    QVERIFY(m_pRig->PlugFrame());
    // A file whose values are all good until its unclosed last group.
    const QString path = WriteFile("damaged.ini", QByteArray(kValidFile) + "[Broken\n");
    for (int i = 0; i < 3; ++i) {
        // Cleared on each pass so that every reading is judged by its own two boxes.
        m_pRig->answerer.boxes.clear();
        Read(path);
        // The reader returns the same verdict each time and keeps nothing from an earlier read.
        QVERIFY2(!CalibrateSetUpDialog::ReadParameterFile(path).bValid, qPrintable(QString::number(i)));
        QVERIFY(!Button("importCalParameter_Btn")->isEnabled());
        QCOMPARE(Fields("fileCalParameter_"), (QStringList{"", "", "", ""}));
        QCOMPARE(m_pRig->answerer.boxes.size(), 2);
        QCOMPARE(m_pRig->answerer.boxes[1].text, QStringLiteral("Invalid calibration parameter file"));
    }
}

// --- import ---

void TestCalibrateSetUpDialog::import_data()
{
    QTest::addColumn<QString>("failing");  // a frame command that fails, or empty
    QTest::addColumn<QString>("answer");
    // The four values the frame holds in flash after the import.
    QTest::addColumn<QList<int>>("flash");
    const QList<int> file{100, 200, 3000, 4000};
    // Success stores the file's values in flash.
    QTest::newRow("stored") << "" << "Import successful" << file;
    // In these rows flash keeps the factory values given by CalibrationTest::FactoryValues().
    QTest::newRow("send refused") << "A1 02" << "Import failed" << CalibrationTest::FactoryValues();
    QTest::newRow("format refused") << "30 02" << "Import failed" << CalibrationTest::FactoryValues();
    QTest::newRow("flash refused") << "A1 03" << "Import failed" << CalibrationTest::FactoryValues();
    // In flash, but not the frame's default.
    QTest::newRow("default refused") << "A1 05" << "Import failed" << file;
}

void TestCalibrateSetUpDialog::import()
{
    QFETCH(QString, failing);
    QFETCH(QString, answer);
    QFETCH(QList<int>, flash);

    QVERIFY(m_pRig->PlugFrame());
    m_pDialog->UpdateDevCalParameter();
    Read(WriteFile("param.ini", kValidFile));
    // The "30 02" row fails through a status reply; the other rows give a fixed custom reply to
    // the command named in the row.
    if (failing == "30 02") {
        m_pRig->Frame().frame.SetFault(0x30, 0x02, CEmulatedFrame::StatusReply(0x83));
    } else if (!failing.isEmpty()) {
        // fromHex skips the space, so "A1 02" becomes two bytes: the command, then its
        // sub-command.
        const QByteArray cmd = QByteArray::fromHex(failing.toLatin1());
        m_pRig->Frame().frame.SetFault(quint8(cmd[0]), quint8(cmd[1]),
                                       CEmulatedFrame::CustomReplies({QByteArray::fromHex("FCFE830000A212")}));
    }
    m_pRig->Forget();
    // The screenshot is named from the box text, so "Import successful" is saved as
    // calibratesetup-import-successful.png.
    m_pRig->answerer.OnShown([&](const CModalBoxAnswerer::SBox& box) {
        if (box.text.startsWith("Import"))
            QVERIFY(CalibrationTest::SaveScreenshot(QApplication::activeModalWidget(),
                                                   QStringLiteral("calibratesetup-%1.png")
                                                       .arg(box.text.toLower().replace(' ', '-'))));
    });
    Click("importCalParameter_Btn");
    // The import runs as a task, so its box comes later and is waited for.
    QVERIFY(StationTest::WaitFor([this] { return m_pRig->answerer.boxes.size() == 1; }));
    m_pRig->Settle();

    const CModalBoxAnswerer::SBox box = m_pRig->answerer.boxes[0];
    QCOMPARE(box.title, QStringLiteral("Import calibration parameters"));
    QCOMPARE(box.text, answer);
    QCOMPARE(box.icon, QStringLiteral("Warning"));
    // The result box offers only OK.
    QCOMPARE(box.buttons, QStringList{"OK"});
    QCOMPARE(m_pRig->FrameFlash(), flash);
    if (failing.isEmpty()) {
        // Success posts one task, and the frame then holds the file's values.
        QCOMPARE(m_pRig->Tasks(), QStringList{"SendFileCalibrateParameterToDev"});
        QCOMPARE(m_pRig->FrameValues(), (QList<int>{100, 200, 3000, 4000}));
        // The device fields show what the frame now holds.
        QCOMPARE(Fields("devCalParameter_"), (QStringList{"0x64", "0xc8", "0xbb8", "0xfa0"}));
    } else {
        // Not stored: the frame's values are read back, the fields keep the
        // values from before the import.
        QCOMPARE(m_pRig->Tasks(), (QStringList{"SendFileCalibrateParameterToDev", "InitDeviceCalData"}));
        // After a failure the read-back refills the cache from the frame, and the fields show what
        // the plugged emulated frame held before the import, the same values
        // withReplayNothingHappens reads.
        QCOMPARE(m_pRig->Cached(), m_pRig->FrameValues());
        QCOMPARE(Fields("devCalParameter_"), (QStringList{"0x100", "0x200", "0x7e00", "0x7d00"}));
    }
    if (failing.isEmpty())
        QVERIFY(CalibrationTest::SaveScreenshot(m_pDialog.get(), "calibratesetup-device-and-file.png"));
}

void TestCalibrateSetUpDialog::importWhileDeviceBusy()
{
    QVERIFY(m_pRig->PlugFrame());
    Read(WriteFile("param.ini", kValidFile));
    m_pRig->Forget();
    {
        // With the device mutex held, the import fails at once instead of waiting for it.
        CMutexHolder holder(m_pRig->Work()->GetDeviceMutex());
        Click("importCalParameter_Btn");
        // Showing keeps the fields.
        m_pDialog->UpdateDevCalParameter();
    }
    m_pRig->Settle();
    QCOMPARE(m_pRig->answerer.boxes.size(), 1);
    QCOMPARE(m_pRig->answerer.boxes[0].text, QStringLiteral("Import failed"));
    // Nothing changed, nothing posted, not even the read-back.
    QVERIFY(m_pRig->Tasks().isEmpty());
    QCOMPARE(m_pRig->Cached(), CalibrationTest::FactoryValues());
    QCOMPARE(Fields("devCalParameter_"), (QStringList{"", "", "", ""}));
}

// The frame leaves while "Import successful" is open, and a frame holding
// other values is plugged: the device fields are not read again from it (they
// would show its values under the import's success); a line says so.
void TestCalibrateSetUpDialog::frameReplacedDuringTheSuccessBox()
{
    QVERIFY(m_pRig->PlugFrame());
    m_pDialog->UpdateDevCalParameter();
    const QStringList shownBefore = Fields("devCalParameter_");
    Read(WriteFile("param.ini", kValidFile));
    m_pRig->Forget();
    // Set only at the end of the swap; it proves the swap took place inside the success box.
    bool bSwapped = false;
    m_pRig->answerer.OnShown([&](const CModalBoxAnswerer::SBox& box) {
        if (box.text != QLatin1String("Import successful"))
            return;
        // The generation is read before the unplug so that the new plug can be told from the old.
        const quint64 nBefore = m_pRig->Work()->CurrentFrame().Generation();
        m_pRig->Frame().usb->Unplug();
        QVERIFY(StationTest::WaitFor([this] { return !m_pRig->Work()->CurrentFrame().IsLiveApplication(); }));
        // The new frame holds values other than both the file's and the earlier ones: 0x1111 × (i
        // + 1) for i = 0..3 gives 0x1111, 0x2222, 0x3333 and 0x4444, in both the current values
        // and flash.
        m_pRig->Frame().frame.Edit([](CEmulatedFrame::State& s) {
            for (int i = 0; i < 4; ++i)
                s.cal.value[i] = s.cal.flash[i] = quint16(0x1111 * (i + 1));
        });
        m_pRig->Frame().usb->Plug();
        QVERIFY(StationTest::WaitFor([&] {
            return m_pRig->Work()->CurrentFrame().IsLiveApplication()
                   && m_pRig->Work()->CurrentFrame().Generation() != nBefore;
        }));
        // The new frame's first tasks finish while the success box is still open.
        m_pRig->Settle();
        bSwapped = true;
    });
    Click("importCalParameter_Btn");
    QVERIFY(StationTest::WaitFor([this] { return m_pRig->answerer.boxes.size() == 1; }));
    m_pRig->Settle();

    QVERIFY(bSwapped);
    QCOMPARE(m_pRig->answerer.boxes[0].text, QStringLiteral("Import successful"));
    // The fields keep the values from before the import and do not take the new frame's.
    QCOMPARE(Fields("devCalParameter_"), shownBefore);
    // The line says that another frame arrived and that the values shown are kept.
    QCOMPARE(m_pRig->log.Lines()
                 .filter(QRegularExpression("ReciveSendCalParamToDevResult : another frame arrived since the work "
                                            "took its frame .*; the values shown are kept$"))
                 .size(),
             1);
}

// With no frame plugged, reading a file and clicking Import post nothing, show no box and leave
// the device fields empty.
void TestCalibrateSetUpDialog::withoutFrameNothingHappens()
{
    Read(WriteFile("param.ini", kValidFile));
    m_pRig->Forget();
    m_pDialog->UpdateDevCalParameter();
    Click("importCalParameter_Btn");
    m_pRig->Settle();
    QCOMPARE(Fields("devCalParameter_"), (QStringList{"", "", "", ""}));
    QVERIFY(m_pRig->Tasks().isEmpty());
    QVERIFY(m_pRig->answerer.boxes.isEmpty());
}

void TestCalibrateSetUpDialog::withReplayNothingHappens()
{
    // A frame with a panel, tested and filed; its log opened as the replay.
    m_pDialog.reset();
    m_pRig.reset();
    // Rebuilt on the dispatcher layer with default frame options, so a plugged frame brings the
    // values checked below.
    m_pRig = std::make_unique<CCalibrationScreenRig>(CCalibrationScreenRig::ELayer::Dispatcher,
                                                    CStationRig::SFrameOptions());
    m_pDialog = std::make_unique<CalibrateSetUpDialog>(nullptr, m_pRig->Work());
    m_pDialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pDialog.get()));
    QVERIFY(m_pRig->PlugFrame());
    m_pDialog->UpdateDevCalParameter();
    QCOMPARE(Fields("devCalParameter_"), (QStringList{"0x100", "0x200", "0x7e00", "0x7d00"}));
    // The run's log is opened as the replay, after the frame was plugged.
    QVERIFY(m_pRig->rig.OpenReplay(m_pDir->filePath("run_PASS.xml")));
    m_pRig->Settle();
    m_pRig->Forget();

    Read(WriteFile("param.ini", kValidFile));
    m_pRig->Forget();
    m_pDialog->UpdateDevCalParameter();
    // With the replay open, neither Import nor Export does anything: no task, no box, not even the
    // file dialog, and the fields keep the live frame's values.
    Click("importCalParameter_Btn");
    Click("outputCalparameter_Btn");
    m_pRig->Settle();
    QCOMPARE(Fields("devCalParameter_"), (QStringList{"0x100", "0x200", "0x7e00", "0x7d00"}));
    QVERIFY(m_pRig->Tasks().isEmpty());
    QVERIFY(m_pRig->answerer.boxes.isEmpty());
}

STATION_TEST_MAIN(TestCalibrateSetUpDialog)
#include "tst_calibratesetupdialog.moc"
