#pragma once

#include "frameidentity.h"
#include "worktype.h"

#include <QObject>
#include <QString>
#include <cstdint>

class CComPortUsb;
class IArrivalHost;
class IMainWindow;

// What the station does when a frame is plugged in or pulled out: a frame
// in its application below the supported protocol version is refused with a
// box; a frame that arrives while a test log is replayed is taken only when
// the operator says so ("New device"); the same frame plugged again in the
// main work keeps its device object; otherwise the frame gets a new device
// object and the first task of the open work (the calibration's values, the
// requested upgrade, or the frame's information).
//
// GUI thread only. The questions and the refusal box run nested event loops;
// an arrival delivered inside one is left to the question, which looks at
// the port again when it is answered (m_bAsking, m_bArrivalDeferred), and a
// refused frame seen again while its box is open gets no second box
// (m_bRefusalShown). It takes no lock of its own; the host takes the device
// mutex where it replaces or keeps the device object.
class CArrivalPolicy : public QObject
{
    Q_OBJECT

public:
    CArrivalPolicy(IArrivalHost& host, CComPortUsb* pUsbPort, IMainWindow* pMainWindow, QObject* pParent);

    // A frame was plugged in (true) or pulled out (false).
    void InsertUsbDevice(bool value);

signals:
    // The window's frame status: a frame is there (true) or gone (false).
    void EmitDeviceStatusToUIObject(bool status);

private:
    void OnDeviceRemoved();
    void OnBootloaderArrived();
    void OnApplicationArrived();
    // A frame whose application firmware is too old: one box says it is
    // refused (one only while it is open), and the run log why.
    void RefuseFrame(int32_t nVersion);
    // Asks the operator whether the frame that arrived (in nMode) replaces
    // the open log replay. True when it does: Yes, and the frame is still
    // there when the answer comes (the environment record is then read
    // again). Otherwise the arrival is over: No keeps the replay, and a frame
    // that left meanwhile leaves what arrived during the question to
    // HandleDeferredArrival.
    bool TakeFrameFromReplay(const QString& text, uint32_t nMode);
    // After a question whose frame has gone: a frame that arrived while the
    // question was open (its arrival was left to the question) is handled now.
    void HandleDeferredArrival();
    bool IsFrameStillThere(uint32_t nMode) const;
    void PostFirstTaskForWorkType(eWorkType type);

    IArrivalHost& m_host;
    CComPortUsb* m_pUsbPort;
    IMainWindow* m_pMainWindow;
    // An arrival question is open (its nested event loop may deliver more
    // arrivals; the open one re-checks the frame when the answer comes).
    bool m_bAsking = false;
    // An arrival came while the question was open.
    bool m_bArrivalDeferred = false;
    // A refused frame's box is open (its nested loop may see the frame again).
    bool m_bRefusalShown = false;
};
