#pragma once

#include "frameidentity.h"

class CTaskContext;
class CTouchBase;
class HardwareInterface;
class QMutex;
class QString;

// What the dispatcher's controllers (calibration, touch formats, upgrade)
// need of the keeper of the device object: its mutex, the object for a task
// once the task's frame is checked, and the frame's identity. The keeper
// replaces the object only under the device mutex.
class IDeviceHost
{
public:
    virtual ~IDeviceHost() = default;

    // Held around every use of the device object.
    virtual QMutex* GetDeviceMutex() = 0;
    // The caller holds the device mutex. The live frame's object for the
    // task: null when the task's frame is not the current one (after its
    // refusal: one run-log line, the poster's TaskFailed, ctx.bRefused), and
    // null without a refusal when the object is not a live frame's.
    virtual HardwareInterface* TaskLive(const CTaskContext& ctx) = 0;
    // The caller holds the device mutex: the live frame's object, or null.
    virtual HardwareInterface* LiveDevice() = 0;
    // Any thread: the frame the current device object stands for.
    virtual CFrameIdentity CurrentFrame() const = 0;
    // The McuID the current live frame reported (device mutex held).
    virtual void NoteFrameMcuID(const QString& strMcuId) = 0;
    // Sends the object's information list, with the station's, to the window.
    virtual void EmitDeviceInformation(CTouchBase* pDevice) = 0;
    // Without the device mutex: ends a wait of the live object for its frame.
    virtual void InterruptDeviceWait() = 0;
};
