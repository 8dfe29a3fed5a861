// The calibration view over the real dispatcher: every calibration message
// through the real slot (the tasks it starts, the log rows, the run-log lines,
// the toast and the deviation question), the buttons as frames arrive and
// leave, a removal while the question is open, the screen of a refused
// start, the tool buttons, the log's menu and the ways out of the view.

#include "caladvancedsettingview.h"
#include "calibratesetupdialog.h"
#include "calviewrig.h"
#include "finetuningcalibrateview.h"
#include "modalboxanswerer.h"
#include "runlogcapture.h"
#include "stationresources.h"
#include "testenvironment.h"
#include "toastdlg.h"
#include "toastrecorder.h"
#include "waitfor.h"

#include <QCursor>
#include <QLabel>
#include <QJsonDocument>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {
// Product name the emulated frame reports; after a plug with the view open, the log's first row
// reads "Product:" followed by this name.
const QString kProduct = QStringLiteral("KT-T65WHSUR-10P");
// The log's value row is LX, LY, RX and RY joined by '-', so calData "100","200","7e00","7d00"
// becomes this string.
const QString kValues = QStringLiteral("100-200-7e00-7d00");
// Log row the view adds when a deviation answer is dropped because the frame changed while the
// question was open; the tests count it to tell an applied answer from a dropped one.
const QString kNotApplied =
    QStringLiteral("The frame changed while the question was open; the answer was not applied to it");
// Exact text of the deviation question that messages() compares whenever a row expects the box to
// be asked.
const QString kDeviation =
    QStringLiteral("The calibration deviation is too large, do you want to save the current parameters!");

// Invalid JSON or a document that is not an object gives an empty object here, which is why
// messages() accepts an empty result only for the "{}" row.
QJsonObject Json(const QString& text)
{
    // object() on a null or array document returns an empty QJsonObject rather than failing.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}
} // namespace

// Each test function runs between init() and cleanup(), which build and destroy a fresh view rig
// and run-log capture, so no frame, log row or task carries over from one data row to the next.
class TestCalibrateView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void construction();
    void messages_data();
    void messages();
    void deviceEventsWhileTheQuestionIsOpen();
    void answerForTheFrameAskedAbout_data();
    void answerForTheFrameAskedAbout();
    void buttonsFollowTheFrame();
    void openingReadsTheCalibrationData_data();
    void openingReadsTheCalibrationData();
    void screenShowsWhenTheStartIsRefused();
    void leaving_data();
    void leaving();
    void otherKeysDoNothing();
    void toolButtons();
    void logMenuAtTheCursor();

private:
    // Tasks the dispatcher started since the last Clear, without its own.
    QStringList Tasks() const;
    // The mode is set on the emulated frame before it is plugged, so the arrival is seen in that
    // mode; Application is the mode the calibration buttons accept.
    bool Plug(CEmulatedFrame::Mode mode = CEmulatedFrame::Mode::Application);
    bool Unplug();

    // Owns the view under test, its owning main window, the dispatcher (Work()) and the emulated
    // frame, and is recreated for every test.
    CCalViewRig m_view;
    // Held by pointer so init() can make a new capture and cleanup() can drop it after the view is
    // gone.
    std::unique_ptr<CRunLogCapture> m_pLog;
};

void TestCalibrateView::initTestCase()
{
    // Runs once, before the first test, so every view built in init() finds its resources.
    InitStationResources();
}

void TestCalibrateView::init()
{
    // Every test starts on the fast clock with factor 0.02; cleanup() restores the real clock, and
    // screenShowsWhenTheStartIsRefused switches back early by itself.
    CTestEnvironment::FastClock(0.02);
    // The capture exists before Create(), so it also holds what the new view and its dispatcher do
    // while starting; tests that only want their own effects call Clear() first.
    m_pLog = std::make_unique<CRunLogCapture>();
    m_view.Create();
    // The toast dialog is a shared singleton that outlives each view, so it is hidden here and
    // again in cleanup() to keep one test's toast out of the next.
    CToast::Instance()->Dialog()->hide();
}

void TestCalibrateView::cleanup()
{
    // The view goes before the capture, so anything logged while the view is torn down still has a
    // capture to land in.
    m_view.Destroy();
    m_pLog.reset();
    CToast::Instance()->Dialog()->hide();
    CTestEnvironment::RealClock();
}

QStringList TestCalibrateView::Tasks() const
{
    // All tasks the capture recorded since its last Clear, in start order.
    QStringList tasks = m_pLog->Tasks();
    // Both names are removed wherever they appear, so the expected lists in the tests never need
    // to include them.
    tasks.removeAll(QStringLiteral("InitEnvironmentValid"));
    tasks.removeAll(QStringLiteral("__settle__"));
    return tasks;
}

bool TestCalibrateView::Plug(CEmulatedFrame::Mode mode)
{
    // Arrival is detected by the window's status list growing by at least one entry, not by a
    // fixed wait.
    const int nBefore = m_view.Window()->statuses.size();
    m_view.Frame().frame.SetMode(mode);
    m_view.Frame().usb->Plug();
    // WaitFor gives up and returns false if no new status arrives, and the callers wrap Plug() in
    // QVERIFY.
    if (!StationTest::WaitFor([&] { return m_view.Window()->statuses.size() > nBefore; }))
        return false;
    // Settling after the arrival lets the tasks it started (such as InitDeviceCalData when the
    // view is open) finish before the caller checks buttons or tasks.
    m_view.rig->Settle();
    return true;
}

bool TestCalibrateView::Unplug()
{
    // Unlike Plug(), nothing is settled afterwards: callers check the buttons and log right after
    // the window has seen the removal.
    const int nBefore = m_view.Window()->statuses.size();
    m_view.Frame().usb->Unplug();
    return StationTest::WaitFor([&] { return m_view.Window()->statuses.size() > nBefore; });
}

void TestCalibrateView::construction()
{
    VeloraCalibrateView* pView = m_view.view;
    // The title and the version label carry the same text.
    QCOMPARE(pView->windowTitle(), QStringLiteral("KESTREL-CUSTOMER 0.0.0.6"));
    QCOMPARE(pView->size(), QSize(1051, 726));
    QVERIFY(pView->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(pView->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(pView->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // With no frame plugged, neither Calibrate nor Reset can be pressed.
    QVERIFY(!m_view.CalButton()->isEnabled());
    QVERIFY(!m_view.ResetButton()->isEnabled());
    // The mode combo starts on the first of its three entries, four-point calibration, which is
    // the mode screenShowsWhenTheStartIsRefused relies on.
    QCOMPARE(m_view.Mode()->count(), 3);
    QCOMPARE(m_view.Mode()->itemText(0), QStringLiteral("Four-point calibration"));
    QCOMPARE(m_view.Mode()->itemText(1), QStringLiteral("Fine-tuning calibration"));
    QCOMPARE(m_view.Mode()->itemText(2), QStringLiteral("Manual tuning"));
    QCOMPARE(m_view.Mode()->currentIndex(), 0);
    // The screens and dialogs belong to the main window, not to the view.
    QVERIFY(m_view.Screen());
    QCOMPARE(m_view.Screen()->parentWidget(), m_view.owner.get());
    QVERIFY(m_view.owner->findChild<CalibrateSetUpDialog*>(QString(), Qt::FindDirectChildrenOnly));
    QVERIFY(m_view.owner->findChild<CCalAdvancedSettingView*>(QString(), Qt::FindDirectChildrenOnly));
    QVERIFY(m_view.owner->findChild<CFineTuningCalibrateView*>(QString(), Qt::FindDirectChildrenOnly));
    auto* pTouch = pView->findChild<QToolButton*>(QStringLiteral("touchEnToolButton"));
    auto* pVersion = pView->findChild<QLabel*>(QStringLiteral("ver_label"));
    // Both must exist before their visibility is checked, or the later dereferences would crash
    // the test.
    QVERIFY(pTouch && pVersion);
    QCOMPARE(pVersion->text(), QStringLiteral("KESTREL-CUSTOMER 0.0.0.6"));
    // isVisible() is false for any widget whose window was never shown, so the view is shown first
    // to make the two hidden checks mean the widgets themselves are hidden.
    pView->show();
    QVERIFY(!pTouch->isVisible());
    QVERIFY(!pVersion->isVisible());
    // Every tool button shows its picture.
    for (const char* szName : {"drawButton", "signalToolButton", "upgradeToolButton", "lstActionToolButton",
                               "exitToolButton", "touchEnToolButton"}) {
        auto* pButton = pView->findChild<QToolButton*>(QLatin1String(szName));
        // The button's object name is the failure message, so a missing button or icon is named in
        // the output.
        QVERIFY2(pButton && !pButton->icon().isNull(), szName);
        QCOMPARE(pButton->iconSize(), QSize(48, 48));
    }
    // These shortcuts are the keys leaving() presses: PageUp for the signal test, U for upgrade
    // and Escape for exit.
    QCOMPARE(pView->findChild<QToolButton*>(QStringLiteral("signalToolButton"))->shortcut(),
             QKeySequence(Qt::Key_PageUp));
    QCOMPARE(pView->findChild<QToolButton*>(QStringLiteral("upgradeToolButton"))->shortcut(), QKeySequence(Qt::Key_U));
    QCOMPARE(pView->findChild<QToolButton*>(QStringLiteral("exitToolButton"))->shortcut(),
             QKeySequence(Qt::Key_Escape));
}

void TestCalibrateView::messages_data()
{
    QTest::addColumn<QString>("message");
    // Whether the view is opened before the message; the hidden rows show which messages act only
    // while it is open.
    QTest::addColumn<bool>("visible");
    // An empty answer marks rows where no question is expected.
    QTest::addColumn<QString>("answer");    // the deviation question: "Yes", "No", "close"
    // Dispatcher tasks expected after settling, without InitEnvironmentValid and __settle__.
    QTest::addColumn<QStringList>("tasks");
    // Texts expected in the log table, row by row.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("logged"); // run-log lines of the result codes
    // The single toast tip expected, or "" for none.
    QTest::addColumn<QString>("toast");
    // Whether exactly one deviation question box is expected.
    QTest::addColumn<bool>("asks");

    // Shared empty list for the columns a row expects to stay empty.
    const QStringList none;
    // %1 takes the product name; the four calData values render as kValues.
    const QString usb = R"({"usb":true,"device":{"Product":"%1","calData":{"LX":"100","LY":"200","RX":"7e00","RY":"7d00"}}})";

    // Steps.
    QTest::newRow("step 1") << R"({"step":1})" << true << "" << QStringList{"STEP_1"} << none << none << "" << false;
    // Steps 1 to 4 each start the matching STEP_n task and nothing else.
    QTest::newRow("step 2") << R"({"step":2})" << true << "" << QStringList{"STEP_2"} << none << none << "" << false;
    QTest::newRow("step 3") << R"({"step":3})" << true << "" << QStringList{"STEP_3"} << none << none << "" << false;
    QTest::newRow("step 4") << R"({"step":4})" << true << "" << QStringList{"STEP_4"} << none << none << "" << false;
    // Step 5 starts the check even with the view hidden, and step 5.0 shows that a JSON number
    // written with a fraction part of zero counts as 5.
    QTest::newRow("step 5") << R"({"step":5})" << false << "" << QStringList{"STEP_CHECK"} << none << none << ""
                            << false;
    QTest::newRow("step 5.0") << R"({"step":5.0})" << true << "" << QStringList{"STEP_CHECK"} << none << none << ""
                              << false;
    // No frame is plugged: nothing is stored, and the view says so (the
    // confirmation of a stored run is in tst_calibrationview_screens).
    QTest::newRow("step 6 accepted") << R"({"step":6})" << true << "" << QStringList{"STEP_END_OK"} << none << none
                                     << "Calibration not saved" << false;
    // Step 7 asks the deviation question; Yes sends STEP_END_OK and gets the same "not saved"
    // toast as an accepted step 6, No sends STEP_END_FAIL with no toast, and closing the box sends
    // no step end at all.
    QTest::newRow("step 7 Yes") << R"({"step":7})" << true << "Yes" << QStringList{"STEP_END_OK"} << none << none
                                << "Calibration not saved" << true;
    QTest::newRow("step 7 No") << R"({"step":7})" << true << "No" << QStringList{"STEP_END_FAIL"} << none << none
                               << "" << true;
    QTest::newRow("step 7 box closed") << R"({"step":7})" << true << "close" << none << none << none << "" << true;
    // Values outside 1 to 7, a quoted number, a fraction, very large or huge magnitudes, a
    // boolean, null and an array each start nothing and log nothing.
    for (const char* szStep : {"0", "8", "-1", "\"3\"", "2.5", "1099511627776", "-1099511627776", "1e300", "true",
                               "null", "[1]"})
        QTest::newRow(qPrintable(QStringLiteral("step %1").arg(QLatin1String(szStep))))
            << QStringLiteral(R"({"step":%1})").arg(QLatin1String(szStep)) << true << "" << none << none << none
            << "" << false;
    // When a message carries a step, its funcResult is not acted on: 802a0000 would start
    // RESET_CAL_DATA on its own, but here only STEP_2 is expected and no result line is logged.
    QTest::newRow("step and funcResult") << R"({"funcResult":"802a0000","step":2})" << true << ""
                                         << QStringList{"STEP_2"} << none << none << "" << false;

    // Device data.
    QTest::newRow("usb visible") << usb.arg(kProduct) << true << "" << none
                                 << QStringList{"Product:" + kProduct, kValues} << none << "" << false;
    // The same message with the view hidden adds no rows.
    QTest::newRow("usb hidden") << usb.arg(kProduct) << false << "" << none << none << none << "" << false;
    // With "usb" false the whole message is ignored, including the step and the Complete values it
    // also carries.
    QTest::newRow("usb false") << R"({"usb":false,"step":1,"Complete":{"LX":"1"}})" << true << "" << none << none
                               << none << "" << false;
    // A missing Product still gives the "Product:" row, with nothing after the colon.
    QTest::newRow("usb without Product")
        << R"({"usb":true,"device":{"calData":{"LX":"1","LY":"2","RX":"3","RY":"4"}}})" << true << "" << none
        << QStringList{"Product:", "1-2-3-4"} << none << "" << false;
    // When device is not an object, all four values are empty, so the value row is just the three
    // separators.
    QTest::newRow("device not an object") << R"({"usb":true,"device":"KT"})" << true << "" << none
                                          << QStringList{"Product:", "---"} << none << "" << false;
    // Numbers are shown in decimal as written, while null and a missing key both give an empty
    // part: 256, null, "7e00" and no RY become "256--7e00-".
    QTest::newRow("calData numbers and null")
        << R"({"usb":true,"device":{"Product":"P","calData":{"LX":256,"LY":null,"RX":"7e00"}}})" << true << ""
        << none << QStringList{"Product:P", "256--7e00-"} << none << "" << false;
    // Complete values are logged as one joined row with no product row.
    QTest::newRow("Complete") << R"({"Complete":{"LX":"a","LY":"b","RX":"c","RY":"d"}})" << true << "" << none
                              << QStringList{"a-b-c-d"} << none << "" << false;
    QTest::newRow("Complete hidden") << R"({"Complete":{"LX":"a"}})" << false << "" << none << none << none << ""
                                     << false;
    // An empty object and a key the view does not know change nothing.
    QTest::newRow("empty object") << "{}" << true << "" << none << none << none << "" << false;
    QTest::newRow("unknown key") << R"({"result":"802a0000"})" << true << "" << none << none << none << "" << false;

    // Results: the exact codes.
    const struct
    {
        const char* szCode;
        const char* szText;
    } kExact[] = {{"80250000", "ERROR_CODE_FAILED_AreaCalibrate!"}, {"80260000", "ERROR_CODE_FAILED_GetCalData!"},
                  {"80270000", "ERROR_CODE_FAILED_SaveAsDefault!"}, {"80280000", "ERROR_CODE_FAILED_ResetCalData!"},
                  {"80290000", "ERROR_CODE_FAILED_SaveToFlash!"}};
    // These codes log a line but start no task, unlike 802a0000 below.
    for (const auto& row : kExact)
        QTest::newRow(row.szCode) << QStringLiteral(R"({"funcResult":"%1"})").arg(QLatin1String(row.szCode)) << true
                                  << "" << none << none << QStringList{QLatin1String(row.szText)} << "" << false;
    // 802a0000 is the only code expected to start a task: it logs its line and starts
    // RESET_CAL_DATA.
    QTest::newRow("802a0000 resets") << R"({"funcResult":"802a0000"})" << true << "" << QStringList{"RESET_CAL_DATA"}
                                     << none << QStringList{"ERROR_CODE_FAILED_SetCalStep!"} << "" << false;
    // Zero logs the success line whether it is sent as a string or as a number.
    QTest::newRow("0") << R"({"funcResult":"0"})" << true << "" << none << none << QStringList{"ERROR_CODE_SUCCESS!"}
                       << "" << false;
    QTest::newRow("0 as a number") << R"({"funcResult":0})" << true << "" << none << none
                                   << QStringList{"ERROR_CODE_SUCCESS!"} << "" << false;
    // The codes the dispatcher really sends: the operation's text and the code.
    QTest::newRow("802a0001 ten time-outs") << R"({"funcResult":"802a0001"})" << true << "" << none << none
                                            << QStringList{"ERROR_CODE_FAILED_SetCalStep! 802a0001"} << "" << false;
    QTest::newRow("802a0004 interrupted") << R"({"funcResult":"802a0004"})" << true << "" << none << none
                                          << QStringList{"ERROR_CODE_FAILED_SetCalStep! 802a0004"} << "" << false;
    QTest::newRow("8025ffff") << R"({"funcResult":"8025ffff"})" << true << "" << none << none
                              << QStringList{"ERROR_CODE_FAILED_AreaCalibrate! 8025ffff"} << "" << false;
    QTest::newRow("80280002") << R"({"funcResult":"80280002"})" << true << "" << none << none
                              << QStringList{"ERROR_CODE_FAILED_ResetCalData! 80280002"} << "" << false;
    // Anything else is ignored.
    for (const char* szText : {"802A0001", "802A0000", "2", "802b0001", "802a001", "0802a0001", "80240001",
                               "80000001", "802a0001 ", "-802a0001", ""})
        QTest::newRow(qPrintable(QStringLiteral("funcResult \"%1\"").arg(QLatin1String(szText))))
            << QStringLiteral(R"({"funcResult":"%1"})").arg(QLatin1String(szText)) << true << "" << none << none
            << none << "" << false;
    // A large numeric funcResult is ignored, unlike the numeric 0 above.
    QTest::newRow("funcResult 2150236161 as a number") << R"({"funcResult":2150236161})" << true << "" << none
                                                        << none << none << "" << false;
}

void TestCalibrateView::messages()
{
    QFETCH(QString, message);
    QFETCH(bool, visible);
    QFETCH(QString, answer);
    QFETCH(QStringList, tasks);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, logged);
    QFETCH(QString, toast);
    QFETCH(bool, asks);

    const QJsonObject msg = Json(message);
    // Guards against a mistyped data row: Json() returns an empty object for bad text, which would
    // otherwise pass silently as if it were the "{}" row.
    QVERIFY(message == QLatin1String("{}") || !msg.isEmpty());
    if (visible)
        m_view.Open();
    // Settling and clearing here removes whatever opening the view did, so the comparisons below
    // see only the message's effects.
    m_view.rig->Settle();
    m_pLog->Clear();

    // "close": the box goes without a button pressed (as when its window
    // is closed), which answers neither Yes nor No.
    CModalBoxAnswerer answerer;
    // The answer is set before the message, since the box opens while the emit is still running;
    // rows that expect no box still set it and then check that none appeared.
    answerer.Answer(answer == QLatin1String("close") ? QString() : answer);

    // As the dispatcher sends it.
    CToastRecorder toasts;
    // The signal is emitted on the dispatcher itself, so the message reaches the view through the
    // same connection the dispatcher uses.
    emit m_view.Work()->EmitCalibrateMsg(msg);
    // Settling lets any started task run to the point where the capture lists it.
    m_view.rig->Settle();

    QCOMPARE(Tasks(), tasks);
    QCOMPARE(m_view.LogTexts(), rows);
    // Only info-level lines containing "ERROR_CODE_" are compared, so other run-log lines do not
    // disturb the expected list.
    QCOMPARE(m_pLog->Lines(QtInfoMsg).filter(QStringLiteral("ERROR_CODE_")), logged);
    QCOMPARE(toasts.tips, toast.isEmpty() ? QStringList{} : QStringList{toast});
    QCOMPARE(answerer.boxes.size(), asks ? 1 : 0);
    if (asks) {
        const CModalBoxAnswerer::SBox box = answerer.boxes.first();
        QCOMPARE(box.kind, CModalBoxAnswerer::EKind::Message);
        QCOMPARE(box.title, QStringLiteral("Calibration complete"));
        QCOMPARE(box.text, kDeviation);
        QCOMPARE(box.icon, QStringLiteral("Information"));
        // The buttons are sorted before comparing because the order a message box lays them out in
        // depends on the platform style.
        QStringList buttons = box.buttons;
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"No", "Yes"}));
    }
    // The answerer collects anything it could not handle, and the joined list becomes the failure
    // message.
    QVERIFY2(answerer.problems.isEmpty(), qPrintable(answerer.problems.join('\n')));
    // The time column holds the local time of each row.
    for (const QString& time : m_view.Column(0))
        QVERIFY2(QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid(), qPrintable(time));
}

// The deviation question runs its own event loop: a frame that leaves and a
// device message meanwhile reach the view; the answer is for the frame that
// left, so nothing is sent, and both logs say so.
void TestCalibrateView::deviceEventsWhileTheQuestionIsOpen()
{
    m_view.Open();
    // The arrival enables Calibrate, which shows the view accepted the frame before the question
    // is asked.
    QVERIFY(Plug());
    QVERIFY(m_view.CalButton()->isEnabled());
    // With the view open the arrival read the calibration data.
    QTRY_COMPARE(m_view.LogTexts(), (QStringList{"Product:" + kProduct, kValues}));
    // Clearing after the arrival's rows leaves only lines written during the question in the run
    // log.
    m_pLog->Clear();

    CModalBoxAnswerer answerer;
    answerer.Answer(QStringLiteral("Yes"));
    bool bInside = false;
    // The callback runs while the box's own event loop is active, so the device message and the
    // removal reach the view before the answer is given.
    answerer.OnShown([&](const CModalBoxAnswerer::SBox&) {
        bInside = true;
        emit m_view.Work()->EmitCalibrateMsg(
            Json(R"({"usb":true,"device":{"Product":"P2","calData":{"LX":"1","LY":"2","RX":"3","RY":"4"}}})"));
        m_view.Frame().usb->Unplug();
        // WaitFor spins events until the removal has disabled Calibrate, so the answer comes only
        // after the view has seen the frame go.
        QVERIFY(StationTest::WaitFor([this] { return !m_view.CalButton()->isEnabled(); }));
    });
    // The emit returns only after the box has been answered, which is why bInside can be checked
    // right after it.
    emit m_view.Work()->EmitCalibrateMsg(Json(R"({"step":7})"));
    QVERIFY(bInside);
    // Rows come in event order: the original frame's two rows, the two from the message sent
    // during the question, the disconnect row, and last the not-applied row added once the Yes
    // answer was dropped.
    QCOMPARE(m_view.LogTexts(), (QStringList{"Product:" + kProduct, kValues, "Product:P2", "1-2-3-4",
                                             "Device is disconnected", kNotApplied}));
    QVERIFY(!m_view.CalButton()->isEnabled());
    QVERIFY(!m_view.ResetButton()->isEnabled());
    m_view.rig->Settle();
    // No step end task was started, because the answer belonged to the frame that left.
    QCOMPARE(Tasks(), QStringList{});
    // Exactly one run-log line names the reason, and it must also say which answer was not sent.
    const QStringList dropped =
        m_pLog->Lines(QtInfoMsg).filter("PromtCalFailFunc : the frame left since the work took its frame");
    QCOMPARE(dropped.size(), 1);
    QVERIFY2(dropped.first().contains("the answer to the deviation question (keep the parameters) is not sent"),
             qPrintable(dropped.first()));
}

void TestCalibrateView::answerForTheFrameAskedAbout_data()
{
    QTest::addColumn<QString>("answer");
    // "" answers at once, "pull" removes the frame while the question is open, and "replug"
    // removes it and plugs a frame again.
    QTest::addColumn<QString>("during");   // what happens while the question is open
    // Only STEP_END tasks are compared, so other tasks started by a replug do not matter.
    QTest::addColumn<QStringList>("tasks"); // the step ends sent
    // The phrase the run log must use for the change; an empty value means the answer was applied
    // and nothing may be logged.
    QTest::addColumn<QString>("changed");  // the run log's word for it, "" when applied

    QTest::newRow("Yes, same frame") << "Yes" << "" << QStringList{"STEP_END_OK"} << "";
    QTest::newRow("No, same frame") << "No" << "" << QStringList{"STEP_END_FAIL"} << "";
    // After a replug neither answer is sent, because a frame plugged during the question is
    // treated as another frame.
    QTest::newRow("Yes, frame pulled and plugged back") << "Yes" << "replug" << QStringList{}
                                                        << "another frame arrived";
    QTest::newRow("No, frame pulled and plugged back") << "No" << "replug" << QStringList{}
                                                       << "another frame arrived";
    QTest::newRow("No, frame pulled") << "No" << "pull" << QStringList{} << "the frame left";
}

// The answer to the deviation question is for the frame whose check was too
// large: a frame plugged while the question was open (the same one plugged
// again has restarted and left its calibration mode) gets no step end.
void TestCalibrateView::answerForTheFrameAskedAbout()
{
    QFETCH(QString, answer);
    QFETCH(QString, during);
    QFETCH(QStringList, tasks);
    QFETCH(QString, changed);

    m_view.Open();
    QVERIFY(Plug());
    QTRY_COMPARE(m_view.LogTexts(), (QStringList{"Product:" + kProduct, kValues}));
    m_pLog->Clear();

    CModalBoxAnswerer answerer;
    answerer.Answer(answer);
    // The frame is changed inside the box's event loop, before the answer is given; Plug() also
    // settles, so the replugged frame is fully handled first.
    answerer.OnShown([&](const CModalBoxAnswerer::SBox&) {
        if (during.isEmpty())
            return;
        QVERIFY(Unplug());
        if (during == QLatin1String("replug"))
            QVERIFY(Plug());
    });
    emit m_view.Work()->EmitCalibrateMsg(Json(R"({"step":7})"));
    m_view.rig->Settle();
    QCOMPARE(answerer.boxes.size(), 1);
    // Filtering to STEP_END ignores tasks started by the arrival during a replug.
    QStringList ends = Tasks().filter(QStringLiteral("STEP_END"));
    QCOMPARE(ends, tasks);
    const QStringList dropped = m_pLog->Lines(QtInfoMsg).filter(QStringLiteral("PromtCalFailFunc :"));
    // The not-applied row appears only when the answer was dropped, and at most once.
    QCOMPARE(m_view.LogTexts().filter(kNotApplied).size(), changed.isEmpty() ? 0 : 1);
    if (changed.isEmpty()) {
        QVERIFY(dropped.isEmpty());
        return;
    }
    QCOMPARE(dropped.size(), 1);
    // The run-log line must say why the answer was dropped (left or another frame arrived) and
    // mention the deviation question.
    QVERIFY2(dropped.first().contains(changed + QStringLiteral(" since the work took its frame"))
                 && dropped.first().contains(QStringLiteral("the answer to the deviation question")),
             qPrintable(dropped.first()));
    // The frame there now works as any other: a reset reaches it.
    if (during == QLatin1String("replug")) {
        QVERIFY(m_view.ResetButton()->isEnabled());
        // Reset is clicked on the new frame to show the dropped answer left nothing blocking it.
        QTest::mouseClick(m_view.ResetButton(), Qt::LeftButton);
        m_view.rig->Settle();
        QVERIFY(Tasks().contains(QStringLiteral("RESET_CAL_DATA")));
    }
    // The data tag becomes a file-name part by lower-casing it and turning each run of non-letters
    // into '-': "No, frame pulled" becomes "no-frame-pulled".
    const QString tag = QString(QTest::currentDataTag()).toLower().replace(QRegularExpression("[^a-z]+"), "-");
    // The view is grabbed after the drop and saved under the test output directory; a failed save
    // fails the test.
    QVERIFY(m_view.view->grab().save(CTestEnvironment::OutputDir() + "/calibration-view-answer-not-applied-" + tag
                                     + ".png"));
}

void TestCalibrateView::buttonsFollowTheFrame()
{
    // From the main panel: the dispatcher reads the information, not the
    // calibration data, and the view is hidden.
    m_view.Window()->SetWorkType(MAINWORK);
    QVERIFY(!m_view.CalButton()->isEnabled());

    QVERIFY(Plug());
    QVERIFY(m_view.CalButton()->isEnabled());
    QVERIFY(m_view.ResetButton()->isEnabled());
    QVERIFY(Unplug());
    QVERIFY(!m_view.CalButton()->isEnabled());
    QVERIFY(!m_view.ResetButton()->isEnabled());
    // The view was never opened, so no plug or removal added a log row.
    QCOMPARE(m_view.LogTexts(), QStringList{});

    // Opened without a frame: nothing to read.
    m_view.Open();
    m_view.rig->Settle();
    // Opening with no frame starts no calibration-data read.
    QVERIFY(!Tasks().contains(QStringLiteral("InitDeviceCalData")));
    QVERIFY(Plug());
    QVERIFY(m_view.CalButton()->isEnabled());
    QVERIFY(Unplug());
    // With the view open, the removal adds a disconnect row, while the arrival alone adds none
    // here.
    QCOMPARE(m_view.LogTexts(), QStringList{"Device is disconnected"});
    QVERIFY(!m_view.CalButton()->isEnabled());
    QVERIFY(!m_view.ResetButton()->isEnabled());

    // A frame in its bootloader leaves them disabled.
    QVERIFY(Plug(CEmulatedFrame::Mode::Bootloader));
    // The bootloader frame is plugged after the removal above, so the buttons start disabled and
    // must stay so.
    QVERIFY(!m_view.CalButton()->isEnabled());
    QVERIFY(!m_view.ResetButton()->isEnabled());
}

void TestCalibrateView::openingReadsTheCalibrationData_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("reads");
    // "unplugged" plugs an application frame and removes it again before the view opens.
    QTest::newRow("no frame") << "none" << false;
    QTest::newRow("application") << "application" << true;
    QTest::newRow("bootloader") << "bootloader" << false;
    QTest::newRow("application, unplugged") << "unplugged" << false;
}

void TestCalibrateView::openingReadsTheCalibrationData()
{
    QFETCH(QString, frame);
    QFETCH(bool, reads);

    // Plugging on the main panel reads no calibration data, so any read seen after Open() comes
    // from the opening itself.
    m_view.Window()->SetWorkType(MAINWORK);
    if (frame != QLatin1String("none"))
        QVERIFY(Plug(frame == QLatin1String("bootloader") ? CEmulatedFrame::Mode::Bootloader
                                                          : CEmulatedFrame::Mode::Application));
    if (frame == QLatin1String("unplugged"))
        QVERIFY(Unplug());
    // Settling and clearing leave only the tasks Open() starts to be compared.
    m_view.rig->Settle();
    m_pLog->Clear();

    m_view.Open();
    m_view.rig->Settle();
    // Only an application frame that is still plugged makes the opening read the calibration data.
    QCOMPARE(Tasks(), reads ? QStringList{"InitDeviceCalData"} : QStringList{});
    if (reads)
        QTRY_COMPARE(m_view.LogTexts(), (QStringList{"Product:" + kProduct, kValues}));
}

// Four-point mode shows the screen even when the step is refused because an
// earlier one still waits for the frame.
void TestCalibrateView::screenShowsWhenTheStartIsRefused()
{
    // This test runs on the real clock, set here rather than relying on init(); cleanup() sets it
    // again afterwards.
    CTestEnvironment::RealClock();
    m_view.Open();
    QVERIFY(Plug());
    // The test relies on this frame setting to keep the first step's request unanswered, so
    // STEP_BEGIN is still running when Calibrate is clicked a second time.
    m_view.Frame().frame.Edit([](CEmulatedFrame::State& s) { s.cal.nTouchDelayMs = -1; });
    m_pLog->Clear();

    CCalWorkCustomView* pScreen = m_view.Screen();
    QTest::mouseClick(m_view.CalButton(), Qt::LeftButton);
    // The screen shows at once on the first click, before the step's request has gone out.
    QVERIFY(pScreen->isVisible());
    // The step waits for the frame once its request is out (before that, a
    // stop ends it without one).
    QVERIFY(StationTest::WaitFor([this] { return m_view.Frame().frame.RequestsFor(0x01, 0x00).size() == 1; }));
    QVERIFY(m_view.Work()->IsTaskRunning(QStringLiteral("STEP_BEGIN")));
    // The count-down is moved three ticks before closing, so the 30 seen after the second click
    // shows that showing the screen restarts it.
    for (int i = 0; i < 3; ++i)
        pScreen->UpdateCalCountDownTime();
    pScreen->close();

    // The view is made active again after the screen closes, so the second click lands on it.
    m_view.view->activateWindow();
    QTest::mouseClick(m_view.CalButton(), Qt::LeftButton);
    QVERIFY(pScreen->isVisible());
    // The refused start still shows a freshly started count-down of 30.
    QCOMPARE(pScreen->CountDown(), 30);
    QVERIFY(pScreen->IsCountingDown());

    // The screen's stop (Escape, or the end of its count-down) ends the
    // waiting step; the second start was dropped, not queued.
    pScreen->StopCalWork();
    // WaitFor returns once the stop has ended the waiting STEP_BEGIN task.
    QVERIFY(StationTest::WaitFor([this] { return !m_view.Work()->IsTaskRunning(QStringLiteral("STEP_BEGIN")); }));
    m_view.rig->Settle();
    // Exactly one STEP_BEGIN and one frame request: the second click was dropped rather than
    // queued behind the first.
    QCOMPARE(Tasks().count(QStringLiteral("STEP_BEGIN")), 1);
    QCOMPARE(m_view.Frame().frame.RequestsFor(0x01, 0x00).size(), 1);
}

void TestCalibrateView::leaving_data()
{
    QTest::addColumn<QString>("how");
    // The work type the view must emit when it closes, stored as int for the data table.
    QTest::addColumn<int>("type");
    QTest::newRow("window's close button") << "close" << int(MAINWORK);
    QTest::newRow("rejected as a dialog") << "reject" << int(MAINWORK);
    QTest::newRow("signal button") << "signalToolButton" << int(SIGNALTESTWORK);
    QTest::newRow("upgrade button") << "upgradeToolButton" << int(UPGRADEWORK);
    QTest::newRow("exit button") << "exitToolButton" << int(MAINWORK);
    QTest::newRow("Escape") << "Escape" << int(MAINWORK);
    QTest::newRow("signal key") << "PgUp" << int(SIGNALTESTWORK);
    QTest::newRow("upgrade key") << "U" << int(UPGRADEWORK);
}

void TestCalibrateView::leaving()
{
    QFETCH(QString, how);
    QFETCH(int, type);

    VeloraCalibrateView* pView = m_view.view;
    // The spy is attached before opening, so every emitWorkType from this test is counted.
    QSignalSpy types(pView, &VeloraCalibrateView::emitWorkType);
    m_view.Open();
    pView->activateWindow();
    // The window must be active before the key rows, or the simulated keys would not be handled as
    // the view's shortcuts.
    QVERIFY(QTest::qWaitForWindowActive(pView));
    // One log row is added now so the reopening below can show that opening clears the log.
    emit m_view.Work()->EmitCalibrateMsg(Json(R"({"Complete":{"LX":"1","LY":"2","RX":"3","RY":"4"}})"));
    QCOMPARE(m_view.LogTexts().size(), 1);

    if (how == QLatin1String("close"))
        pView->close();
    else if (how == QLatin1String("reject"))
        pView->reject();
    else if (how == QLatin1String("Escape"))
        QTest::keyClick(pView, Qt::Key_Escape);
    else if (how == QLatin1String("PgUp"))
        QTest::keyClick(pView, Qt::Key_PageUp);
    else if (how == QLatin1String("U"))
        QTest::keyClick(pView, Qt::Key_U);
    else
        QTest::mouseClick(pView->findChild<QToolButton*>(how), Qt::LeftButton);

    // A key that is a tool button's shortcut clicks it a moment later.
    QVERIFY(StationTest::WaitFor([pView] { return !pView->isVisible(); }));
    // Each way out emits the work type exactly once.
    QCOMPARE(types.size(), 1);
    QCOMPARE(types.first().at(0).value<eWorkType>(), eWorkType(type));
    // The next close hands the main panel back unless told otherwise, and
    // every opening starts with an empty log.
    m_view.Open();
    QCOMPARE(m_view.LogTexts(), QStringList{});
    QCOMPARE(m_view.Log()->rowCount(), 0);
    // A plain close after reopening hands back MAINWORK even when the first close went to another
    // work type.
    pView->close();
    QCOMPARE(types.size(), 2);
    QCOMPARE(types.last().at(0).value<eWorkType>(), MAINWORK);
}

// Keys other than Escape and the tool keys are dropped: Enter does not press
// "Calibrate".
void TestCalibrateView::otherKeysDoNothing()
{
    VeloraCalibrateView* pView = m_view.view;
    QSignalSpy types(pView, &VeloraCalibrateView::emitWorkType);
    m_view.Open();
    QVERIFY(Plug());
    QVERIFY(m_view.CalButton()->isEnabled());
    m_view.rig->Settle();
    m_pLog->Clear();
    pView->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pView));
    // Focus goes to the log table, so none of the keys below can press a focused button.
    m_view.Log()->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_A, Qt::Key_F5})
        QTest::keyClick(pView, key);
    m_view.rig->Settle();
    QVERIFY(pView->isVisible());
    QCOMPARE(types.size(), 0);
    // No task started, so neither Enter nor Return pressed Calibrate although a frame is plugged.
    QCOMPARE(Tasks(), QStringList{});
    QVERIFY(!m_view.Screen()->isVisible());
}

void TestCalibrateView::toolButtons()
{
    VeloraCalibrateView* pView = m_view.view;
    m_view.Open();
    QSignalSpy draws(pView, &VeloraCalibrateView::emitOpenDrawTool);
    QTest::mouseClick(pView->findChild<QToolButton*>(QStringLiteral("drawButton")), Qt::LeftButton);
    // The draw button only emits emitOpenDrawTool, once per click.
    QCOMPARE(draws.size(), 1);

    // The hidden touch button: its check state follows the dispatcher.
    auto* pTouch = pView->findChild<QToolButton*>(QStringLiteral("touchEnToolButton"));
    // The dispatcher's status signal alone leaves the button unchecked; only the view's setter
    // changes it.
    emit m_view.Work()->EmitTouchEnButtonStatus(true);
    QVERIFY(!pTouch->isChecked()); // the main window connects it, not the view
    pView->SetCalViewTouchEnableCheck(true);
    QVERIFY(pTouch->isChecked());
    pView->SetCalViewTouchEnableCheck(false);
    QVERIFY(!pTouch->isChecked());
    m_view.rig->Settle();
    m_pLog->Clear();
    // The slot is called directly because the button is hidden; checked true starts DisableTouch
    // and false starts EnableTouch, in that order.
    pView->on_touchEnToolButton_clicked(true);
    pView->on_touchEnToolButton_clicked(false);
    m_view.rig->Settle();
    QCOMPARE(Tasks(), (QStringList{"DisableTouch", "EnableTouch"}));

    // The set-up button runs the calibration parameter dialog modally.
    CModalBoxAnswerer answerer;
    // Dialogs are answered with false, so the set-up dialog closes without its settings being
    // accepted.
    answerer.AnswerDialog(false);
    QTest::mouseClick(pView->findChild<QToolButton*>(QStringLiteral("lstActionToolButton")), Qt::LeftButton);
    QStringList dialogs; // the message boxes a dialog may open are answered too
    for (const CModalBoxAnswerer::SBox& box : qAsConst(answerer.boxes)) {
        if (box.kind == CModalBoxAnswerer::EKind::Dialog)
            dialogs << box.className;
    }
    // Exactly one dialog opened, and the view stays visible after it.
    QCOMPARE(dialogs, QStringList{"CalibrateSetUpDialog"});
    QVERIFY(pView->isVisible());
}

void TestCalibrateView::logMenuAtTheCursor()
{
    VeloraCalibrateView* pView = m_view.view;
    m_view.Open();
    emit m_view.Work()->EmitCalibrateMsg(Json(R"({"Complete":{"LX":"1","LY":"2","RX":"3","RY":"4"}})"));
    // The cursor is placed first; the menu must open here, not at the point the signal passes.
    QCursor::setPos(QPoint(250, 180));

    QPoint menuAt;
    QStringList actions;
    bool bAutoRepeat = false;
    // The poll timer is needed because the menu runs its own event loop: every 5 ms it looks for
    // the active popup, records its place and actions, triggers the first action and closes the
    // menu.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!pMenu || !pMenu->isVisible())
            return;
        menuAt = pMenu->pos();
        for (QAction* pAction : pMenu->actions())
            actions << pAction->text();
        bAutoRepeat = pMenu->actions().value(0) && pMenu->actions().value(0)->autoRepeat();
        // "Delete Record".
        pMenu->actions().value(0)->trigger();
        pMenu->close();
    });
    poll.start(5);
    // A right click on the table asks for the menu somewhere else: it opens
    // at the cursor.
    emit m_view.Log()->customContextMenuRequested(QPoint(3, 3));
    poll.stop();
    QCOMPARE(menuAt, QPoint(250, 180));
    QCOMPARE(actions, (QStringList{"Delete Record", "Record keeping"}));
    // The first action, "Delete Record", repeats automatically while held.
    QVERIFY(bAutoRepeat);
    // After "Delete Record" is triggered, the log holds one row reading "Delete Record" in place
    // of the value row.
    QCOMPARE(m_view.LogTexts(), QStringList{"Delete Record"});
    QVERIFY(pView->isVisible());
}

// The class uses Q_OBJECT and is declared in this source file, so the moc output included after
// this line must be compiled with it.
STATION_TEST_MAIN(TestCalibrateView)
#include "tst_calibrateview.moc"
