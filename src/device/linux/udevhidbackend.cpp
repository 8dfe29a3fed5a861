/*
 * Lists the hidraw nodes through libudev and fills each node's record from sysfs: the bus, vendor
 * and product from the HID device's uevent, its report descriptor, and, on USB, the bus and device
 * numbers, version and strings of the USB device found a few directories up. Nodes are opened
 * read-write and non-blocking; reads and writes retry on EINTR and report any other failure as a
 * negative errno. Each enumeration pass makes and frees its own udev context, while the hot-plug
 * monitor keeps a separate context from its first MonitorFd call until the destructor.
 */
#include "udevhidbackend.h"

#include "hidreportdescriptor.h"
#include "wholefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

namespace {

// One byte more than the kernel ever gives: a longer file is refused by
// whoever reads the descriptor, never silently cut to a descriptor that parses.
constexpr qint64 MAX_DESCRIPTOR_READ = CHidReportDescriptor::MAX_SIZE + 1;
// Upper bound of a sysfs text attribute we read.
constexpr qint64 MAX_ATTRIBUTE_SIZE = 4096;

// The content of a sysfs file, at most its first nMax bytes, or a null array
// when it cannot be read.
QByteArray ReadSysfsFile(const QString &strPath, qint64 nMax)
{
    QByteArray data;
    // With KeepHead a file longer than nMax counts as TooLarge and its first nMax bytes are kept,
    // so an oversized descriptor still reaches the parser one byte too long.
    switch (ReadWholeFile(strPath, nMax, &data, nullptr, EOverBound::KeepHead)) {
    case EFileRead::Read:
    case EFileRead::TooLarge:
        // An empty file may come back as a null array; it is turned into an empty non-null one, so
        // callers can tell a present but empty file from an absent one (null).
        return data.isNull() ? QByteArray("") : data;
    case EFileRead::Missing:
    case EFileRead::Unreadable:
        break;
    }
    return QByteArray();
}

// A text attribute without its trailing line feed; null when absent.
QByteArray ReadSysfsText(const QString &strPath)
{
    QByteArray data = ReadSysfsFile(strPath, MAX_ATTRIBUTE_SIZE);
    if (data.isNull())
        return data;
    // Every trailing CR and LF goes, so "3\r\n" becomes "3"; an attribute of only line ends
    // becomes empty, not null.
    while (!data.isEmpty() && (data.endsWith('\n') || data.endsWith('\r')))
        data.chop(1);
    return data;
}

bool ParseNumber(const QByteArray &text, int nBase, uint32_t nMax, uint32_t *pValue)
{
    bool bOk = false;
    // Surrounding white space is ignored; in base 16 "00001FF7" gives 0x1FF7, while "10000"
    // exceeds a bound of 0xFFFF and fails, leaving *pValue untouched.
    const qulonglong value = text.trimmed().toULongLong(&bOk, nBase);
    if (!bOk || value > nMax)
        return false;
    *pValue = static_cast<uint32_t>(value);
    return true;
}

// HID_ID=0003:00001FF7:00000001 from the HID device's uevent.
bool ParseHidId(const QByteArray &uevent, uint32_t *pBus, uint32_t *pVid, uint32_t *pPid)
{
    const QList<QByteArray> lines = uevent.split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("HID_ID="))
            continue;
        // mid(7) skips the seven characters of "HID_ID="; only the first such line counts, and one
        // without exactly three fields fails the whole parse.
        const QList<QByteArray> parts = line.mid(7).split(':');
        if (parts.size() != 3)
            return false;
        return ParseNumber(parts[0], 16, 0xFFFF, pBus) && ParseNumber(parts[1], 16, 0xFFFF, pVid)
            && ParseNumber(parts[2], 16, 0xFFFF, pPid);
    }
    return false;
}

bool IsUsbDeviceDir(const QString &strDir)
{
    // Interface directories lack busnum and devnum, so this is true only for the USB device
    // directory itself.
    return QFileInfo::exists(strDir + "/busnum") && QFileInfo::exists(strDir + "/devnum")
        && QFileInfo::exists(strDir + "/idVendor");
}

} // namespace

CUdevHidBackend::CUdevHidBackend() = default;

CUdevHidBackend::~CUdevHidBackend()
{
    if (m_pMonitor)
        udev_monitor_unref(m_pMonitor);
    if (m_pMonitorUdev)
        udev_unref(m_pMonitorUdev);
}

bool CUdevHidBackend::ReadNodeFromSysfs(const QString &strHidrawSysPath, const QString &strDevNode,
                                        HidNodeInfo *pInfo)
{
    HidNodeInfo info;
    info.strDevNode = strDevNode;
    info.strSysPath = strHidrawSysPath;

    // The HID device is what the node's "device" link points to.
    QString strHidDir = QFileInfo(strHidrawSysPath + "/device").canonicalFilePath();
    // Without a resolvable link, the HID device directory is taken as two levels above the node's
    // sys path.
    if (strHidDir.isEmpty())
        strHidDir = QDir::cleanPath(strHidrawSysPath + "/../..");
    const QByteArray uevent = ReadSysfsFile(strHidDir + "/uevent", MAX_ATTRIBUTE_SIZE);
    uint32_t nBus = 0, nVid = 0, nPid = 0;
    // A node with no readable or parsable HID_ID is left out of the list; an unreadable report
    // descriptor does not exclude it and stays null.
    if (uevent.isNull() || !ParseHidId(uevent, &nBus, &nVid, &nPid))
        return false;
    // Both values were bounded to 0xFFFF by ParseNumber, so the narrowing loses nothing.
    info.nVid = static_cast<uint16_t>(nVid);
    info.nPid = static_cast<uint16_t>(nPid);
    info.baReportDescriptor = ReadSysfsFile(strHidDir + "/report_descriptor", MAX_DESCRIPTOR_READ);

    // USB: hid device -> usb interface -> usb device (a few levels at most).
    constexpr uint32_t BUS_USB_ID = 0x0003;
    if (nBus == BUS_USB_ID) {
        QString strDir = QFileInfo(strHidDir).canonicalFilePath();
        if (strDir.isEmpty())
            strDir = strHidDir;
        // At most four parents are tried; the first directory with the USB attributes ends the
        // walk even when its numbers fail to parse, in which case bUsb stays as the default record
        // has it.
        for (int nLevel = 0; nLevel < 4; ++nLevel) {
            strDir = QDir::cleanPath(strDir + "/..");
            if (strDir.isEmpty() || strDir == "/" || strDir.endsWith("/devices"))
                break;
            if (!IsUsbDeviceDir(strDir))
                continue;
            uint32_t nBusNum = 0, nDevNum = 0, nVersion = 0;
            if (ParseNumber(ReadSysfsText(strDir + "/busnum"), 10, 0xFFFF, &nBusNum)
                && ParseNumber(ReadSysfsText(strDir + "/devnum"), 10, 0xFFFF, &nDevNum)) {
                info.bUsb = true;
                info.nBusNum = int(nBusNum);
                info.nDevNum = int(nDevNum);
                // bcdDevice is read in base 16; a missing or bad one leaves nVersion unchanged
                // while the node still counts as USB.
                if (ParseNumber(ReadSysfsText(strDir + "/bcdDevice"), 16, 0xFFFF, &nVersion))
                    info.nVersion = static_cast<uint16_t>(nVersion);
                info.baManufacturer = ReadSysfsText(strDir + "/manufacturer");
                info.baProduct = ReadSysfsText(strDir + "/product");
                info.baSerial = ReadSysfsText(strDir + "/serial");
            }
            break;
        }
    }
    *pInfo = info;
    return true;
}

bool CUdevHidBackend::EnumerateNodes(QList<HidNodeInfo> *pNodes)
{
    // Cleared first, so a failed pass leaves an empty list rather than an earlier pass's nodes.
    pNodes->clear();
    // A context of its own per pass: libudev objects are not shared between threads.
    struct udev *pUdev = udev_new();
    if (!pUdev)
        return false;
    struct udev_enumerate *pEnum = udev_enumerate_new(pUdev);
    if (!pEnum) {
        udev_unref(pUdev);
        return false;
    }
    // bOk reflects only the match and the scan; single devices that cannot be built, have no
    // devnode or fail the sysfs read are skipped without failing the pass.
    bool bOk = udev_enumerate_add_match_subsystem(pEnum, "hidraw") >= 0
        && udev_enumerate_scan_devices(pEnum) >= 0;
    if (bOk) {
        struct udev_list_entry *pEntry = nullptr;
        udev_list_entry_foreach(pEntry, udev_enumerate_get_list_entry(pEnum))
        {
            const char *szSysPath = udev_list_entry_get_name(pEntry);
            if (!szSysPath)
                continue;
            struct udev_device *pDev = udev_device_new_from_syspath(pUdev, szSysPath);
            if (!pDev)
                continue;
            const char *szNode = udev_device_get_devnode(pDev);
            HidNodeInfo info;
            if (szNode && ReadNodeFromSysfs(QString::fromLocal8Bit(szSysPath),
                                            QString::fromLocal8Bit(szNode), &info))
                pNodes->append(info);
            udev_device_unref(pDev);
        }
    }
    udev_enumerate_unref(pEnum);
    udev_unref(pUdev);
    return bOk;
}

int CUdevHidBackend::OpenNode(const QString &strDevNode)
{
    const int fd = ::open(QFile::encodeName(strDevNode).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // A failure returns -errno, never -1 alone, so any negative result carries its reason and any
    // non-negative one is a descriptor.
    return fd >= 0 ? fd : -errno;
}

void CUdevHidBackend::CloseNode(int fd)
{
    // Negative values, including the error codes OpenNode returns, are ignored.
    if (fd >= 0)
        ::close(fd);
}

ssize_t CUdevHidBackend::ReadReport(int fd, uint8_t *buf, size_t len)
{
    for (;;) {
        const ssize_t n = ::read(fd, buf, len);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        // On this non-blocking descriptor an empty queue comes back as -EAGAIN, not as a block.
        return -errno;
    }
}

ssize_t CUdevHidBackend::WriteReport(int fd, const uint8_t *buf, size_t len)
{
    for (;;) {
        const ssize_t n = ::write(fd, buf, len);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return -errno;
    }
}

int CUdevHidBackend::MonitorFd()
{
    if (m_pMonitor)
        return udev_monitor_get_fd(m_pMonitor);
    // Creation is tried only once; after a failure every later call returns -1 without a new
    // attempt or a repeated warning.
    if (m_bMonitorTried)
        return -1;
    m_bMonitorTried = true;
    m_pMonitorUdev = udev_new();
    if (m_pMonitorUdev)
        m_pMonitor = udev_monitor_new_from_netlink(m_pMonitorUdev, "udev");
    // When the filter or enabling fails the monitor is dropped but its context is kept, and the
    // destructor frees it.
    if (m_pMonitor
        && (udev_monitor_filter_add_match_subsystem_devtype(m_pMonitor, "hidraw", nullptr) < 0
            || udev_monitor_enable_receiving(m_pMonitor) < 0)) {
        udev_monitor_unref(m_pMonitor);
        m_pMonitor = nullptr;
    }
    if (!m_pMonitor) {
        qWarning().noquote() << "MonitorFd" << ": udev monitor unavailable, frames are found by the periodic scan only";
        return -1;
    }
    return udev_monitor_get_fd(m_pMonitor);
}

int CUdevHidBackend::DrainMonitor()
{
    if (!m_pMonitor)
        return 0;
    int nCount = 0;
    // Queued events are only counted and released; the loop ends when receive returns null, and
    // the caller learns of a change, not which device changed.
    while (struct udev_device *pDev = udev_monitor_receive_device(m_pMonitor)) {
        udev_device_unref(pDev);
        ++nCount;
    }
    return nCount;
}
