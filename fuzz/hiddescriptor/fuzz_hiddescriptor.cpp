// Report descriptors come from the device: parse and classify any bytes.

#include "hidreportdescriptor.h"
#include "quietmessages.h"
#include "touchdevice.h"
#include "touchdeviceforos.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Runs once for the whole process: Qt's messages are silenced and the supported vendor/product
    // list is built before the first input.
    static const bool bInit = [] {
        QuietQtMessages();
        CTouchDevice::InitSupportedVidPidList();
        return true;
    }();
    (void)bInit;
    const QByteArray descriptor(reinterpret_cast<const char *>(data), int(size));
    CHidReportDescriptor parser;
    // Report lengths are asked for only when the bytes parsed, and only for the input report ids
    // of each top collection.
    if (parser.Parse(descriptor)) {
        for (const HidTopCollection &col : parser.Collections()) {
            for (uint8_t id : col.inputIds)
                (void)parser.ReportLength(CHidReportDescriptor::Input, id);
        }
    }
    // The same bytes also go through device identification under a fixed vendor/product pair,
    // whether or not they parsed.
    HidNodeInfo node;
    node.nVid = 0x2FE9;
    node.nPid = 0x0001;
    node.baReportDescriptor = descriptor;
    (void)CTouchDeviceForOS::CheckIdentifiableDevice(node);
    return 0;
}
