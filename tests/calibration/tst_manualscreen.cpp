// The manual calibration screen over the real dispatcher and an emulated
// frame: its zones and value texts at 1920 x 1080, the values it shows (read
// by the dispatcher, never on the GUI thread), the arrows and what they move
// on the frame, the ways of leaving with and without changes, and the touch
// dot.

#include "caladvancedsettingview.h"
#include "calibrationscreenrig.h"
#include "mutexholder.h"
#include "stationresources.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTouchDevice>
#include <QTouchEvent>
#include <QtTest>

using TouchList = QList<QPair<int, QPoint>>;  // state, position

namespace {
// Drops every READ_CAL_VALUES entry, keeping the order of the rest. Each answer to a move or reset
// asks a read, and a refused read is asked again, so tests that check only the moves and saves
// compare this filtered list and hold however many reads were asked.
QStringList WithoutReads(QStringList tasks)
{
    tasks.removeAll(QStringLiteral("READ_CAL_VALUES"));
    return tasks;
}
} // namespace

// Each test gets a fresh rig and screen from init(), and cleanup() destroys them. The touch device
// is made once in initTestCase() and shared by every test.
class TestManualScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void zones();
    void valueText_data();
    void valueText();
    void dotRect_data();
    void dotRect();

    void showsTheFramesValues();
    void withoutFrameShowsZeros();
    void arrows_data();
    void arrows();
    void refusedArrowStillCounts();
    void refusedReadIsAskedAgain();
    void readForTheFrameGoneShowsNothingOfTheNext();
    void exitDropsTheReadAskedAgain();
    void exitWithoutChange();
    void exitAfterChange_data();
    void exitAfterChange();
    void resetAloneAsksNothing();
    void escapeEndsTheWaitBeforeItAsks();
    void exitWhileAnotherWindowIsActive();
    void windowSystemClose();
    void touchDot_data();
    void touchDot();
    void touchPressesTheButtons_data();
    void touchPressesTheButtons();
    void screenshot();

private:
    void Open();
    QString Box(const char* szName) const;
    QStringList Boxes() const;
    void Click(const char* szButton);
    bool DotAt(const QPoint& p);

    // Owns the emulated frame, the dispatcher's work and the modal-box answerer that the screen is
    // built over and the tests inspect.
    std::unique_ptr<CCalibrationScreenRig> m_pRig;
    std::unique_ptr<CCalAdvancedSettingView> m_pScreen;
    // Made once for the whole run and passed to every hand-built and QTest touch event.
    QTouchDevice* m_pTouch = nullptr;
};

void TestManualScreen::initTestCase()
{
    InitStationResources();
    m_pTouch = QTest::createTouchDevice(QTouchDevice::TouchScreen);
}

void TestManualScreen::init()
{
    // Runs the environment's clock fast for the length of one test; cleanup() puts the real clock
    // back after both objects are gone.
    CTestEnvironment::FastClock(0.02);
    m_pRig = std::make_unique<CCalibrationScreenRig>();
    // Built with no parent over the rig's work, so every task the screen posts goes to the rig's
    // dispatcher and shows up in m_pRig->Tasks().
    m_pScreen = std::make_unique<CCalAdvancedSettingView>(nullptr, m_pRig->Work());
}

void TestManualScreen::cleanup()
{
    // The screen goes first because it was built over the rig's work; the rig is reset only after
    // it.
    m_pScreen.reset();
    m_pRig.reset();
    CTestEnvironment::RealClock();
}

void TestManualScreen::Open()
{
    // InitSettingView asks the dispatcher for the values. The window must be exposed and active
    // before keys, clicks and touches reach it.
    m_pScreen->InitSettingView();
    m_pScreen->showFullScreen();
    QVERIFY(QTest::qWaitForWindowExposed(m_pScreen.get()));
    QVERIFY(CalibrationTest::Activate(m_pScreen.get()));
    // Settle lets the opening read finish. Forget then clears the recorded tasks and the
    // answerer's boxes, so a test sees only what its own steps cause; exitAfterChange relies on
    // this when it opens a second time.
    m_pRig->Settle();
    m_pRig->Forget();
}

QString TestManualScreen::Box(const char* szName) const
{
    // Looks the box up by object name and reads its text. A name the screen does not use gives a
    // null pointer here.
    return m_pScreen->findChild<QLineEdit*>(QLatin1String(szName))->text();
}

QStringList TestManualScreen::Boxes() const
{
    // Left, top, right, bottom: the same order as the value indexes 0 LX, 1 LY, 2 RX, 3 RY, so
    // Boxes() compares item by item with the four values.
    return {Box("edit_left"), Box("edit_top"), Box("edit_right"), Box("edit_bottom")};
}

void TestManualScreen::Click(const char* szButton)
{
    QTest::mouseClick(m_pScreen->findChild<QPushButton*>(QLatin1String(szButton)), Qt::LeftButton);
}

bool TestManualScreen::DotAt(const QPoint& p)
{
    // Renders the whole screen and tests one pixel for pure blue. The dot is the 4 x 4 rectangle
    // from DotRect, so the touch point itself lies inside it.
    const QImage image = m_pScreen->grab().toImage();
    return image.pixelColor(p) == QColor(0, 0, 255);
}

// --- geometry and texts ---

void TestManualScreen::zones()
{
    // The order is left, top, right, bottom. The side zones are centred vertically, since (1080 -
    // 540) / 2 = 270, and the top and bottom zones horizontally, since (1920 - 540) / 2 = 690.
    const QList<QRect> zones = CCalAdvancedSettingView::Zones(QSize(1920, 1080));
    QCOMPARE(zones, (QList<QRect>{QRect(0, 270, 155, 540), QRect(690, 0, 540, 155), QRect(1785, 270, 155, 540),
                                  QRect(690, 945, 540, 155)}));
}

void TestManualScreen::valueText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // Lower-case hex with no padding: 3000 = 11 * 256 + 184, and 184 = 0xb8, so 0xbb8. A negative
    // number keeps its sign after the prefix, giving "0x-1".
    QTest::newRow("0") << 0 << "0x0";
    QTest::newRow("3000") << 3000 << "0xbb8";
    QTest::newRow("65535") << 65535 << "0xffff";
    QTest::newRow("-1") << -1 << "0x-1";
}

void TestManualScreen::valueText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(CCalAdvancedSettingView::ValueText(value), text);
    // What the screen shows for it.
    m_pScreen->CalValuesRead(value, 0, 0, 0);
    QCOMPARE(Box("edit_left"), text);
}

void TestManualScreen::dotRect_data()
{
    QTest::addColumn<QPointF>("touch");
    QTest::addColumn<QRect>("rect");
    // Two is taken off each coordinate before truncation: at (0, 0) the rectangle starts at (-2,
    // -2) and spans 4 x 4.
    QTest::newRow("before the first touch") << QPointF(0, 0) << QRect(-2, -2, 4, 4);
    // 10.7 - 2 = 8.7 truncates to 8, and 5.2 - 2 = 3.2 truncates to 3.
    QTest::newRow("fractions truncate") << QPointF(10.7, 5.2) << QRect(8, 3, 4, 4);
    // Truncation goes toward zero: 1.5 - 2 = -0.5 gives 0, not -1, and -0.5 - 2 = -2.5 gives -2.
    QTest::newRow("toward zero") << QPointF(1.5, -0.5) << QRect(0, -2, 4, 4);
}

void TestManualScreen::dotRect()
{
    QFETCH(QPointF, touch);
    QFETCH(QRect, rect);
    QCOMPARE(CCalAdvancedSettingView::DotRect(touch), rect);
}

// --- values ---

void TestManualScreen::showsTheFramesValues()
{
    QVERIFY(m_pRig->PlugFrame());
    // Not shown and not settled yet, so the read is queued but not answered, and the boxes still
    // hold their initial text.
    m_pScreen->InitSettingView();
    // Asked of the dispatcher; the boxes keep their text until it answers.
    QCOMPARE(Boxes(), (QStringList{"0xffff", "0xffff", "0xffff", "0xffff"}));
    m_pRig->Settle();
    // Opening asks exactly one read and no other task.
    QCOMPARE(m_pRig->Tasks(), QStringList{"READ_CAL_VALUES"});
    // Left LX, top LY, right RX, bottom RY; no command to the frame.
    QCOMPARE(Boxes(), (QStringList{"0x100", "0x200", "0x7e00", "0x7d00"}));
    QVERIFY(m_pRig->Frame().AppCommands().isEmpty());
    // Tool tips and the style sheets that name no image of the station.
    auto* pLtl = m_pScreen->findChild<QPushButton*>("btn_ltl");
    QCOMPARE(pLtl->toolTip(), QStringLiteral("The left area is to the right, adjust to the left"));
    QCOMPARE(pLtl->styleSheet(), QStringLiteral("border-image:url(:/image/icon/button/toleft.png)"));
    QVERIFY(!pLtl->icon().isNull());
}

void TestManualScreen::withoutFrameShowsZeros()
{
    // With no frame plugged, the opening read gives zeros for all four values.
    Open();
    QCOMPARE(Boxes(), (QStringList{"0x0", "0x0", "0x0", "0x0"}));
    // The arrows post tasks the dispatcher leaves alone.
    Click("btn_ltl");
    m_pRig->Settle();
    QCOMPARE(m_pRig->Tasks(), QStringList{"CAL_LTL"});
    // The task is recorded, but no event reaches the rig's record because there is no frame to
    // carry it.
    QVERIFY(m_pRig->rig.Record().events.isEmpty());
}

void TestManualScreen::arrows_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("task");
    QTest::addColumn<int>("value");  // 0 LX, 1 LY, 2 RX, 3 RY
    QTest::addColumn<int>("delta");
    // Each row gives an arrow, the task it posts, the value it moves and the step. For example,
    // btn_ltl raises LX by one and btn_btb lowers RY by one.
    QTest::newRow("btn_ltl") << "btn_ltl" << "CAL_LTL" << 0 << +1;
    QTest::newRow("btn_ltr") << "btn_ltr" << "CAL_LTR" << 0 << -1;
    QTest::newRow("btn_rtl") << "btn_rtl" << "CAL_RTL" << 2 << +1;
    QTest::newRow("btn_rtr") << "btn_rtr" << "CAL_RTR" << 2 << -1;
    QTest::newRow("btn_ttt") << "btn_ttt" << "CAL_TTT" << 1 << +1;
    QTest::newRow("btn_ttb") << "btn_ttb" << "CAL_TTB" << 1 << -1;
    QTest::newRow("btn_btb") << "btn_btb" << "CAL_BTB" << 3 << -1;
    QTest::newRow("btn_btt") << "btn_btt" << "CAL_BTT" << 3 << +1;
}

void TestManualScreen::arrows()
{
    QFETCH(QString, button);
    QFETCH(QString, task);
    QFETCH(int, value);
    QFETCH(int, delta);

    QVERIFY(m_pRig->PlugFrame());
    Open();
    Click(qPrintable(button));
    m_pRig->Settle();
    // The move, then the read its answer asks for.
    QCOMPARE(m_pRig->Tasks(), (QStringList{task, "READ_CAL_VALUES"}));
    // The factory values with the one moved value changed; for btn_ltl, LX goes from 0x100 to
    // 0x101. The frame must hold it and the box must show it.
    QList<int> expected = CalibrationTest::FactoryValues();
    expected[value] += delta;
    QCOMPARE(m_pRig->FrameValues(), expected);
    QCOMPARE(Boxes(), (QStringList{CCalAdvancedSettingView::ValueText(expected[0]),
                                   CCalAdvancedSettingView::ValueText(expected[1]),
                                   CCalAdvancedSettingView::ValueText(expected[2]),
                                   CCalAdvancedSettingView::ValueText(expected[3])}));
    // Changed: leaving asks.
    m_pRig->answerer.Answer("No");
    m_pScreen->ExitWithSavePrompt();
    QCOMPARE(m_pRig->answerer.boxes.size(), 1);
    m_pRig->Settle();
}

void TestManualScreen::refusedArrowStillCounts()
{
    QVERIFY(m_pRig->PlugFrame());
    Open();
    {
        // The same edge move runs (it waits for the device): the arrow's
        // post is refused, the change still counts.
        CMutexHolder holder(m_pRig->Work()->GetDeviceMutex());
        QVERIFY(m_pRig->Work()->PostTask("CAL_LTL"));
        QVERIFY(StationTest::WaitFor([this] { return m_pRig->Work()->IsTaskRunning("CAL_LTL"); }));
        Click("btn_ltl");
    }
    m_pRig->Settle();
    // Only the first CAL_LTL is recorded; the refused post leaves no entry.
    QCOMPARE(WithoutReads(m_pRig->Tasks()), QStringList{"CAL_LTL"});
    m_pRig->answerer.Answer("Yes");
    m_pScreen->ExitWithSavePrompt();
    // One question on leaving proves that the refused arrow still marked the values as changed.
    QCOMPARE(m_pRig->answerer.boxes.size(), 1);
}

// The values change while another read runs (the main window keeps a
// manual screen of its own, which reads too) and waits for the device: the
// screen's read is refused, and asked again once the other has ended, so the
// boxes end on the values the station holds.
void TestManualScreen::refusedReadIsAskedAgain()
{
    QVERIFY(m_pRig->PlugFrame());
    Open();
    QCOMPARE(Boxes(), (QStringList{"0x100", "0x200", "0x7e00", "0x7d00"}));
    // Changes the values the station holds without telling the screen, so only a fresh read can
    // show them.
    m_pRig->SetCached(0x101, 0x202, 0x7e03, 0x7d04);
    // A second screen owns the running read, so that read's answer goes to it and not to
    // m_pScreen.
    CCalAdvancedSettingView other(nullptr, m_pRig->Work());
    {
        CMutexHolder holder(m_pRig->Work()->GetDeviceMutex());
        QVERIFY(m_pRig->Work()->PostTask("READ_CAL_VALUES", Qt::AutoConnection, &other));
        QVERIFY(StationTest::WaitFor([this] { return m_pRig->Work()->IsTaskRunning("READ_CAL_VALUES"); }));
        // Asked while the other read is held on the mutex, so it is refused and logged, not
        // queued.
        m_pScreen->ResetCalibrationData();
        QVERIFY(m_pRig->log.Contains("a read of the calibration values is already running"));
    }
    // Polls until the retry, run after the mutex is released, brings the new values.
    QTRY_COMPARE(Boxes(), (QStringList{"0x101", "0x202", "0x7e03", "0x7d04"}));
    m_pRig->Settle();
    // Two reads are recorded: the other screen's and the retry. The refused ask leaves no entry.
    QCOMPARE(m_pRig->Tasks(), (QStringList{"READ_CAL_VALUES", "READ_CAL_VALUES"}));
    QCOMPARE(other.findChild<QLineEdit*>("edit_left")->text(), QStringLiteral("0x101"));
}

// The screen is for the frame it opened for. Another frame came (the same
// one plugged again has restarted): a read asked then is refused, nothing
// of the next frame is read, and the boxes keep what they showed; never
// zeros the station did not read.
void TestManualScreen::readForTheFrameGoneShowsNothingOfTheNext()
{
    QVERIFY(m_pRig->PlugFrame());
    Open();
    const QStringList shown{"0x100", "0x200", "0x7e00", "0x7d00"};
    QCOMPARE(Boxes(), shown);
    // The identity of the frame the screen opened for, used to see when a different one has
    // arrived.
    const CFrameIdentity opened = m_pRig->Work()->CurrentFrame();
    m_pRig->Frame().usb->Unplug();
    // Waits until the work has dropped the old frame before plugging again, so the read below is
    // asked against a newer frame.
    QVERIFY(StationTest::WaitFor([&] { return !m_pRig->Work()->CurrentFrame().IsSameAs(opened); }));
    QVERIFY(m_pRig->PlugFrame());
    m_pRig->SetCached(0x101, 0x202, 0x7e03, 0x7d04);
    // Asked after another frame arrived, so the work refuses it, logs the reason and sends nothing
    // back.
    m_pScreen->ResetCalibrationData();
    m_pRig->Settle();
    QCOMPARE(m_pRig->Tasks(), QStringList{"READ_CAL_VALUES"});
    QVERIFY(m_pRig->log.Contains("READ_CAL_VALUES : another frame arrived since the work took its frame"));
    // The new cached values are not shown, and neither are zeros.
    QCOMPARE(Boxes(), shown);
}

// A read refused just before the operator leaves is not asked again by the
// screen that has gone.
void TestManualScreen::exitDropsTheReadAskedAgain()
{
    QVERIFY(m_pRig->PlugFrame());
    Open();
    QTimer* pRetry = nullptr;
    // The retry is found as the screen's single-shot timer. If there were several, the last one in
    // findChildren order would be taken.
    for (QTimer* pTimer : m_pScreen->findChildren<QTimer*>()) {
        if (pTimer->isSingleShot())
            pRetry = pTimer;
    }
    QVERIFY(pRetry);
    CCalAdvancedSettingView other(nullptr, m_pRig->Work());
    {
        CMutexHolder holder(m_pRig->Work()->GetDeviceMutex());
        QVERIFY(m_pRig->Work()->PostTask("READ_CAL_VALUES", Qt::AutoConnection, &other));
        QVERIFY(StationTest::WaitFor([this] { return m_pRig->Work()->IsTaskRunning("READ_CAL_VALUES"); }));
        m_pScreen->ResetCalibrationData();
        // The refused read has started the retry timer.
        QVERIFY(pRetry->isActive());
        // No values changed, so exit closes at once with no question, and closing must stop the
        // pending retry.
        Click("btn_exit");
        QVERIFY(!m_pScreen->isVisible());
        QVERIFY(!pRetry->isActive());
    }
    m_pRig->Settle();
    // Only the other screen's read ran; the stopped retry never posted.
    QCOMPARE(m_pRig->Tasks(), QStringList{"READ_CAL_VALUES"});
}

void TestManualScreen::exitWithoutChange()
{
    QVERIFY(m_pRig->PlugFrame());
    Open();
    Click("btn_exit");
    m_pRig->Settle();
    QVERIFY(!m_pScreen->isVisible());
    // With nothing changed there is neither a question nor any task.
    QVERIFY(m_pRig->answerer.boxes.isEmpty());
    QVERIFY(m_pRig->Tasks().isEmpty());
}

void TestManualScreen::exitAfterChange_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("tasks");
    QTest::addColumn<bool>("stored");
    // Yes saves in this order: set the format, write flash, save as default, then get the data
    // back. No resets the values on the frame.
    QTest::newRow("Yes") << "Yes" << QStringList{"SET_CAL_FMT", "SAVE_TO_FLASH", "SAVE_AS_DEFAULT", "GET_CAL_DATA"}
                         << true;
    QTest::newRow("No") << "No" << QStringList{"RESET_CAL_DATA"} << false;
    // The flag is cleared whatever the answer.
    QTest::newRow("closed") << "" << QStringList{} << false;
}

void TestManualScreen::exitAfterChange()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, tasks);
    QFETCH(bool, stored);

    QVERIFY(m_pRig->PlugFrame());
    Open();
    // btn_btt raises RY by one.
    Click("btn_btt");
    m_pRig->Settle();
    // Drops the move's own tasks, so the comparison below holds only what leaving posts.
    m_pRig->Forget();
    m_pRig->answerer.Answer(answer);
    Click("btn_exit");
    m_pRig->Settle();
    QCOMPARE(m_pRig->answerer.boxes.size(), 1);
    const CModalBoxAnswerer::SBox box = m_pRig->answerer.boxes[0];
    QCOMPARE(box.title, QStringLiteral("Calibration is complete"));
    QCOMPARE(box.text,
             QStringLiteral("The calibration parameters have been modified, do you want to save the current parameters!"));
    QCOMPARE(box.buttons, (QStringList{"Yes", "No"}));
    QCOMPARE(WithoutReads(m_pRig->Tasks()), tasks);
    QVERIFY(!m_pScreen->isVisible());
    // RY is index 3, so the flash must hold the factory values with RY one higher when the answer
    // was Yes.
    QList<int> moved = CalibrationTest::FactoryValues();
    moved[3] += 1;
    if (stored)
        QCOMPARE(m_pRig->FrameFlash(), moved);
    else if (answer == "No")
        QCOMPARE(m_pRig->FrameValues(), CalibrationTest::FactoryValues());

    // Asked once: the next opening starts unchanged.
    Open();
    Click("btn_exit");
    // Open() has cleared the boxes, so zero means exit asked nothing the second time.
    QCOMPARE(m_pRig->answerer.boxes.size(), 0);
}

void TestManualScreen::resetAloneAsksNothing()
{
    // LX is changed on the emulated frame before plugging, so the opening read shows it.
    m_pRig->Frame().frame.Edit([](CEmulatedFrame::State& s) { s.cal.value[0] = 0x123; });
    QVERIFY(m_pRig->PlugFrame());
    Open();
    QCOMPARE(Box("edit_left"), QStringLiteral("0x123"));
    Click("btn_reset");
    m_pRig->Settle();
    QCOMPARE(m_pRig->Tasks(), (QStringList{"RESET_CAL_DATA", "READ_CAL_VALUES"}));
    // The reset brings LX back to the factory 0x100, and the read that follows shows it.
    QCOMPARE(Box("edit_left"), QStringLiteral("0x100"));
    Click("btn_exit");
    // A reset alone does not mark the values as changed.
    QVERIFY(m_pRig->answerer.boxes.isEmpty());
    QVERIFY(!m_pScreen->isVisible());
}

void TestManualScreen::escapeEndsTheWaitBeforeItAsks()
{
    QVERIFY(m_pRig->PlugFrame());
    Open();
    // The frame does not answer the edge move: its task waits.
    m_pRig->Frame().frame.SetFault(0xA1, 0x02, CEmulatedFrame::Silent());
    Click("btn_ltl");
    QVERIFY(StationTest::WaitFor([this] { return m_pRig->Work()->IsTaskRunning("CAL_LTL"); }));

    QStringList order;
    // Records, in order, the close signal and the moment the question box is shown.
    connect(m_pScreen.get(), &CCalAdvancedSettingView::CloseThisView, this, [&order] { order << "CloseThisView"; });
    m_pRig->answerer.OnShown([&order](const CModalBoxAnswerer::SBox&) { order << "box"; });
    m_pRig->answerer.Answer("Yes");
    // Faults are cleared and the record emptied before Escape, so the save tasks get answers and
    // the checks below see only what follows Escape.
    m_pRig->Frame().frame.ClearFaults();
    m_pRig->rig.ClearRecord();
    QTest::keyClick(m_pScreen.get(), Qt::Key_Escape);
    m_pRig->Settle();
    // The waiting move was ended first; the save tasks were not cut short.
    QCOMPARE(order, (QStringList{"CloseThisView", "box"}));
    QCOMPARE(WithoutReads(m_pRig->Tasks()),
             (QStringList{"CAL_LTL", "SET_CAL_FMT", "SAVE_TO_FLASH", "SAVE_AS_DEFAULT", "GET_CAL_DATA"}));
    // A success result must appear among the events recorded after Escape.
    QVERIFY(m_pRig->rig.Record().events.contains(R"(msg:{"funcResult":"0"})"));
    QVERIFY(!m_pRig->rig.Record().events.join(' ').contains("8029"));
    QVERIFY(!m_pScreen->isVisible());
}

void TestManualScreen::exitWhileAnotherWindowIsActive()
{
    QVERIFY(m_pRig->PlugFrame());
    Open();
    Click("btn_rtl");
    m_pRig->Settle();
    QWidget other;
    other.resize(200, 100);
    other.show();
    // Another window becomes the active one before the screen tries to leave.
    QVERIFY(CalibrationTest::Activate(&other));

    m_pRig->answerer.Answer("No");
    Click("btn_exit");
    m_pRig->Settle();
    // Answered, the change forgotten, but the screen stays.
    QCOMPARE(m_pRig->answerer.boxes.size(), 1);
    QVERIFY(m_pScreen->isVisible());
    // A second attempt returns false and asks nothing, since the No answer cleared the change; the
    // screen is still shown.
    QVERIFY(!m_pScreen->ExitWithSavePrompt());
    QCOMPARE(m_pRig->answerer.boxes.size(), 1);
    QVERIFY(m_pScreen->isVisible());
}

void TestManualScreen::windowSystemClose()
{
    QVERIFY(m_pRig->PlugFrame());
    Open();
    Click("btn_ttt");
    m_pRig->Settle();
    m_pRig->Forget();
    m_pRig->answerer.Answer("No");
    QCloseEvent event;
    // Sent to the native window as the window system would send it. It goes through the same
    // question as the exit button, and No resets the frame.
    QApplication::sendEvent(m_pScreen->windowHandle(), &event);
    m_pRig->Settle();
    QVERIFY(!m_pScreen->isVisible());
    QCOMPARE(m_pRig->answerer.boxes.size(), 1);
    QCOMPARE(WithoutReads(m_pRig->Tasks()), QStringList{"RESET_CAL_DATA"});
    QCOMPARE(m_pRig->FrameValues(), CalibrationTest::FactoryValues());
}

void TestManualScreen::touchDot_data()
{
    // After a first finger went down at (200, 120).
    QTest::addColumn<int>("type");
    QTest::addColumn<TouchList>("points");
    QTest::addColumn<QPoint>("dot");  // (-1, -1): outside the window
    const QPoint start(200, 120);
    // A moved point takes the dot to where it moved.
    QTest::newRow("moved") << int(QEvent::TouchUpdate) << TouchList{{Qt::TouchPointMoved, {310, 210}}}
                           << QPoint(310, 210);
    QTest::newRow("released") << int(QEvent::TouchEnd) << TouchList{{Qt::TouchPointReleased, {320, 220}}}
                              << QPoint(320, 220);
    // A stationary point leaves the dot where the first press put it.
    QTest::newRow("only stationary") << int(QEvent::TouchUpdate)
                                     << TouchList{{Qt::TouchPointStationary, {330, 230}}} << start;
    QTest::newRow("a second finger") << int(QEvent::TouchUpdate)
                                     << TouchList{{Qt::TouchPointStationary, {200, 120}},
                                                  {Qt::TouchPointPressed, {300, 200}}}
                                     << QPoint(300, 200);
    // The dot goes to the last point in the list that is not stationary, here the pressed one at
    // (500, 400), not the moved one listed first.
    QTest::newRow("several fingers: the last that moved")
        << int(QEvent::TouchUpdate)
        << TouchList{{Qt::TouchPointMoved, {340, 240}},
                     {Qt::TouchPointPressed, {500, 400}},
                     {Qt::TouchPointStationary, {600, 450}}}
        << QPoint(500, 400);
    // The (-1, -1) row checks only that the old dot is gone.
    QTest::newRow("outside the window") << int(QEvent::TouchUpdate) << TouchList{{Qt::TouchPointMoved, {-50, 4000}}}
                                        << QPoint(-1, -1);
}

void TestManualScreen::touchDot()
{
    QFETCH(int, type);
    QFETCH(TouchList, points);
    QFETCH(QPoint, dot);

    Open();
    const QPoint start(200, 120);
    // Builds the touch event by hand and sends it straight to the widget: each point's id is its
    // index, it gets both the local and the global position, and the event's states are all the
    // points' states combined.
    const auto send = [this](QEvent::Type eventType, const TouchList& touch) {
        QList<QTouchEvent::TouchPoint> touchPoints;
        Qt::TouchPointStates states;
        for (int i = 0; i < touch.size(); ++i) {
            QTouchEvent::TouchPoint point(i);
            point.setState(Qt::TouchPointState(touch[i].first));
            point.setPos(touch[i].second);
            point.setScreenPos(m_pScreen->mapToGlobal(touch[i].second));
            touchPoints << point;
            states |= point.state();
        }
        QTouchEvent event(eventType, m_pTouch, Qt::NoModifier, states, touchPoints);
        QApplication::sendEvent(m_pScreen.get(), &event);
    };
    send(QEvent::TouchBegin, TouchList{{Qt::TouchPointPressed, start}});
    QVERIFY(DotAt(start));

    send(QEvent::Type(type), points);
    if (dot.x() >= 0) {
        QVERIFY(DotAt(dot));
        // When the dot moved, the old place must no longer be blue.
        if (dot != start)
            QVERIFY(!DotAt(start));
    } else {
        QVERIFY(!DotAt(start));
    }
    // Mouse clicks on the background draw nothing.
    QTest::mouseClick(m_pScreen.get(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 300));
    QVERIFY(!DotAt(QPoint(250, 300)));
}

void TestManualScreen::touchPressesTheButtons_data()
{
    QTest::addColumn<QString>("button");  // empty: the background
    QTest::addColumn<QStringList>("tasks");
    QTest::addColumn<bool>("closes");
    QTest::newRow("arrow") << "btn_ltl" << QStringList{"CAL_LTL", "READ_CAL_VALUES"} << false;
    QTest::newRow("Reset") << "btn_reset" << QStringList{"RESET_CAL_DATA", "READ_CAL_VALUES"} << false;
    // Nothing changed: no question.
    QTest::newRow("Exit") << "btn_exit" << QStringList{} << true;
    QTest::newRow("background") << "" << QStringList{} << false;
}

// A finger on a button presses it, once, as a click does; the touch still
// moves the dot. A finger on the background only moves the dot: no mouse
// press reaches the screen. The touches come through the window system, as
// the frame's do.
void TestManualScreen::touchPressesTheButtons()
{
    QFETCH(QString, button);
    QFETCH(QStringList, tasks);
    QFETCH(bool, closes);

    QVERIFY(m_pRig->PlugFrame());
    Open();
    // An empty name means touching the background at (250, 300).
    auto* pButton = button.isEmpty() ? nullptr : m_pScreen->findChild<QPushButton*>(button);
    QVERIFY(button.isEmpty() || pButton);
    // The button's centre in the screen's coordinates, so the touch lands on the button itself.
    const QPoint at = pButton ? pButton->mapTo(m_pScreen.get(), pButton->rect().center()) : QPoint(250, 300);
    // Confirms the point hits the button, or no child at all for the background, so a miss cannot
    // pass as a press.
    QCOMPARE(m_pScreen->childAt(at), static_cast<QWidget*>(pButton));
    std::unique_ptr<QSignalSpy> pClicks(pButton ? new QSignalSpy(pButton, &QAbstractButton::clicked) : nullptr);
    int nMousePresses = 0;
    // Counts the mouse presses that reach the screen itself. It returns false, so every event
    // still goes on to the screen.
    struct CPressCounter : QObject
    {
        int* pCount;
        explicit CPressCounter(int* p) : pCount(p) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                ++*pCount;
            return false;
        }
    } counter(&nMousePresses);
    m_pScreen->installEventFilter(&counter);

    QTest::touchEvent(m_pScreen.get(), m_pTouch).press(0, at, m_pScreen.get());
    QTest::touchEvent(m_pScreen.get(), m_pTouch).release(0, at, m_pScreen.get());
    m_pRig->Settle();
    // Removed before the local counter goes out of scope.
    m_pScreen->removeEventFilter(&counter);

    if (pClicks)
        QCOMPARE(pClicks->size(), 1);
    else
        QCOMPARE(nMousePresses, 0);
    QCOMPARE(m_pRig->Tasks(), tasks);
    QCOMPARE(m_pScreen->isVisible(), !closes);
    // No row asks a question: the reset and Exit rows have no change, and the arrow row is left
    // through the answer below.
    QVERIFY(m_pRig->answerer.boxes.isEmpty());
    if (!closes) {
        // The dot is where the finger was (drawn under a button, so looked
        // for on the background beside it).
        if (!pButton)
            QVERIFY(DotAt(at));
        // Leaves the screen with No, so the arrow row's change is reset on the frame before
        // cleanup.
        m_pRig->answerer.Answer("No");
        m_pScreen->ExitWithSavePrompt();
        m_pRig->Settle();
    }
}

void TestManualScreen::screenshot()
{
    QVERIFY(m_pRig->PlugFrame());
    Open();
    Click("btn_ltl");
    m_pRig->Settle();
    // (60, 300) lies in the left zone (x 0 to 155, y 270 to 810), so the dot appears there next to
    // the moved left value. The finger is never released.
    QTest::touchEvent(m_pScreen.get(), m_pTouch).press(0, QPoint(60, 300), m_pScreen.get());
    QVERIFY(CalibrationTest::SaveScreenshot(m_pScreen.get(), "manual-calibration-values.png"));
    // Answering No resets the frame before the test ends.
    m_pRig->answerer.Answer("No");
    m_pScreen->ExitWithSavePrompt();
    m_pRig->Settle();
}

STATION_TEST_MAIN(TestManualScreen)
#include "tst_manualscreen.moc"
