#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

// Which frame a piece of work is for: noted when the work takes its frame (a
// test run, a calibration screen, the settings dialog's read, a serial
// number's confirmation, an upgrade) and kept for the work's whole life. It
// travels with every task the work posts; the dispatcher compares it with
// the frame of its current device object on the worker thread, under the
// device mutex, before the first command goes to a frame, and a view
// compares it after a nested event loop.
//
// The frame is told apart by the dispatcher's device generation, which
// changes whenever the device object is replaced, whenever the USB port says
// its current frame came or went (from the port's own thread, before the GUI
// thread has handled it), and when the same frame is read again after it was
// plugged again: a frame plugged again, even the same one, is another frame
// (it has restarted and holds nothing of what was asked about). Where the
// same physical frame is meant across a restart (an upgrade through its
// bootloader, touch formats given back after a plug), its McuID is compared.
//
// A value type: copied freely between threads.
class CFrameIdentity
{
public:
    // What the dispatcher's device object stands for.
    enum class EKind {
        None,        // no device object
        Application, // a live frame that arrived in its application
        Bootloader,  // a live frame that arrived in its bootloader
        Replay,      // the replay of a saved test log
    };

    // Names no frame: a task for whatever the dispatcher holds when it runs
    // (the dispatcher's own, or one that acts on no frame).
    CFrameIdentity() = default;
    CFrameIdentity(quint64 nGeneration, EKind eKind, bool bAttached, const QString& strMcuId);

    // The same noting with the McuID the frame answered (empty: not read).
    CFrameIdentity WithMcuID(const QString& strMcuId) const;

    // Noted from the dispatcher (not the default value).
    bool IsKnown() const { return m_bKnown; }
    quint64 Generation() const { return m_nGeneration; }
    EKind Kind() const { return m_eKind; }
    // When noted: a frame of this kind was on the USB port.
    bool IsAttached() const { return m_bAttached; }
    // The frame's McuID, empty while it was not read.
    const QString& McuID() const { return m_strMcuId; }

    bool IsLive() const { return IsLiveKind(m_eKind); }
    // A live frame's device object (which is a HardwareInterface).
    static bool IsLiveKind(EKind eKind) { return eKind == EKind::Application || eKind == EKind::Bootloader; }
    bool IsReplay() const { return m_eKind == EKind::Replay; }
    // A live frame in its application was attached when noted: the frame
    // the station's work is done on.
    bool IsLiveApplication() const { return m_eKind == EKind::Application && m_bAttached; }

    // Nothing came, went or replaced the device object between this noting
    // and now (both noted from the dispatcher).
    bool IsSameAs(const CFrameIdentity& now) const;
    // The same physical frame by its McuID (both read and equal), whatever
    // happened on the port meanwhile.
    bool HasMcuID(const QString& strMcuId) const;

    // What became of this frame, seen from now: empty while IsSameAs(now)
    // (and for an identity that names no frame);
    // otherwise "the frame left", "another frame arrived" (the same frame
    // plugged again too), "a test log was opened" or "the frame was
    // replaced".
    QString WhatChangedTo(const CFrameIdentity& now) const;
    // For the run log: kind, generation and McuID.
    QString Text() const;

private:
    bool m_bKnown = false;
    quint64 m_nGeneration = 0;
    EKind m_eKind = EKind::None;
    bool m_bAttached = false;
    QString m_strMcuId;
};

Q_DECLARE_METATYPE(CFrameIdentity)

// The result of a task that found its frame gone or replaced: nothing was
// sent. Not a device error (the error rule does not report it); the poster
// hears of it through its TaskFailed.
constexpr int32_t ERROR_TASK_OTHER_FRAME = int32_t(0x80000010u);
