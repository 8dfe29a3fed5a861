#pragma once

#include "frameidentity.h"

#include <QMutex>
#include <QObject>
#include <atomic>
#include <cstdint>

class CTaskContext;
class IDeviceHost;

// Fine tuning's touch formats: a start of fine tuning reads the frame's
// touch formats and puts the frame in the mouse format; its exit gives the
// formats back to the frame it started on, known after a plug by the McuID
// read at the start. Formats an exit could not give back (the frame was out,
// did not take them, or another frame was there) are owed to that frame: its
// next arrival gets them back ("GiveBackTouchFormats"); a new fine tuning or
// the program's end gives them up, with a run-log line.
//
// Threads and locks: the rows run on the dispatcher's worker thread and take
// the device mutex; the formats owed are written by the worker under the
// device mutex and, inside it, under m_formatsOwedMutex (a leaf lock). The
// arrival on the GUI thread asks IsOwing after it took the device mutex for
// the new object, so an exit that runs meanwhile is never missed.
class CTouchFormatKeeper : public QObject
{
    Q_OBJECT

public:
    CTouchFormatKeeper(IDeviceHost& host, QObject* pParent);

    // Formats are owed to a frame that has not come back (any thread).
    bool IsOwing() const { return m_bFormatsOwed.load(); }
    // GUI thread, at the program's end: owed formats are given up, with a
    // run-log line.
    void WarnOfOwedTouchFormats();

    // Rows of the task table (worker thread).
    int32_t RunStart(const CTaskContext& ctx);
    int32_t RunExit(const CTaskContext& ctx);
    int32_t RunGiveBack(const CTaskContext& ctx);

signals:
    // See HandleWork's signals of the same names.
    void EmitTouchFormatsOwed();
    void EmitTouchFormatsGivenBack();
    void EmitTouchFormatsUnread();

private:
    // What a start of fine tuning found of the frame's touch formats: no
    // start ran since the last exit (the exit gives the object's own), the
    // frame did not report them (nothing is kept, the exit gives nothing
    // back), or they are kept here.
    enum class EFormatsKept { NoStart, NotRead, Kept };
    struct SFineTuneStart
    {
        EFormatsKept eKept = EFormatsKept::NoStart;
        int32_t nReadResult = 0;  // NotRead: the read's failure
        uint8_t nUsb1 = 0;
        uint8_t nUsb2 = 0;
        // The frame fine tuning started on, with its McuID (empty: not read).
        CFrameIdentity frame;
    };
    // Worker thread, device mutex held.
    void OweTouchFormats(const SFineTuneStart& start);
    SFineTuneStart TakeOwedTouchFormats();
    static QString FormatsText(const SFineTuneStart& formats);

    IDeviceHost& m_host;
    // Worker thread: what "StartFineTuningCalibrate" found, given back by
    // "ExitFineTuningCalibrate" on whichever object the frame has by then
    // (a frame plugged again during fine tuning gets a new one).
    SFineTuneStart m_fineTuneStart;
    // The formats of a fine tuning whose exit could not give them back,
    // kept for the frame with that McuID until it arrives again, a new fine
    // tuning starts, or the program ends.
    SFineTuneStart m_formatsOwed;
    QMutex m_formatsOwedMutex;  // a leaf lock around m_formatsOwed
    std::atomic<bool> m_bFormatsOwed{false};
};
