// The upgrade settings dialog built on its own: what the stored settings
// (also damaged ones) show, and what OK, Cancel and the title bar's close
// leave on screen and in the store after an operator's clicks.

#include "customersettings.h"
#include "modalboxanswerer.h"
#include "runlogcapture.h"
#include "stationresources.h"
#include "testenvironment.h"
#include "unwritablepath.h"
#include "upgradesetdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QWindow>
#include <QtTest>

namespace {
// Store and OnDisk both use these keys, and every expected string in the data tables is built on
// them, so they must name the same keys the dialog reads and writes.
const QString kAuto = QStringLiteral("EnableAutoUpgrade");
const QString kContinuous = QStringLiteral("EnableContinuousUpgrade");
const QString kCount = QStringLiteral("AutoUpgradeCount");

// Absent from the store.
const QVariant kAbsent;

// The dialog's widget of that name; a missing one fails the test (nullptr).
template <typename T>
T* Child(QWidget* pParent, const char* szName)
{
    // findChild with an object name searches all descendants, so widgets inside the tab widget and
    // its frame are found too. qFail only records the failure and returns here, so each caller
    // must check for nullptr and stop on its own, as Shown and Do do.
    T* pChild = pParent->findChild<T*>(QLatin1String(szName));
    if (!pChild)
        QTest::qFail(qPrintable(QStringLiteral("no widget %1").arg(QLatin1String(szName))), __FILE__, __LINE__);
    return pChild;
}

// The store holds exactly the given values (an invalid one: no key).
void Store(const QVariant& vAuto, const QVariant& vContinuous, const QVariant& vCount)
{
    // Clearing first means each data row starts from an empty store and no key from an earlier row
    // carries over. An invalid QVariant such as kAbsent leaves its key out instead of storing an
    // empty value.
    CCustomerSettings* pSettings = CCustomerSettings::GetInstance();
    pSettings->clear();
    if (vAuto.isValid())
        pSettings->setValue(kAuto, vAuto);
    if (vContinuous.isValid())
        pSettings->setValue(kContinuous, vContinuous);
    if (vCount.isValid())
        pSettings->setValue(kCount, vCount);
}

// The three settings as the file on disk holds them, "-" for an absent key:
// "auto,continuous,count".
QString OnDisk()
{
    // Reads through a QSettings object of its own rather than the CCustomerSettings instance.
    // toString prints numbers as digits and a stored text as it is, so a damaged count appears as
    // "1,0,many".
    QSettings disk(QStringLiteral("Velora"), CCustomerSettings::ApplicationName());
    QStringList values;
    // The order is fixed as auto, continuous, count, which is the order of every expected string
    // such as "1,0,5".
    for (const QString& key : {kAuto, kContinuous, kCount})
        values << (disk.contains(key) ? disk.value(key).toString() : QStringLiteral("-"));
    return values.join(QLatin1Char(','));
}

// What the operator sees: "box=on mode=limited modes=enabled count=5 enabled"
// ("widgets missing" when one is not there).
QString Shown(UpgradeSetDialog* pDialog)
{
    // A missing widget has already failed the test in Child. Returning "widgets missing" then
    // makes the caller's QCOMPARE fail with a readable value instead of dereferencing nullptr.
    auto* pBox = Child<QCheckBox>(pDialog, "EnableAutoUpgrade_checkBox");
    auto* pLimited = Child<QRadioButton>(pDialog, "limitUpgrade_radioButton");
    auto* pContinuous = Child<QRadioButton>(pDialog, "ContinuousUpgrade_radioButton");
    auto* pCount = Child<QSpinBox>(pDialog, "AutoUpgradeCount_spinBox");
    if (!pBox || !pLimited || !pContinuous || !pCount)
        return QStringLiteral("widgets missing");
    // "both" would mean the pair no longer excludes each other. "none" is what the data rows
    // expect for a stored mode other than 0 or 1.
    QString mode = QStringLiteral("none");
    if (pLimited->isChecked() && pContinuous->isChecked())
        mode = QStringLiteral("both");
    else if (pLimited->isChecked())
        mode = QStringLiteral("limited");
    else if (pContinuous->isChecked())
        mode = QStringLiteral("continuous");
    QString modes;
    // "split" reports the two radio buttons disagreeing about being enabled. Every expected string
    // has them enabled or disabled together.
    if (pLimited->isEnabled() != pContinuous->isEnabled())
        modes = QStringLiteral("split");
    else
        modes = pLimited->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
    // The box's suffix is empty while the box is enabled, so an enabled checked box reads
    // "box=on". Checked, limited, both modes enabled and count 5 enabled gives "box=on
    // mode=limited modes=enabled count=5 enabled". The first arg fills %1 to %4 at once, and the
    // two later ones fill %5 and %6.
    return QStringLiteral("box=%1%2 mode=%3 modes=%4 count=%5 %6")
        .arg(pBox->isChecked() ? "on" : "off", pBox->isEnabled() ? "" : "(disabled)", mode, modes)
        .arg(pCount->value())
        .arg(pCount->isEnabled() ? "enabled" : "disabled");
}

// The title bar's close button: the window system asks the window to close.
void TitleBarClose(QWidget* pWidget)
{
    // The event goes to the QWindow, not to the widget, so the close request takes the same route
    // as a close from the window system. windowHandle is only there once the dialog has been
    // shown, so this runs only after Open.
    QCloseEvent event;
    QCoreApplication::sendEvent(pWidget->windowHandle(), &event);
}

// Waiting for exposure lets later mouse clicks land on a mapped window. QVERIFY in this void
// helper returns only from the helper, so the caller notices a failure through its own later
// checks.
void Open(UpgradeSetDialog* pDialog)
{
    pDialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(pDialog));
}

// One operator step: "box", "limited", "continuous" click that control,
// "count=N" types N into the count, "ok" and "cancel" click those buttons,
// "close" is the title bar's close. A disabled control cannot be used.
void Do(UpgradeSetDialog* pDialog, const QString& step)
{
    // "close" needs no target widget and skips the enabled check below.
    if (step == "close") {
        TitleBarClose(pDialog);
        return;
    }
    // Each branch picks the control for its step. A missing one has already failed in Child, and
    // the QVERIFY after the branches then leaves Do.
    QWidget* pTarget = nullptr;
    if (step == "box") {
        pTarget = Child<QCheckBox>(pDialog, "EnableAutoUpgrade_checkBox");
    } else if (step == "limited") {
        pTarget = Child<QRadioButton>(pDialog, "limitUpgrade_radioButton");
    } else if (step == "continuous") {
        pTarget = Child<QRadioButton>(pDialog, "ContinuousUpgrade_radioButton");
    } else if (step == "ok" || step == "cancel") {
        auto* pButtons = Child<QDialogButtonBox>(pDialog, "buttonBox");
        QVERIFY(pButtons);
        // The button box's standard Ok or Cancel button is clicked, not an object name, so this
        // holds whatever the buttons are called.
        pTarget = pButtons->button(step == "ok" ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        QVERIFY2(pTarget, qPrintable("no button for " + step));
    } else if (step.startsWith("count=")) {
        pTarget = Child<QSpinBox>(pDialog, "AutoUpgradeCount_spinBox");
    } else {
        // QFAIL returns from Do only. operatorEdits checks currentTestFailed after each step to
        // stop the whole row.
        QFAIL(qPrintable("unknown step " + step));
    }
    QVERIFY(pTarget);
    // A click on a disabled control would simply be lost. Failing here keeps a data row from
    // listing a step the operator could not take.
    QVERIFY2(pTarget->isEnabled(), qPrintable(step + ": the control is disabled"));
    // selectAll makes the typed digits replace the current value. For "count=300", mid(6) yields
    // "300", and the QCOMPARE confirms that the spin box now holds exactly that number.
    if (auto* pCount = qobject_cast<QSpinBox*>(pTarget)) {
        pCount->setFocus();
        pCount->selectAll();
        QTest::keyClicks(pCount, step.mid(6));
        QCOMPARE(pCount->value(), step.mid(6).toInt());
        return;
    }
    // The click lands 6 pixels from the left edge at half height, which is inside check boxes,
    // radio buttons and push buttons alike.
    QTest::mouseClick(pTarget, Qt::LeftButton, Qt::NoModifier, QPoint(6, pTarget->height() / 2));
}
} // namespace

// QtTest runs the private slots in declaration order and calls init before each test function and
// each data row.
class TestUpgradeSetDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void form();
    void storedSettingsShown_data();
    void storedSettingsShown();
    void operatorEdits_data();
    void operatorEdits();
    void signalFindsTheSettingsStored();
    void unwritableFileIsToldNotShownAsSaved();
};

void TestUpgradeSetDialog::initTestCase()
{
    InitStationResources();
}

// Each test function and data row begins with an empty store; a test that needs values calls Store
// itself.
void TestUpgradeSetDialog::init()
{
    CCustomerSettings::GetInstance()->clear();
}

// Checks the fixed form only: texts, window flags, icon, tab and the spin box range. The
// stored-count rows below rely on the range 1 to 65535 to show -5 as 1 and 70000 as 65535.
void TestUpgradeSetDialog::form()
{
    UpgradeSetDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("Upgrade SetUp"));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(!dialog.windowIcon().isNull());
    auto* pButtons = Child<QDialogButtonBox>(&dialog, "buttonBox");
    QVERIFY(pButtons);
    QPushButton* pOk = pButtons->button(QDialogButtonBox::Ok);
    QPushButton* pCancel = pButtons->button(QDialogButtonBox::Cancel);
    QVERIFY(pOk && pCancel);
    QCOMPARE(pOk->text(), QString("OK"));
    QCOMPARE(pCancel->text(), QString("Cancel"));
    auto* pTabs = Child<QTabWidget>(&dialog, "tabWidget");
    QVERIFY(pTabs);
    QCOMPARE(pTabs->count(), 1);
    QCOMPARE(pTabs->tabText(0), QString("Auto Upgrade SetUp"));
    auto* pBox = Child<QCheckBox>(&dialog, "EnableAutoUpgrade_checkBox");
    auto* pLimited = Child<QRadioButton>(&dialog, "limitUpgrade_radioButton");
    auto* pContinuous = Child<QRadioButton>(&dialog, "ContinuousUpgrade_radioButton");
    auto* pLabel = Child<QLabel>(&dialog, "label");
    auto* pCount = Child<QSpinBox>(&dialog, "AutoUpgradeCount_spinBox");
    QVERIFY(pBox && pLimited && pContinuous && pLabel && pCount);
    QCOMPARE(pBox->text(), QString("Enable Auto Upgrade"));
    QCOMPARE(pLimited->text(), QString("Enable limited number of upgrades"));
    QCOMPARE(pContinuous->text(), QString("Enable Continuous Upgrade"));
    QCOMPARE(pLabel->text(), QString("Automatic upgrade times settings"));
    QCOMPARE(pCount->minimum(), 1);
    QCOMPARE(pCount->maximum(), 65535);
    // The mode buttons exclude each other through their frame.
    QVERIFY(pLimited->parentWidget() && pContinuous->parentWidget());
    // Radio buttons with autoExclusive group by their parent widget, so a shared parent named
    // "frame" is what makes checking one uncheck the other.
    QCOMPARE(pLimited->parentWidget()->objectName(), QString("frame"));
    QCOMPARE(pContinuous->parentWidget()->objectName(), QString("frame"));
}

// "afterLoading" is the file after construction alone. The row "nothing stored" expects "0,0,1"
// there, so building the dialog writes defaults for absent keys, while damaged values are left in
// the store as found.
void TestUpgradeSetDialog::storedSettingsShown_data()
{
    QTest::addColumn<QVariant>("storedAuto");
    QTest::addColumn<QVariant>("storedContinuous");
    QTest::addColumn<QVariant>("storedCount");
    QTest::addColumn<QString>("shown");        // right after building
    QTest::addColumn<QString>("afterLoading");  // the store
    QTest::addColumn<QString>("afterOk");       // OK without a change

    QTest::newRow("nothing stored") << kAbsent << kAbsent << kAbsent
                                    << "box=off mode=limited modes=disabled count=1 disabled"
                                    << "0,0,1" << "0,0,1";
    QTest::newRow("on, limited, 5") << QVariant(1) << QVariant(0) << QVariant(5)
                                    << "box=on mode=limited modes=enabled count=5 enabled"
                                    << "1,0,5" << "1,0,5";
    QTest::newRow("on, continuous, 5") << QVariant(1) << QVariant(1) << QVariant(5)
                                       << "box=on mode=continuous modes=enabled count=5 disabled"
                                       << "1,1,5" << "1,1,5";
    QTest::newRow("off, continuous, 9") << QVariant(0) << QVariant(1) << QVariant(9)
                                        << "box=off mode=continuous modes=disabled count=9 disabled"
                                        << "0,1,9" << "0,1,9";
    QTest::newRow("on, mode and count absent") << QVariant(1) << kAbsent << kAbsent
                                               << "box=on mode=limited modes=enabled count=1 enabled"
                                               << "1,0,1" << "1,0,1";
    // Damaged or foreign values: shown as the nearest the dialog can show,
    // kept in the store until OK saves what is shown.
    QTest::newRow("count 0") << QVariant(1) << QVariant(0) << QVariant(0)
                             << "box=on mode=limited modes=enabled count=1 enabled" << "1,0,0" << "1,0,1";
    // The spin box clamps a stored -5 to its minimum 1 and 70000 to its maximum 65535. The store
    // keeps -5 or 70000 until OK writes the shown value.
    QTest::newRow("count -5") << QVariant(1) << QVariant(0) << QVariant(-5)
                              << "box=on mode=limited modes=enabled count=1 enabled" << "1,0,-5" << "1,0,1";
    QTest::newRow("count 70000") << QVariant(1) << QVariant(0) << QVariant(70000)
                                 << "box=on mode=limited modes=enabled count=65535 enabled" << "1,0,70000"
                                 << "1,0,65535";
    // A text count reads as the minimum 1, and OK then replaces "many" with 1.
    QTest::newRow("count a text") << QVariant(1) << QVariant(0) << QVariant("many")
                                  << "box=on mode=limited modes=enabled count=1 enabled" << "1,0,many"
                                  << "1,0,1";
    // Only a stored 1 checks the box. A 2 or a text shows it unchecked with the modes disabled,
    // and OK stores 0.
    QTest::newRow("auto 2") << QVariant(2) << QVariant(0) << QVariant(5)
                            << "box=off mode=limited modes=disabled count=5 disabled" << "2,0,5" << "0,0,5";
    QTest::newRow("auto a text") << QVariant("yes") << QVariant(1) << QVariant(5)
                                 << "box=off mode=continuous modes=disabled count=5 disabled" << "yes,1,5"
                                 << "0,1,5";
    // A continuous value of 7 or -1 checks neither radio button and disables the count. OK then
    // stores 0, because the continuous button is not checked.
    QTest::newRow("continuous 7, on") << QVariant(1) << QVariant(7) << QVariant(5)
                                      << "box=on mode=none modes=enabled count=5 disabled" << "1,7,5" << "1,0,5";
    QTest::newRow("continuous 7, off") << QVariant(0) << QVariant(7) << QVariant(5)
                                       << "box=off mode=none modes=disabled count=5 disabled" << "0,7,5"
                                       << "0,0,5";
    QTest::newRow("continuous -1, on") << QVariant(1) << QVariant(-1) << QVariant(3)
                                       << "box=on mode=none modes=enabled count=3 disabled" << "1,-1,3" << "1,0,3";
}

// The spy is created after construction, so it counts only signals from the Cancel and OK below.
void TestUpgradeSetDialog::storedSettingsShown()
{
    QFETCH(QVariant, storedAuto);
    QFETCH(QVariant, storedContinuous);
    QFETCH(QVariant, storedCount);
    QFETCH(QString, shown);
    QFETCH(QString, afterLoading);
    QFETCH(QString, afterOk);

    // Store writes the row's raw values before the dialog is built, so construction reads them as
    // the operator would find them.
    Store(storedAuto, storedContinuous, storedCount);
    UpgradeSetDialog dialog;
    QCOMPARE(Shown(&dialog), shown);
    QCOMPARE(OnDisk(), afterLoading);

    // Opened (not reloaded) and cancelled at once: the same, nothing written.
    QSignalSpy spy(&dialog, &UpgradeSetDialog::EmitUpdateUpgardeSetting);
    Open(&dialog);
    QCOMPARE(Shown(&dialog), shown);
    Do(&dialog, "cancel");
    QVERIFY(!dialog.isVisible());
    QCOMPARE(Shown(&dialog), shown);
    QCOMPARE(OnDisk(), afterLoading);
    QCOMPARE(spy.count(), 0);

    // Opened again and confirmed: what is shown is stored.
    CRunLogCapture log;
    Open(&dialog);
    Do(&dialog, "ok");
    QVERIFY(!dialog.isVisible());
    QCOMPARE(OnDisk(), afterOk);
    QCOMPARE(spy.count(), 1);
    // OK emits exactly once, with true as its first argument, even when nothing was changed.
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    // section(',', 2) takes the third field, the count, so for "1,0,65535" the run log must
    // contain "okBtn_clicked :nAutoUpgradeCount = 65535".
    QVERIFY(log.Contains("okBtn_clicked :nAutoUpgradeCount = " + afterOk.section(',', 2)));
}

// "emitted" counts the signals during the steps. "nextOk" is the file after the dialog is reopened
// if closed and OK is clicked, which checks that what was left on screen is what gets saved.
void TestUpgradeSetDialog::operatorEdits_data()
{
    QTest::addColumn<QVariant>("storedAuto");
    QTest::addColumn<QVariant>("storedContinuous");
    QTest::addColumn<QVariant>("storedCount");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shown");      // after the steps
    QTest::addColumn<QString>("stored");     // on disk after the steps
    QTest::addColumn<int>("emitted");
    QTest::addColumn<QString>("nextOk");     // on disk after OK at the next opening

    // Unchecking and rechecking the box brings back the stored limited mode even after continuous
    // was clicked, and the count is enabled again.
    QTest::newRow("box off and on brings back the stored mode")
        << QVariant(1) << QVariant(0) << QVariant(5) << QStringList{"continuous", "box", "box"}
        << "box=on mode=limited modes=enabled count=5 enabled" << "1,0,5" << 0 << "1,0,5";
    QTest::newRow("continuous disables the count, limited enables it")
        << QVariant(1) << QVariant(0) << QVariant(5) << QStringList{"continuous", "limited", "count=8"}
        << "box=on mode=limited modes=enabled count=8 enabled" << "1,0,5" << 0 << "1,0,8";
    // Unchecking the box disables the mode buttons, but the count stays enabled while limited is
    // shown.
    QTest::newRow("unchecking with limited shown leaves the count enabled")
        << QVariant(1) << QVariant(0) << QVariant(5) << QStringList{"box"}
        << "box=off mode=limited modes=disabled count=5 enabled" << "1,0,5" << 0 << "0,0,5";
    // Checking the box changes only the screen. The file keeps the defaults "0,0,1" until OK
    // stores "1,0,1".
    QTest::newRow("checking with nothing stored")
        << kAbsent << kAbsent << kAbsent << QStringList{"box"}
        << "box=on mode=limited modes=enabled count=1 enabled" << "0,0,1" << 0 << "1,0,1";
    // Every edit before OK is stored: limited and 300 and then continuous, with the box off, gives
    // "0,1,300" and one signal.
    QTest::newRow("OK with the box off, continuous and 300")
        << QVariant(1) << QVariant(1) << QVariant(5) << QStringList{"limited", "count=300", "continuous", "box", "ok"}
        << "box=off mode=continuous modes=disabled count=300 disabled" << "0,1,300" << 1 << "0,1,300";
    QTest::newRow("OK turns automatic upgrading on, limited, 2")
        << QVariant(0) << QVariant(0) << QVariant(1) << QStringList{"box", "count=2", "ok"}
        << "box=on mode=limited modes=enabled count=2 enabled" << "1,0,2" << 1 << "1,0,2";
    // Cancel puts the screen back to the store's values, undoing the typed 42 and the continuous
    // click, and writes nothing.
    QTest::newRow("Cancel restores and writes nothing")
        << QVariant(1) << QVariant(0) << QVariant(5) << QStringList{"count=42", "continuous", "cancel"}
        << "box=on mode=limited modes=enabled count=5 enabled" << "1,0,5" << 0 << "1,0,5";
    QTest::newRow("Cancel after checking the box")
        << QVariant(0) << QVariant(0) << QVariant(1) << QStringList{"box", "continuous", "cancel"}
        << "box=off mode=limited modes=disabled count=1 disabled" << "0,0,1" << 0 << "0,0,1";
    // Cancel returns to the clamped 1, not to the stored 0, which stays on disk until the next OK.
    QTest::newRow("Cancel keeps a stored count 0 shown as 1")
        << QVariant(1) << QVariant(0) << QVariant(0) << QStringList{"count=17", "cancel"}
        << "box=on mode=limited modes=enabled count=1 enabled" << "1,0,0" << 0 << "1,0,1";
    // The title-bar close restores nothing: the box stays checked while the modes are shown
    // disabled, and the next OK stores "1,0,1".
    QTest::newRow("title-bar close keeps the checked box, modes disabled")
        << QVariant(0) << QVariant(0) << QVariant(1) << QStringList{"box", "close"}
        << "box=on mode=limited modes=disabled count=1 disabled" << "0,0,1" << 0 << "1,0,1";
    QTest::newRow("title-bar close keeps an edited count")
        << QVariant(1) << QVariant(0) << QVariant(5) << QStringList{"count=9", "close"}
        << "box=on mode=limited modes=enabled count=9 enabled" << "1,0,5" << 0 << "1,0,9";
    // A stored mode other than 0 or 1 shows neither button; the pair still
    // excludes each other once one is clicked.
    QTest::newRow("mode 7, limited then continuous")
        << QVariant(1) << QVariant(7) << QVariant(5) << QStringList{"limited", "continuous"}
        << "box=on mode=continuous modes=enabled count=5 disabled" << "1,7,5" << 0 << "1,1,5";
    // Cancel goes back to neither button checked, matching the stored 7, and OK then stores 0 for
    // the mode.
    QTest::newRow("mode 7, Cancel shows neither again")
        << QVariant(1) << QVariant(7) << QVariant(5) << QStringList{"continuous", "cancel"}
        << "box=on mode=none modes=enabled count=5 disabled" << "1,7,5" << 0 << "1,0,5";
    // Unchecking and rechecking the box also returns to the stored 7, so neither button is checked
    // and the count stays disabled.
    QTest::newRow("mode 7, box off and on shows neither")
        << QVariant(1) << QVariant(7) << QVariant(5) << QStringList{"limited", "box", "box"}
        << "box=on mode=none modes=enabled count=5 disabled" << "1,7,5" << 0 << "1,0,5";
}

void TestUpgradeSetDialog::operatorEdits()
{
    QFETCH(QVariant, storedAuto);
    QFETCH(QVariant, storedContinuous);
    QFETCH(QVariant, storedCount);
    QFETCH(QStringList, steps);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    QFETCH(int, emitted);
    QFETCH(QString, nextOk);

    Store(storedAuto, storedContinuous, storedCount);
    UpgradeSetDialog dialog;
    QSignalSpy spy(&dialog, &UpgradeSetDialog::EmitUpdateUpgardeSetting);
    Open(&dialog);
    // Stops at the first failed step, because a failure inside Do only returns from Do, and later
    // steps would act on the wrong state.
    for (const QString& step : qAsConst(steps)) {
        Do(&dialog, step);
        if (QTest::currentTestFailed())
            return;
    }
    // Only the steps ok, cancel and close hide the dialog. After any other last step it must still
    // be visible.
    const bool bClosed = steps.last() == "ok" || steps.last() == "cancel" || steps.last() == "close";
    QCOMPARE(dialog.isVisible(), !bClosed);
    QCOMPARE(Shown(&dialog), shown);
    QCOMPARE(OnDisk(), stored);
    QCOMPARE(spy.count(), emitted);

    // The next opening shows what the dialog was left with; OK saves it.
    if (bClosed)
        Open(&dialog);
    QCOMPARE(Shown(&dialog), shown);
    Do(&dialog, "ok");
    QCOMPARE(OnDisk(), nextOk);
    // The final OK always adds exactly one signal to those emitted by the steps.
    QCOMPARE(spy.count(), emitted + 1);
}

void TestUpgradeSetDialog::signalFindsTheSettingsStored()
{
    // Whoever reloads on the signal reads the new values, from any store
    // object over the same file.
    Store(0, 0, 1);
    UpgradeSetDialog dialog;
    QString seen;
    // The lambda runs inside the emit, so seen is the file's state at the moment of the signal.
    // "1,1,1" shows the values were written before the signal went out.
    connect(&dialog, &UpgradeSetDialog::EmitUpdateUpgardeSetting, this, [&seen] { seen = OnDisk(); });
    Open(&dialog);
    Do(&dialog, "box");
    Do(&dialog, "continuous");
    Do(&dialog, "ok");
    QCOMPARE(seen, QString("1,1,1"));
}

// A settings file the operator cannot write (copied in by root): OK shows
// one box saying so, the view is not told of a change, and the dialog shows
// what the file holds, now and when it is opened again.
void TestUpgradeSetDialog::unwritableFileIsToldNotShownAsSaved()
{
    // Storing known values makes the file exist; its bytes are kept in before for the comparison
    // after the failed save.
    Store(0, 0, 1);
    const QString path = CCustomerSettings::GetInstance()->fileName();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    UpgradeSetDialog dialog;
    QSignalSpy told(&dialog, &UpgradeSetDialog::EmitUpdateUpgardeSetting);
    // The screen is recorded before the file becomes unwritable and before any clicks, as the
    // state the dialog must fall back to.
    const QString shownBefore = Shown(&dialog);
    CUnwritablePath unwritable(path);
    // Continuing without an unwritable file would let OK save, and the expected box would never
    // appear.
    QVERIFY(unwritable.IsActive());
    CModalBoxAnswerer boxes;
    const QString shot = CTestEnvironment::OutputDir() + QStringLiteral("/upgrade-settings-not-stored.png");
    // The callback runs while the box is up and saves a picture of it into the test output folder.
    boxes.OnShown([&shot](const CModalBoxAnswerer::SBox&) {
        if (QWidget* pBox = QApplication::activeModalWidget())
            pBox->grab().save(shot);
    });
    CRunLogCapture log;
    Open(&dialog);
    Do(&dialog, "box");
    Do(&dialog, "continuous");
    Do(&dialog, "ok");

    // Exactly one box, with a Warning icon and the dialog's title.
    QCOMPARE(boxes.boxes.size(), 1);
    const CModalBoxAnswerer::SBox& box = boxes.boxes.first();
    QCOMPARE(box.icon, QString("Warning"));
    QCOMPARE(box.title, QString("Upgrade SetUp"));
    qInfo().noquote() << "Screenshot:" << shot;
    // Exactly one warning in the run log mentions the settings file.
    const QStringList warnings = log.Lines(QtWarningMsg).filter(path);
    QCOMPARE(warnings.size(), 1);
    // The box gives the reason the run log has.
    const QString head = "Settings file " + path + " cannot be written: ";
    QVERIFY2(warnings.first().contains(head), qPrintable(warnings.first()));
    // The reason is the warning's text after the head, cut at the last "; ". For a warning ending
    // "cannot be written: X; Y" it is "X", which the box's text must end with.
    QString reason = warnings.first().mid(warnings.first().indexOf(head) + head.size());
    reason.truncate(reason.lastIndexOf(QStringLiteral("; ")));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(box.text, "The setting was not stored: the settings file cannot be written.\n" + path + ": " + reason);
    // The failed save emits no signal, hides the dialog, shows the values from before the clicks,
    // and leaves the file's bytes unchanged.
    QCOMPARE(told.count(), 0);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(Shown(&dialog), shownBefore);
    QCOMPARE(CCustomerSettings::GetInstance()->GetInt(kAuto, 0), 0);
    QCOMPARE(CCustomerSettings::GetInstance()->GetInt(kContinuous, 0), 0);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();
    // Opening again still shows what the file holds, not the box and continuous clicks.
    Open(&dialog);
    QCOMPARE(Shown(&dialog), shownBefore);
    dialog.close();
}

STATION_TEST_MAIN(TestUpgradeSetDialog)
#include "tst_upgradesetdialog.moc"
