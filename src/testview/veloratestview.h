#pragma once

#include "frameidentity.h"
#include "iresultfiling.h"
#include "refreshfeeds.h"
#include "testrun.h"
#include "touchdata.h"
#include "touchintake.h"
#include "unitverdict.h"
#include "worktype.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <cstdint>

class CComPortUsb;
class CLogFiler;
class CResultTable;
class CRecordDialog;
class CSetUpDialog;
class CTimerThread;
class CTouchPaintView;
class CTouchPanelView;
class CTouchSignalView;
class HandleWork;
class QAction;
class QLabel;
class QMenu;
class SignalHistogramView;

namespace Ui {
class VeloraTestView;
}

// The signal-test work view. Built once by the main window and kept for the
// whole run; the main window shows it (maximised) for work type 1 and it hands
// the next work type back through emitWorkType when it closes.
//
// It requests all device work from the dispatcher as tasks, with itself as
// the task's argument and the frame its run took (noted when the run starts,
// kept for the run's whole life), and reads the current device object only
// through CDeviceAccess on the GUI thread (a bounded wait for the device
// mutex, taken before its own panel or histogram mutex, never across a dialog
// or a blocking post) or under the device mutex on the refresh thread,
// asking for the object again each time. What the dispatcher calls on it by
// name is in viewcontract.h.
//
// The view is the form, the menu and the slots; each job behind them is a
// part of its own: the run (CTestRun), the result table (CResultTable), the
// feeds of the pages and the refresh thread's side (CRefreshFeeds) and the
// logs (CLogFiler). Each part's comment states the locks it owns and their
// order.
//
// Threads: every slot but ProcessTouchData runs on the GUI thread.
// ProcessTouchData runs on the reader thread of each attached frame: the
// intake mutex (m_intakeMutex, owned here, taken with no other lock held)
// guards the touch intake and the injection it leads to, and the destructor
// closes the intake under it before the view goes. The screen size the
// injection reads (m_nScreenWidth, m_nScreenHeight) and the AGC values the
// worker reads through GetAgcValue (m_nTAgc, m_nRAgc) are atomics the GUI
// thread keeps. The refresh timer's thread runs RefreshTimer_CB, which
// touches no widget: it asks the run whether a frame may be read and the
// log filer to step the replay and refresh the page shown.
class VeloraTestView : public QDialog, private IResultFiling
{
    Q_OBJECT

public:
    VeloraTestView(QWidget* parent, HandleWork* pHandleWork);
    ~VeloraTestView() override;

    // Called by the main window right after it has shown the view.
    void StartTest();
    // Closes the test run: the refresh stops, the views go, and a run that
    // was open on a live frame switches the frame's LED check off (blocking).
    void StopTest();

    // Called by the dispatcher on its worker thread while a task runs: copies
    // of values kept for it; no widget.
    Q_INVOKABLE void GetAgcValue(uint32_t* pT, uint32_t* pR);
    Q_INVOKABLE QString GetLogFilePath();

    // Back to the presentation without a source: the refresh stops, the
    // views go, the tables are reset and the test run is released.
    void DeInitTestUi();
    // The views go and the tables are reset; the refresh, the buttons and the
    // test run stay as they are.
    void ResetTestView();
    void StartRefresh();
    void StopRefresh();
    // One enabled state for the touch, retest and play buttons and "Record
    // Data...", by the device object's kind and the source flag.
    void UpdateSourceButtons();
    void ResetInfoTables();
    void SetButtonsEnabled(bool bEnabled);
    // The device table from the device object's information list.
    void InitDeviceInfoTable();
    // The panel diagram and the histograms of the current device object; false
    // without one (without a source, for the histograms).
    bool InitPanelView();
    bool InitHistogramViews();
    // The serial-number prompt (when "SupportSNCheck" is set). False when
    // the run or the frame changed while it was open: its answer is dropped.
    bool ScanSerialNumber();

    // The feeds of the panel diagram and the histograms.
    // GUI thread: the device object's problem map into the diagram.
    bool UpdatePanelView();
    // Refresh thread: one real-time cycle of the device object into the
    // diagram (queued), and the real-time verdict.
    bool RefreshPanelView();
    // GUI thread: the latest "ADC" readings into the histograms.
    bool UpdateHistogramView();
    // The curve views of the given axes (nothing in the view builds them):
    // the latest readings of every curve, or a real-time reading of every
    // curve followed by the real-time verdict.
    bool UpdateCurveViews(const QMap<QString, CTouchSignalView*>& mapViews);
    bool UpdateCurveViewsRealTime(const QMap<QString, CTouchSignalView*>& mapViews);
    // The interface check of the serial and the second USB interface: the
    // result words below (0 passed, 0x80000001 failed). Not wired.
    bool CheckInterfaceTests();
    uint32_t SerialResultWord() const { return m_nComTestResult; }
    uint32_t SecondUsbResultWord() const { return m_nDUsbTestResult; }

    // One frame on (nStep > 0) or back (< 0) and the visible page refreshed
    // for it; a step no page took is taken back. Takes the device mutex
    // itself (never call it holding that) and touches no widget: the refresh
    // tick runs it with +1, the dispatcher with -1 or +1 for a paused replay.
    Q_INVOKABLE void StepReplayFrame(int nStep);

    // The refresh tick and its page work (refresh thread).
    static void RefreshTimer_CB(void* pView);
    bool RefreshCurrentTab();
    bool RefreshHistogramView();

    // State the tests and the run flow read.
    bool IsSourcePresent() const { return m_run.IsSourcePresent(); }
    bool IsTestRunning() const { return m_bTestRunning; }
    bool IsRefreshRunning() const { return m_bRefreshRunning; }
    bool IsTouchEnabled() const { return m_bTouchEnabled; }
    int RefreshInterval() const { return m_nInterval; }
    double FontScale() const { return m_dFontScale; }
    QString ScannedSerialNumber() const { return m_run.SerialNumber(); }
    // The page the refresh works for: the panel tab, the histogram tab or
    // neither (kept on the GUI thread).
    using EPage = CRefreshFeeds::EPage;
    EPage VisiblePage() const { return m_pFeeds->VisiblePage(); }
    CTouchPanelView* PanelView() const { return m_pFeeds->PanelView(); }
    QMap<QString, SignalHistogramView*> HistogramViews() const { return m_pFeeds->HistogramViews(); }
    CTouchPaintView* TouchPaintView() const { return m_pTouchPaintView; }
    CTimerThread* TimerThread() const { return m_pTimerThread; }
    QMenu* ActionMenu() const { return m_pActionMenu; }
    QLabel* NoticeLabel() const { return m_pNoticeLabel; }
    // Tests only: the log a replay opens, as the open dialog would choose it.
    void SetLogFilePathForTest(const QString& path);
    // The refresh's hand-over to the GUI thread: the values waiting now, and
    // the most that waited at once (per key at most one) since the reset.
    int WaitingValues() const { return m_pFeeds->WaitingValues(); }
    int MostWaitingValues() const { return m_pFeeds->MostWaitingValues(); }
    void ResetWaitingValues() { m_pFeeds->ResetWaitingValues(); }
    // How many times the refresh asked the GUI thread to take its values.
    int DrainsPosted() const { return m_pFeeds->DrainsPosted(); }

signals:
    void ShowTouchTestResult(bool bPass);
    void emitWorkType(eWorkType type);
    void emitSignalTestStatus(bool value);

public slots:
    void InsertUsbDeviceForTest(bool value);
    void ProcessTouchData(TouchData data);
    void TouchPaintClose();
    void OpenTouchPaintWindow();
    void UpdateSignalTestDeviceInfo(QList<QPair<QString, QString>> lstResult);
    void SetTouchEnableCheck(bool value);

    void on_exitTestButton_clicked();
    void on_startTestButton_clicked(bool checked);
    void on_drawButton_clicked();
    void on_signalButton_clicked();
    void on_rectButton_clicked();
    void on_histogramButton_clicked();
    void on_retestTestButton_clicked();
    void on_touchEnTestButton_clicked(bool checked);
    void on_calButton_clicked();
    void on_upgradeButton_clicked();
    void on_rAgcSpinBox_valueChanged(int arg1);
    void on_tAgcSpinBox_valueChanged(int arg1);

    void setUpResponse();
    void prtSrcResponse();
    void recordResponse();
    void ExitRecordWork();
    void openLogResponse();
    void modifySnResponse();
    void initAgcResponse();
    void setAgcResponse(bool bChecked);
    void openReverseResponse(bool bChecked);
    // "InitAgcRange" is over: the AGC controls with the frame's ranges.
    void InitAgcRangeFinished(bool bSuccess);
    void speedUpResponse();
    void speedDownResponse();
    void preFrameResponse();
    void nextFrameResponse();
    void ChangeUsbDevice(QAction* action);
    QString SaveLogDataAuto(bool result);
    QString SaveLogDataAuto();
    QString SaveLogDataManul();
    void ShowComLostError();
    // "OpenReverse" or "CloseReverse" is over; nothing to show.
    void ShowReverseData(bool bReverse);
    bool UploadTestData(QString logPath, QString result);
    void InitTestUi(QMap<QString, QString> mapTestResult);
    bool ShowTestResult(QMap<QString, QString> mapTestResult, bool bRealTime = true);
    bool RedoInitTestUI(QMap<QString, QString> mapTestResult);
    bool ShowInterfaceTestResult(QMap<QString, QString> mapTestResult);
    void SelectTab(int index);

    // "RefreshUi": the panel diagram and the histograms (GUI thread).
    bool UpdateRealTimeData();
    // A task of this view that did not reach its answer.
    void TaskFailed(QString task, int32_t errorCode);

    // Accepting or rejecting the view closes it as any other close does: the
    // close rule applies, and the main window gets its work type back.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Keeps the first column of both tables a third of their width, and
    // their rows fitting, as they resize (they are filled while the view may
    // be hidden, at another width).
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void RestoreCurrentTab();
    void InitNoticeLabel();
    void InitActionMenu();
    // The mark beside the result table that names the replayed log.
    void InitReplayMark();
    // While a replayed log is the source, the title and the mark name the
    // log whose result was shown last; otherwise the title is the station's
    // and the mark is hidden. Reads no device object (no device mutex).
    void UpdateSourceMark();
    // The AGC controls from the frame's ranges; false when they could not
    // be read (the controls are hidden).
    bool UpdateAgcRanges();
    bool HasDevice() const;
    void FillDeviceTable(const QList<QPair<QString, QString>>& lstDevice, bool bContextMenu);
    // A run that ended without a verdict: the result table and the notice
    // say why when it is known (a parameter table refused, also in a box),
    // else "Unknown...".
    void ShowNotJudged(int32_t errorCode);
    void ExitActiveDrawWindow();
    void NotePage();
    void NoteScreenSize();
    // "OpenTestLog" failed: the source the dispatcher kept is shown again.
    void RestoreAfterFailedOpen();
    // The views of a first result, the result shown and filed (InitTestUi
    // without asking whose answer it is).
    void ShowFirstResult(const QMap<QString, QString>& mapTestResult);
    bool ShowResultNow(const QMap<QString, QString>& mapTestResult, bool bRealTime);
    bool ShowTestResultOf(const QMap<QString, QString>& mapTestResult, bool bRealTime, const SDeviceFacts& facts);
    // A real-time verdict the refresh handed over.
    void ShowRealTimeVerdict(const CRefreshFeeds::SVerdict& verdict);
    // Step one of a start: a flag, an object, a frame in application mode.
    bool IsSourceUsable() const;
    // "Modify SN code...": why the frame cannot hold the number as typed
    // (empty when it can), and the box that says a number was not written
    // because the frame noted (frame) has gone or was replaced, the run
    // changed, or no frame is attached.
    static QString WhyFrameCannotHold(const QString& number);
    void TellSerialNumberNotWritten(const QString& number, const CFrameIdentity& frame);
    // Ends the run on a live frame as the last unplug does: its LED check
    // off, the tables reset and the dispatcher told.
    void EndLiveRun();

    // The filing of a final result (CTestRun::FileResult).
    void RefreshPages() override;
    QString SaveLog(const CUnitVerdict& verdict) override;
    void UploadRecord(const QString& logPath, const CUnitVerdict& verdict) override;
    void EndResult(bool bDrawDisabled) override;

    Ui::VeloraTestView* ui;
    HandleWork* m_pHandleWork;
    CTestRun m_run;
    std::unique_ptr<CResultTable> m_pResultTable;
    std::unique_ptr<CRefreshFeeds> m_pFeeds;
    std::unique_ptr<CLogFiler> m_pFiler;

    // The number the last "SaveBatchInfo" carries and the frame it was
    // confirmed for, for its refusal's box.
    QString m_strNumberSent;
    CFrameIdentity m_numberFrame;
    CTouchPaintView* m_pTouchPaintView = nullptr;
    CSetUpDialog* m_pSetUpDialog = nullptr;
    QLabel* m_pNoticeLabel = nullptr;
    QLabel* m_pReplayMark = nullptr;
    // The log whose result the table shows, empty for a frame's.
    QString m_strShownReplay;
    QString m_strSourceTitle;
    CComPortUsb* m_pUsbPort = nullptr;
    CTimerThread* m_pTimerThread = nullptr;
    int m_nInterval = 10;
    // The AGC values a task reads on the worker (GetAgcValue), kept by the
    // GUI thread.
    std::atomic<uint32_t> m_nTAgc{0};
    std::atomic<uint32_t> m_nRAgc{0};
    CRecordDialog* m_pRecordDialog = nullptr;
    QMenu* m_pActionMenu = nullptr;
    QAction* m_pSetUpAction = nullptr;
    QAction* m_pPrtSrcAction = nullptr;
    QAction* m_pOpenLogAction = nullptr;
    QAction* m_pRecordAction = nullptr;
    QAction* m_pModifySnAction = nullptr;
    QAction* m_pSpeedUpAction = nullptr;
    QAction* m_pSpeedDownAction = nullptr;
    QAction* m_pNextFrameAction = nullptr;
    QAction* m_pPreFrameAction = nullptr;
    int m_nPassCount = 0;
    uint32_t m_nComTestResult = 0;
    uint32_t m_nDUsbTestResult = 0;
    double m_dFontScale = 1.0;
    bool m_bTouchEnabled = true;
    bool m_bRefreshRunning = false;
    bool m_bTestRunning = false;
    int m_nNextWorkType = MAINWORK;
    // A teardown closes the draw window: its closing then restarts nothing.
    bool m_bTearingDown = false;

    // The touch intake: fed on the frames' reader threads, one at a time
    // under m_intakeMutex (taken with no other lock held, and closed for
    // good by the destructor before the view goes).
    QMutex m_intakeMutex;
    CTouchIntake m_intake;
    bool m_bIntakeClosed = false; // under m_intakeMutex
    // The desktop's size for the injector, kept by the GUI thread and read
    // on the reader threads.
    std::atomic<int> m_nScreenWidth{0};
    std::atomic<int> m_nScreenHeight{0};
};
