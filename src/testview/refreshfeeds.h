#pragma once

#include "devicefacts.h"
#include "latestvalues.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

class CTestRun;
class CTouchBase;
class CTouchPanelView;
class CTouchSignalView;
class HandleWork;
class QLayout;
class QWidget;
class SignalHistogramView;

// The feeds of the test view's pages: the panel diagram and the histograms
// (built, fed and removed here) and the curve views, fed from the device
// object on the GUI thread, or from the refresh thread through three
// drop-boxes drained on the GUI thread.
//
// Threads and locks:
// - The refresh thread (Refresh*, RealTimeVerdict) reads the device object
//   under the device mutex, taken first, then the panel mutex
//   (m_panelMutex) or the histogram mutex (m_histogramMutex), never both;
//   it touches no widget and hands what it read to the GUI thread through
//   the boxes: the latest real-time verdict, diagram and histogram readings,
//   each drained once, a drain posted (queued) only when its box was empty.
//   A box's own lock is taken last (under the device mutex and a page
//   mutex) and held only for the hand-over.
// - The GUI thread takes the device mutex through CDeviceAccess (a bounded
//   wait) before its own panel or histogram mutex, never across a dialog or
//   a blocking post. Only the GUI thread builds, replaces or removes the
//   views, under their mutexes, for the refresh thread's sake; it reads them
//   without the mutexes (the drains never wait for a refresh still analysing
//   the frame).
// - m_eVisiblePage is kept by the GUI thread and read by the refresh thread;
//   m_nDrainsPosted is counted by the refresh thread.
class CRefreshFeeds
{
public:
    // The page the refresh works for: the panel tab, the histogram tab or
    // neither.
    enum class EPage { Other, Panel, Histogram };
    // A real-time verdict with what the refresh read of the device object
    // along with it, so that showing it does not wait for the device mutex.
    struct SVerdict
    {
        QMap<QString, QString> errors;
        SDeviceFacts device;
    };

    // pView is the test view: the views' parent and the GUI thread's context
    // for the drains; the views go into pPanelLayout and pHistogramLayout.
    // showVerdict shows a drained real-time verdict (GUI thread).
    CRefreshFeeds(HandleWork* pHandleWork, const CTestRun& run, QWidget* pView, QLayout* pPanelLayout,
                  QLayout* pHistogramLayout, std::function<void(const SVerdict&)> showVerdict);
    CRefreshFeeds(const CRefreshFeeds&) = delete;
    CRefreshFeeds& operator=(const CRefreshFeeds&) = delete;

    // GUI thread: the panel diagram and the histograms of the current device
    // object; false without one (without a source, for the histograms).
    bool InitPanelView();
    bool InitHistogramViews();
    // Deletes the panel view and the histogram views (under their mutexes).
    void RemoveViews();
    CTouchPanelView* PanelView() const { return m_pPanelView; }
    QMap<QString, SignalHistogramView*> HistogramViews() const { return m_mapHistogramViews; }

    // GUI thread: the device object's problem map into the diagram, and its
    // latest "ADC" readings into the histograms.
    bool UpdatePanelView();
    bool UpdateHistogramView();
    // GUI thread: the curve views fed from the frame read now (and the
    // real-time verdict given), or from the latest readings it gave.
    bool FeedCurveViews(const QMap<QString, CTouchSignalView*>& mapViews, bool bReadFrame);

    // Refresh thread: one real-time cycle of the device object into the
    // visible page (queued), and the real-time verdict; false when no page
    // took it.
    bool RefreshCurrentTab();
    bool RefreshPanelView();
    bool RefreshHistogramView();

    void SetVisiblePage(EPage ePage) { m_eVisiblePage = ePage; }
    EPage VisiblePage() const { return m_eVisiblePage.load(); }

    // Nothing of an earlier run waits in the boxes.
    void ClearBoxes();
    // The values waiting now, and the most that waited at once (per key at
    // most one) since the reset.
    int WaitingValues() const;
    int MostWaitingValues() const;
    void ResetWaitingValues();
    // How many times the refresh asked the GUI thread to take its values.
    int DrainsPosted() const { return m_nDrainsPosted.load(); }

private:
    struct SHistogramReading
    {
        QString axis;
        QList<uint32_t> values;
    };
    // The real-time verdict of the device object (device mutex held).
    void RealTimeVerdict(CTouchBase* pDevice);
    // Every axis with a histogram view and every direction the device object
    // holds for it (the caller holds the device and histogram mutexes).
    void ForEachHistogramKey(CTouchBase* pDevice,
                             const std::function<void(const QString&, const QString&, SignalHistogramView*)>& fn);
    // The caller holds the device mutex.
    void PutVerdict(CTouchBase* pDevice, const QMap<QString, QString>& mapErrors);
    void PutDiagram(const QMap<QString, QList<QString>>& mapProblems);
    // Asks the GUI thread, queued, to take what waits in a box.
    void PostDrain(void (CRefreshFeeds::*pDrain)());
    void DrainVerdict();
    void DrainDiagram();
    void DrainHistograms();
    void DeleteHistogramViews();
    // A call by name whose failure only a warning tells.
    static void WarnIfNotInvoked(bool bInvoked, const char* szWhat);

    HandleWork* const m_pHandleWork;
    const CTestRun& m_run;
    QWidget* const m_pView;
    QLayout* const m_pPanelLayout;
    QLayout* const m_pHistogramLayout;
    const std::function<void(const SVerdict&)> m_showVerdict;

    CTouchPanelView* m_pPanelView = nullptr;
    QMutex m_panelMutex;
    QMap<QString, SignalHistogramView*> m_mapHistogramViews;
    QMutex m_histogramMutex;
    std::atomic<EPage> m_eVisiblePage{EPage::Other};

    CLatestValues<SVerdict> m_verdictBox;
    CLatestValues<QMap<QString, QList<QString>>> m_diagramBox;
    CLatestValues<SHistogramReading> m_histogramBox;
    std::atomic<int> m_nDrainsPosted{0};
};
