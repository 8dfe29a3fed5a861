/*
 * Builds the test view's panel diagram and one histogram view per axis of the device object, and
 * feeds them and the curve views. The GUI-thread methods reach the device through CDeviceAccess
 * and call the views by name. The refresh-thread methods lock the device mutex themselves, read a
 * real-time cycle, and put what they read into the three latest-value boxes; a queued drain later
 * shows it on the GUI thread. m_pPanelView and m_mapHistogramViews are shared by both threads, but
 * only the GUI thread builds, replaces or deletes them, each under its own mutex.
 */
#include "refreshfeeds.h"

#include "deviceaccess.h"
#include "handlework.h"
#include "signalhistogramview.h"
#include "signalkind.h"
#include "testrun.h"
#include "touchbase.h"
#include "touchpanelview.h"
#include "touchsignalview.h"
#include "veloratestview_p.h"

#include <QDebug>
#include <QLayout>
#include <QMutexLocker>
#include <QThread>

using VeloraTestViewPrivate::Settings;

namespace {
// The type name given with the problem map to the call by name. It must match how
// UpdateTouchPanel's parameter is spelled, or invokeMethod finds no such method, returns false,
// and only a warning follows.
const char* const kProblemMapType = "QMap<QString, QList<QString>>";
} // namespace

CRefreshFeeds::CRefreshFeeds(HandleWork* pHandleWork, const CTestRun& run, QWidget* pView, QLayout* pPanelLayout,
                             QLayout* pHistogramLayout, std::function<void(const SVerdict&)> showVerdict)
    : m_pHandleWork(pHandleWork), m_run(run), m_pView(pView), m_pPanelLayout(pPanelLayout),
      m_pHistogramLayout(pHistogramLayout), m_showVerdict(std::move(showVerdict))
{
}

// ---------------------------------------------------------------------------
// The views

bool CRefreshFeeds::InitPanelView()
{
    if (!m_pHandleWork)
        return false;
    // The shown frame's device is asked for with a wait bounded by kPageWaitMs. The two strings
    // name the caller and what is lost when no device comes back.
    CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kPageWaitMs, "InitPanelView",
                         "no panel diagram is built");
    CTouchBase* pDevice = access.Device();
    if (!pDevice) {
        // The page stays without a diagram; the result table still shows.
        return false;
    }
    // The device mutex, held through access, is taken before the panel mutex. This is the same
    // order RefreshPanelView uses, so the two threads never wait on each other in a circle.
    QMutexLocker lock(&m_panelMutex);
    // A second init first takes the old diagram out of the layout and deletes it, so the page
    // never holds two diagrams.
    if (m_pPanelView) {
        m_pPanelLayout->removeWidget(m_pPanelView);
        delete m_pPanelView;
    }
    // The diagram copies what it needs of the record.
    m_pPanelView = new CTouchPanelView(&pDevice->GetHardwareInfo(), m_pView);
    m_pPanelLayout->addWidget(m_pPanelView);
    return true;
}

bool CRefreshFeeds::InitHistogramViews()
{
    if (!m_run.IsSourcePresent() || !m_pHandleWork)
        return false;
    CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kPageWaitMs, "InitHistogramViews",
                         "no histograms are built");
    CTouchBase* pDevice = access.Device();
    if (!pDevice) {
        // The page stays without histograms; the result table still shows.
        return false;
    }
    QMutexLocker lock(&m_histogramMutex);
    // Called with the histogram mutex held, as DeleteHistogramViews requires. Any earlier views go
    // before the new set is built.
    DeleteHistogramViews();
    // One view per key of the axis map. An empty map leaves the page without histograms, but the
    // call still returns true.
    QMap<QString, CAxisSignalInfo>& mapAxes = pDevice->GetAxisSignalMap();
    for (auto it = mapAxes.begin(); it != mapAxes.end(); ++it) {
        // The view reads the record only while it builds its charts.
        auto* pView = new SignalHistogramView(m_pView, &it.value(), it.key());
        // Its charts squeeze rather than push the view past a small screen.
        pView->setMinimumSize(1, 1);
        m_mapHistogramViews.insert(it.key(), pView);
        m_pHistogramLayout->addWidget(pView);
    }
    return true;
}

void CRefreshFeeds::RemoveViews()
{
    {
        // The two mutexes are taken one after the other, never both at once. The pointer is nulled
        // so that a later update, refresh or drain finds no diagram.
        QMutexLocker lock(&m_panelMutex);
        if (m_pPanelView) {
            m_pPanelLayout->removeWidget(m_pPanelView);
            delete m_pPanelView;
            m_pPanelView = nullptr;
        }
    }
    QMutexLocker lock(&m_histogramMutex);
    DeleteHistogramViews();
}

void CRefreshFeeds::DeleteHistogramViews()
{
    // The caller holds the histogram mutex.
    for (SignalHistogramView* pView : qAsConst(m_mapHistogramViews)) {
        m_pHistogramLayout->removeWidget(pView);
        delete pView;
    }
    // After clearing, DrainHistograms' lookups return null, so late readings for these axes are
    // dropped.
    m_mapHistogramViews.clear();
}

// ---------------------------------------------------------------------------
// The GUI thread's feeds

bool CRefreshFeeds::UpdatePanelView()
{
    if (!m_pHandleWork)
        return false;
    CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kPageWaitMs, "UpdatePanelView",
                         "the diagram is not refreshed");
    CTouchBase* pDevice = access.Device();
    if (!pDevice) {
        // The diagram keeps what it showed; the next refresh brings the frame's.
        return false;
    }
    QMutexLocker lock(&m_panelMutex);
    if (!m_pPanelView)
        return false;
    ProblemMap mapProblems;
    uint32_t nFrameNumber = 0;
    // A negative result skips the diagram. True is still returned, since both a device and a view
    // were there.
    if (pDevice->GetErrors(mapProblems, &nFrameNumber) >= 0) {
        // The diagram does not read the frame number.
        uint32_t* pNoFrame = nullptr;
        // This runs on the GUI thread, where the view lives, so AutoConnection calls it at once
        // and the pointer to the local map stays valid for the call.
        WarnIfNotInvoked(QMetaObject::invokeMethod(m_pPanelView, "UpdateTouchPanel", Qt::AutoConnection,
                                                   QGenericArgument(kProblemMapType, &mapProblems),
                                                   Q_ARG(uint32_t*, pNoFrame)),
                         "UpdateTouchPanel");
    }
    return true;
}

bool CRefreshFeeds::UpdateHistogramView()
{
    if (!m_pHandleWork)
        return false;
    CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kPageWaitMs, "UpdateHistogramView",
                         "the histograms are not refreshed");
    CTouchBase* pDevice = access.Device();
    if (!pDevice) {
        // The histograms keep what they showed; the next refresh brings the frame's.
        return false;
    }
    QMutexLocker lock(&m_histogramMutex);
    // Only the latest ADC readings the device already holds are used; nothing is read from the
    // frame. Each direction goes under the key "axis-dir", e.g. axis "X" with direction "0" gives
    // "X-0".
    ForEachHistogramKey(pDevice, [pDevice](const QString& axis, const QString& dir, SignalHistogramView* pView) {
        SignalFrame lstSignal;
        if (pDevice->GetLatestSignal(axis, dir, SignalKind::kAdc, lstSignal) > 0)
            pView->UpdateHistogramData(axis + QLatin1Char('-') + dir, lstSignal);
    });
    for (auto it = m_mapHistogramViews.cbegin(); it != m_mapHistogramViews.cend(); ++it) {
        // Each view is asked to repaint, whether or not new data reached it.
        WarnIfNotInvoked(QMetaObject::invokeMethod(it.value(), "update", Qt::AutoConnection), "update");
    }
    return true;
}

bool CRefreshFeeds::FeedCurveViews(const QMap<QString, CTouchSignalView*>& mapViews, bool bReadFrame)
{
    if (!m_pHandleWork)
        return false;
    CDeviceAccess access(m_pHandleWork, m_run.ShownFrame(), kPageWaitMs, "FeedCurveViews", "the curves are not fed");
    CTouchBase* pDevice = access.Device();
    if (!pDevice) {
        // The curves keep what they showed.
        return false;
    }
    // The curve views have no mutex here. A null entry in the map is skipped.
    for (auto it = mapViews.cbegin(); it != mapViews.cend(); ++it) {
        if (!it.value())
            continue;
        for (const auto& key : it.value()->GetCurveKeys()) {
            SignalFrame lstSignal;
            // Read from the frame now, or the latest readings it gave.
            const int32_t nRead = bReadFrame ? pDevice->ReadAxisSignal(it.key(), key.first, key.second, lstSignal)
                                             : pDevice->GetLatestSignal(it.key(), key.first, key.second, lstSignal);
            if (nRead > 0)
                it.value()->UpdateCurveSignal(key.first, key.second, lstSignal);
        }
        WarnIfNotInvoked(QMetaObject::invokeMethod(it.value(), "replot", Qt::AutoConnection), "replot");
    }
    // The verdict is given only after a fresh read, and only once every view has been fed.
    if (bReadFrame)
        RealTimeVerdict(pDevice);
    return true;
}

void CRefreshFeeds::ForEachHistogramKey(
    CTouchBase* pDevice, const std::function<void(const QString&, const QString&, SignalHistogramView*)>& fn)
{
    const QMap<QString, CAxisSignalInfo>& mapAxes = pDevice->GetAxisSignalMap();
    // The loop runs over the views, not the axes, so axes without a view are never read.
    for (auto it = m_mapHistogramViews.cbegin(); it != m_mapHistogramViews.cend(); ++it) {
        const auto axis = mapAxes.constFind(it.key());
        // The views are built from the same object's axes; one that is not
        // there (any more) is left as it is.
        if (axis == mapAxes.cend())
            continue;
        for (const QString& dir : axis.value().GetDirMap().keys())
            fn(it.key(), dir, it.value());
    }
}

void CRefreshFeeds::WarnIfNotInvoked(bool bInvoked, const char* szWhat)
{
    if (!bInvoked)
        qWarning().noquote() << "VeloraTestView : the call of" << szWhat << "by name failed";
}

// ---------------------------------------------------------------------------
// The refresh thread's side

bool CRefreshFeeds::RefreshCurrentTab()
{
    // The atomic is loaded once. The Other page refreshes nothing and reports false.
    switch (m_eVisiblePage.load()) {
    case EPage::Panel:
        return RefreshPanelView();
    case EPage::Histogram:
        return RefreshHistogramView();
    case EPage::Other:
        break;
    }
    return false;
}

bool CRefreshFeeds::RefreshPanelView()
{
    if (!m_pHandleWork)
        return false;
    // Device mutex first, then the panel mutex. The device pointer is fetched only under the
    // device mutex, so it cannot change during the cycle.
    QMutexLocker deviceLock(m_pHandleWork->GetDeviceMutex());
    QMutexLocker lock(&m_panelMutex);
    CTouchBase* pDevice = m_pHandleWork->GetTouchDevice();
    if (!pDevice || !m_pPanelView)
        return false;
    ProblemMap mapProblems;
    uint32_t nFrameNumber = 0;
    // A failed analysis only skips the diagram; the verdict is still worked out.
    if (pDevice->AnalyseRealTimeSignal(mapProblems, &nFrameNumber) >= 0)
        PutDiagram(mapProblems);
    RealTimeVerdict(pDevice);
    return true;
}

bool CRefreshFeeds::RefreshHistogramView()
{
    if (!m_pHandleWork)
        return false;
    QMutexLocker deviceLock(m_pHandleWork->GetDeviceMutex());
    CTouchBase* pDevice = m_pHandleWork->GetTouchDevice();
    if (!pDevice)
        return false;
    // Set when at least one Put asked for a drain, so a whole cycle posts at most one histogram
    // drain.
    bool bPosted = false;
    {
        QMutexLocker lock(&m_histogramMutex);
        ForEachHistogramKey(pDevice, [&](const QString& axis, const QString& dir, SignalHistogramView*) {
            SignalFrame lstSignal;
            if (pDevice->ReadAxisSignal(axis, dir, SignalKind::kAdc, lstSignal) > 0)
                bPosted = m_histogramBox.Put(axis + QLatin1Char('-') + dir, SHistogramReading{axis, lstSignal})
                          || bPosted;
        });
    }
    // The drain is posted only after the histogram mutex has been released.
    if (bPosted)
        PostDrain(&CRefreshFeeds::DrainHistograms);
    RealTimeVerdict(pDevice);
    return true;
}

void CRefreshFeeds::RealTimeVerdict(CTouchBase* pDevice)
{
    // The setting defaults to on. The device must also support real-time tests, and a source must
    // be present.
    if (!Settings()->GetBool(QStringLiteral("SupportRealTimeTest"), true) || !pDevice->IsSupportRealTimeTest()
        || !m_run.IsSourcePresent())
        return;
    // The errors are cleared before the analysis, so the verdict holds only this cycle's findings.
    pDevice->ResetSignalErrors();
    pDevice->AnalyseAdc();
    // Handed over, never shown here: the result display takes the device
    // mutex, which the caller holds.
    PutVerdict(pDevice, pDevice->GetSignalErrors());
}

// ---------------------------------------------------------------------------
// The hand-over to the GUI thread

void CRefreshFeeds::PutVerdict(CTouchBase* pDevice, const QMap<QString, QString>& mapErrors)
{
    // Without a HandleWork, the facts are read against a default frame identity.
    const CFrameIdentity frame = m_pHandleWork ? m_pHandleWork->CurrentFrame() : CFrameIdentity();
    // Everything goes under the empty key, so a newer verdict replaces one still waiting and at
    // most one is ever shown per drain.
    if (m_verdictBox.Put(QString(), SVerdict{mapErrors, SDeviceFacts::Read(pDevice, frame, mapErrors)}))
        PostDrain(&CRefreshFeeds::DrainVerdict);
}

void CRefreshFeeds::PutDiagram(const QMap<QString, QList<QString>>& mapProblems)
{
    if (m_diagramBox.Put(QString(), mapProblems))
        PostDrain(&CRefreshFeeds::DrainDiagram);
}

void CRefreshFeeds::PostDrain(void (CRefreshFeeds::*pDrain)())
{
    // Counted before the post, for DrainsPosted.
    ++m_nDrainsPosted;
    // Queued into m_pView's thread, so the drain runs on the GUI thread on a later turn of its
    // event loop, not inside the refresh.
    QMetaObject::invokeMethod(m_pView, [this, pDrain] { (this->*pDrain)(); }, Qt::QueuedConnection);
}

void CRefreshFeeds::DrainVerdict()
{
    // TakeAll empties the box. With a single key there is at most one value, and that is the one
    // shown.
    const auto values = m_verdictBox.TakeAll();
    if (!values.isEmpty())
        m_showVerdict(values.first());
}

void CRefreshFeeds::DrainDiagram()
{
    const auto values = m_diagramBox.TakeAll();
    if (values.isEmpty())
        return;
    // Only this (the GUI) thread replaces the diagram; it takes the panel
    // mutex then for the refresh thread's sake. Read here without it, so a
    // drain never waits for a refresh still analysing the frame.
    Q_ASSERT(QThread::currentThread() == m_pView->thread());
    // After RemoveViews, the pointer is null and the drained problem map is simply discarded.
    if (m_pPanelView)
        m_pPanelView->UpdateTouchPanel(values.first(), nullptr);
}

void CRefreshFeeds::DrainHistograms()
{
    const auto values = m_histogramBox.TakeAll();
    // As for the diagram: the views are replaced on this thread only.
    Q_ASSERT(QThread::currentThread() == m_pView->thread());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // QMap::value gives null for an axis whose view has gone, so that reading is dropped.
        if (SignalHistogramView* pView = m_mapHistogramViews.value(it.value().axis))
            pView->UpdateHistogramData(it.key(), it.value().values);
    }
}

void CRefreshFeeds::ClearBoxes()
{
    m_verdictBox.Clear();
    m_diagramBox.Clear();
    m_histogramBox.Clear();
}

int CRefreshFeeds::WaitingValues() const
{
    return m_verdictBox.Waiting() + m_diagramBox.Waiting() + m_histogramBox.Waiting();
}

int CRefreshFeeds::MostWaitingValues() const
{
    // This is the sum of each box's own peak. The peaks may have come at different moments, so the
    // total can exceed what ever waited at one time.
    return m_verdictBox.MostWaiting() + m_diagramBox.MostWaiting() + m_histogramBox.MostWaiting();
}

void CRefreshFeeds::ResetWaitingValues()
{
    m_verdictBox.ResetMostWaiting();
    m_diagramBox.ResetMostWaiting();
    m_histogramBox.ResetMostWaiting();
}
