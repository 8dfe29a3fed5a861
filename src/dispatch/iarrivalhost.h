#pragma once

#include "frameidentity.h"

class QString;

// What the arrival and removal policy asks of the dispatcher: the kind of
// its device object, the replacement or keeping of that object for the frame
// that arrived, the port's reception, and the tasks an arrival posts. All on
// the GUI thread.
class IArrivalHost
{
public:
    virtual ~IArrivalHost() = default;

    virtual CFrameIdentity::EKind DeviceKind() const = 0;
    // A live device object for the frame that arrived in eKind's mode.
    virtual void ReplaceDeviceObject(CFrameIdentity::EKind eKind) = 0;
    // Whether the frame that arrived in its application is the one the
    // current object stood for: then the object is kept (a new stretch of
    // its frame's life, its information sent again), and a test of it is a
    // re-test. Otherwise nothing changes.
    virtual bool KeepIfSameFrame() = 0;
    // The last frame has left: the next one is never the same.
    virtual void ForgetSameFrame() = 0;
    // The USB port says its current frame came or went.
    virtual void NotePortChange() = 0;
    // The port's reception of the frame's reports, on or off.
    virtual void SetReception(bool bOn) = 0;
    // A task of the arrival, for the frame it has just taken.
    virtual bool PostForNewFrame(const QString& task) = 0;
    // The environment record is read again (a replay may have put its
    // log's host data into it).
    virtual void RefreshEnvironment() = 0;
    // Touch formats owed to a frame are offered to the one that arrived.
    virtual void GiveBackOwedFormats() = 0;
    // The upgrade view asked for an upgrade that has not ended.
    virtual bool IsUpgradeRequested() const = 0;
    // Posts "Start_Upgrade" for the frame that arrived, and tells the view
    // the frame was taken.
    virtual void PostRequestedUpgrade() = 0;
};
