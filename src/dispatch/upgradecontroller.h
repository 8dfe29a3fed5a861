#pragma once

#include "frameidentity.h"

#include <QObject>
#include <QString>
#include <atomic>

class CComPortUsb;
class CTaskContext;
class HardwareInterface;
class IDeviceHost;
class QTimer;

// The firmware upgrade: "Start_Upgrade" sends a frame in its application to
// its bootloader under the bootloader-detect timer; when the frame comes
// back in its bootloader the arrival posts "Start_Upgrade" again, the boot
// information is read and the image is downloaded record by record
// (CFirmwareDownloader). Every state change reaches the upgrade view through
// EmitUpgradeStatus(status, log, progress).
//
// The upgrade follows the frame it took by its McuID through its bootloader
// and back: another frame that arrives in its application meanwhile is not
// this upgrade's frame, and the upgrade ends as failed. A frame that keeps
// coming back in its application is given up after kMaxBootJumpsPerUpgrade
// jumps.
//
// Threads: the rows run on the dispatcher's worker thread with the device
// mutex taken inside them; the detect timer, its tick and IsRequested's
// readers are on the GUI thread. The flags both threads see are atomic; the
// rest is the worker's alone. It takes no lock of its own.
class CUpgradeController : public QObject
{
    Q_OBJECT

public:
    // See HandleWork::kMaxBootJumpsPerUpgrade.
    static constexpr int kMaxBootJumpsPerUpgrade = 3;

    // bRecvEnabled: the station's reception switch, which the download ends
    // by; bClosing: the station closes.
    CUpgradeController(IDeviceHost& host, CComPortUsb* pUsbPort, std::atomic<bool>& bRecvEnabled,
                       const std::atomic<bool>& bClosing, QObject* pParent);

    // An upgrade was asked for and has not ended (any thread).
    bool IsRequested() const { return m_bUpgradeRequested.load(); }

    // GUI thread.
    void SetBootDetectInterval(int nMs);
    // At the station's end: no tick comes any more.
    void StopDetectTimer();
    // One tick of the bootloader-detect timer: the fifth tick in a row
    // without activity gives the jump up.
    void OnDetectTick();

    // Rows of the task table (worker thread).
    int32_t RunStart(const CTaskContext& ctx);
    int32_t RunStop(const CTaskContext& ctx);

signals:
    void EmitUpgradeStatus(QString status, QString log, double nProgress);
    void EmitDeviceEnumerateState(bool value);
    // See HandleWork::EmitUpgradeFrameTaken (its worker-thread half).
    void EmitUpgradeFrameTaken(CFrameIdentity frame);
    void EmitUpgradeStartTaken();
    void EmitStartDevToBootDetectTimer();
    void EmitStopDevToBootDetectTimer();

private:
    // Upgrade sequence (worker thread, device mutex held, pDevice the live
    // frame's object).
    int UpgradeTask(HardwareInterface* pDevice);
    // In its application: the image is checked and the frame is sent to its
    // bootloader, unless it came back from there kMaxBootJumpsPerUpgrade times.
    int SendToBootloader(HardwareInterface* pDevice);
    // In its bootloader: the boot information is read and the image downloaded.
    int DownloadInBootloader(HardwareInterface* pDevice);
    // Whether a failed jump to the bootloader failed because the frame left
    // the bus during it (it took the jump and restarted).
    bool LeftDuringTheJump(int32_t nResult) const;
    int DownloadFirmwareToDevice();
    void EmitUpgradeState(const QString& status, const QString& log, double dProgress);
    void StartBootDetectTimer();
    void StopBootDetectTimer(const char* szWhy);

    IDeviceHost& m_host;
    CComPortUsb* m_pUsbPort;
    std::atomic<bool>& m_bRecvEnabled;
    const std::atomic<bool>& m_bClosing;

    QTimer* m_pBootDetectTimer;
    std::atomic<bool> m_bUpgradeRequested{false};
    // Set by every upgrade step and a successful jump, cleared by every tick.
    std::atomic<bool> m_bBootJumpActivity{false};
    // The detect timer was started and not stopped since (the timer itself
    // lives on the GUI thread).
    std::atomic<bool> m_bBootDetectRunning{false};
    int m_nBootDetectTicks = 0;  // GUI thread
    QString m_strFirmwarePath;   // worker thread
    // The frame the running upgrade took, with its McuID once read (worker
    // thread); unknown until it has one.
    CFrameIdentity m_upgradeFrame;
    // Jumps to the bootloader the frame answered in this upgrade (worker thread).
    int m_nBootJumps = 0;
};
