#include "arrivalpolicy.h"

#include "comportusb.h"
#include "devicemode.h"
#include "iarrivalhost.h"
#include "imainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QWidget>

namespace {
// Application firmware below this protocol version is not supported.
constexpr int32_t kMinimumVersion = 0x7200;
} // namespace

CArrivalPolicy::CArrivalPolicy(IArrivalHost& host, CComPortUsb* pUsbPort, IMainWindow* pMainWindow,
                               QObject* pParent)
    : QObject(pParent), m_host(host), m_pUsbPort(pUsbPort), m_pMainWindow(pMainWindow)
{
}

void CArrivalPolicy::InsertUsbDevice(bool value)
{
    if (!value) {
        OnDeviceRemoved();
        return;
    }
    if (m_bAsking) {
        // A question about an earlier arrival is open; it looks at the frame
        // again once it is answered.
        qInfo().noquote() << "InsertUsbDevice" << ": a question about a new device is open, later arrival left to it";
        m_bArrivalDeferred = true;
        return;
    }
    const uint32_t nMode = m_pUsbPort->GetDeviceMode();
    if (nMode == DEVICE_MODE_APPLICATION) {
        OnApplicationArrived();
    } else if (nMode == DEVICE_MODE_BOOTLOADER) {
        OnBootloaderArrived();
    } else {
        qDebug().noquote() << "InsertUsbDevice" << ": 未知设备";
    }
}

void CArrivalPolicy::OnDeviceRemoved()
{
    m_host.SetReception(false);
    // Also when the port did not announce it (the frame read again after
    // its serial number was written): no work noted before is current.
    m_host.NotePortChange();
    emit EmitDeviceStatusToUIObject(false);
    if (m_pUsbPort->GetDevCount() > 0)
        return;
    qInfo().noquote() << "InsertUsbDevice" << ": 设备移除";
    m_host.ForgetSameFrame();
}

bool CArrivalPolicy::IsFrameStillThere(uint32_t nMode) const
{
    return m_pUsbPort->GetDevCount() > 0 && m_pUsbPort->GetDeviceMode() == nMode;
}

bool CArrivalPolicy::TakeFrameFromReplay(const QString& text, uint32_t nMode)
{
    QWidget* pWindow = m_pMainWindow ? m_pMainWindow->GetWindowWidget() : nullptr;
    m_bAsking = true;
    m_bArrivalDeferred = false;
    const int nAnswer = QMessageBox::information(pWindow, QCoreApplication::translate("HandleWork", "New device"), text,
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    m_bAsking = false;
    // The box ran its own event loop: the frame may have gone meanwhile.
    if (!IsFrameStillThere(nMode)) {
        qInfo().noquote() << "InsertUsbDevice" << ": the device left while the question was open";
        // The removal has told the window already.
        HandleDeferredArrival();
        return false;
    }
    if (nAnswer != QMessageBox::Yes) {
        // The replay stays (the run log says so for a frame in its application).
        if (nMode == DEVICE_MODE_APPLICATION)
            qInfo().noquote() << "InsertUsbDevice" << ": current device is TouchFile";
        emit EmitDeviceStatusToUIObject(true);
        return false;
    }
    // The replay may have put its log's host data into the environment.
    m_host.RefreshEnvironment();
    return true;
}

void CArrivalPolicy::HandleDeferredArrival()
{
    // The frame asked about has left, or came back in its other mode; what is
    // on the bus now arrived while the question was open and was never looked at.
    const bool bDeferred = m_bArrivalDeferred;
    m_bArrivalDeferred = false;
    if (bDeferred && m_pUsbPort->GetDevCount() > 0)
        InsertUsbDevice(true);
}

void CArrivalPolicy::OnBootloaderArrived()
{
    qInfo().noquote() << "InsertUsbDevice" << ": BOOT 设备, ver = " + QString::number(m_pUsbPort->GetVersion());
    m_host.SetReception(true);

    if (m_host.DeviceKind() == CFrameIdentity::EKind::Replay
        && !TakeFrameFromReplay(
            QCoreApplication::translate("HandleWork", "Touch In Bootloader, Do you want to open it?"),
            DEVICE_MODE_BOOTLOADER))
        return;

    m_host.ReplaceDeviceObject(CFrameIdentity::EKind::Bootloader);
    if (m_pMainWindow && m_pMainWindow->GetWorkType() == UPGRADEWORK) {
        if (m_host.IsUpgradeRequested())
            m_host.PostRequestedUpgrade();
        else
            qDebug().noquote() << "InsertUsbDevice" << ":Boot m_bIsUpgrade = " << "false";
    } else {
        qDebug().noquote() << "InsertUsbDevice" << ": is not in UPGRADEWORK";
    }
    emit EmitDeviceStatusToUIObject(true);
}

void CArrivalPolicy::PostFirstTaskForWorkType(eWorkType type)
{
    if (type == CALIBRATEWORK)
        m_host.PostForNewFrame(QStringLiteral("InitDeviceCalData"));
    else if (type == UPGRADEWORK && m_host.IsUpgradeRequested())
        m_host.PostRequestedUpgrade();
    else
        m_host.PostForNewFrame(QStringLiteral("InitDeviceInfo"));
}

void CArrivalPolicy::OnApplicationArrived()
{
    const int32_t nVersion = m_pUsbPort->GetVersion();
    if (nVersion < kMinimumVersion) {
        RefuseFrame(nVersion);
        return;
    }
    qInfo().noquote() << "InsertUsbDevice" << ": APP 设备";
    m_host.SetReception(true);

    const eWorkType type = m_pMainWindow ? m_pMainWindow->GetWorkType() : MAINWORK;
    const CFrameIdentity::EKind kind = m_host.DeviceKind();

    if (kind == CFrameIdentity::EKind::Replay
        && !TakeFrameFromReplay(
            QCoreApplication::translate("HandleWork", "A new device is discovered, Do you want to open it?"),
            DEVICE_MODE_APPLICATION))
        return;

    if (kind == CFrameIdentity::EKind::Application && type != CALIBRATEWORK && type != UPGRADEWORK) {
        // Is it the frame we had? Then keep its object and what it knows.
        const bool bSame = m_host.KeepIfSameFrame();
        if (!bSame)
            m_host.ReplaceDeviceObject(CFrameIdentity::EKind::Application);
        m_host.GiveBackOwedFormats();
        if (!bSame)
            m_host.PostForNewFrame(QStringLiteral("InitDeviceInfo"));
    } else {
        m_host.ReplaceDeviceObject(CFrameIdentity::EKind::Application);
        m_host.GiveBackOwedFormats();
        PostFirstTaskForWorkType(type);
    }
    emit EmitDeviceStatusToUIObject(true);
}

void CArrivalPolicy::RefuseFrame(int32_t nVersion)
{
    QWidget* pWindow = m_pMainWindow ? m_pMainWindow->GetWindowWidget() : nullptr;
    const QString strVersion = QStringLiteral("0x") + QString::number(uint32_t(nVersion), 16);
    const QString text = strVersion + QLatin1Char(' ')
                         + QCoreApplication::translate("HandleWork", "This series of touch boxes do not support!");
    // The box goes when it is answered: the log keeps why the frame was never tested.
    qWarning().noquote() << "InsertUsbDevice"
                         << QStringLiteral(": frame VID 0x%1 PID 0x%2 refused, version %3 - "
                                           "This series of touch boxes do not support!")
                                .arg(QString::number(uint32_t(m_pUsbPort->GetVid()), 16)
                                         .rightJustified(4, QLatin1Char('0'))
                                         .toUpper())
                                .arg(QString::number(uint32_t(m_pUsbPort->GetPid()), 16)
                                         .rightJustified(4, QLatin1Char('0'))
                                         .toUpper())
                                .arg(strVersion);
    if (m_bRefusalShown) {
        // Back while its refusal is still on the screen: one box says it.
        qInfo().noquote() << "InsertUsbDevice" << ": the refusal box is open already";
        return;
    }
    m_bRefusalShown = true;
    QMessageBox::warning(pWindow, QCoreApplication::translate("HandleWork", "Warning"), text, QMessageBox::Ok);
    m_bRefusalShown = false;
}
