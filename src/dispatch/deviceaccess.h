#pragma once

#include "frameidentity.h"

class CTouchBase;
class CTouchHardware;
class HandleWork;
class HardwareInterface;
class QMutex;

// The one way a view uses the dispatcher's device object on the GUI thread:
// the device mutex taken with a wait bounded by the caller (0 where a timer
// tick tries again), and one answer for the work's frame:
//   Done       the object is the frame noted (any object for a CFrameIdentity
//              that names none), the mutex is held until Release() or the end
//              of the access;
//   Busy       a task or the refresh held the device for the whole wait;
//   NoFrame    there is no device object, or not of the kind asked for;
//   OtherFrame the frame noted has gone, or another came in its place.
// Nothing but Done holds the mutex. Never held across a nested event loop.
// Any other answer leaves one run-log line: who asked, the answer (for
// another frame, what changed, as HandleWork::IsStillTheFrame says it) and
// what the caller does instead (szInstead; null where the caller writes a
// line of its own, or where a timer tick tries again).
class CDeviceAccess
{
public:
    enum class EAnswer { Done, Busy, NoFrame, OtherFrame };
    // What the caller needs of the object.
    enum class ENeed { Any, Live };

    CDeviceAccess(HandleWork* pHandleWork, const CFrameIdentity& frame, int nWaitMs, const char* szWho,
                  const char* szInstead, ENeed eNeed = ENeed::Any);
    ~CDeviceAccess();
    CDeviceAccess(const CDeviceAccess&) = delete;
    CDeviceAccess& operator=(const CDeviceAccess&) = delete;

    EAnswer Answer() const { return m_eAnswer; }
    bool IsDone() const { return m_eAnswer == EAnswer::Done; }
    // Only while Done and not released: the device object, and the live
    // frame's typed interfaces (null for a replay).
    CTouchBase* Device() const { return m_pDevice; }
    CTouchHardware* Live() const;
    HardwareInterface* Hardware() const;
    // The frame the object stands for, as it was when the access was given.
    const CFrameIdentity& Frame() const { return m_now; }
    // Lets go of the device mutex early.
    void Release();

private:
    void Note(HandleWork* pHandleWork, const CFrameIdentity& frame, int nWaitMs, const char* szWho,
              const char* szInstead) const;

    QMutex* m_pMutex = nullptr;
    CTouchBase* m_pDevice = nullptr;
    CFrameIdentity m_now;
    EAnswer m_eAnswer = EAnswer::NoFrame;
};
