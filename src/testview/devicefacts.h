#pragma once

#include "frameidentity.h"
#include "unitverdict.h"

#include <QMap>
#include <QString>

class CTouchBase;

// What the test view's result reads of the dispatcher's device object, read
// under the device mutex and shown without it: whether there is one, the
// frame it stood for, what the unit's verdict judges and the name of a
// replayed log. A value type: the refresh thread reads it, the GUI thread
// shows it.
struct SDeviceFacts
{
    bool bPresent = false;
    // What the device object stood for when it was read.
    CFrameIdentity frame;
    CUnitVerdict::SUnit unit;
    QString replayName; // the log's path, a replay only

    // The facts of pDevice, which stands for frame; pDevice may be null (then
    // nothing is present). The caller holds the device mutex.
    static SDeviceFacts Read(CTouchBase* pDevice, const CFrameIdentity& frame,
                             const QMap<QString, QString>& mapTestResult);
    // The code and message of a failing "Signal Test" (left as they are when
    // the test core names no fault): a replay's as its run gave them, however
    // far it has stepped since; a live frame's from its current readings.
    // The caller holds the device mutex; bReplay: the object is a log replay.
    static void SignalVerdictOf(CTouchBase* pDevice, bool bReplay, QString& strCode, QString& strMessage);
};
