/*
 * Walks a HID report descriptor item by item and builds two results: the list of top-level
 * collections and a bit total for each report. Parse decodes each short item's prefix and
 * little-endian data. It hands main items to MainItem, which passes input, output and feature
 * items on to DataItem, and it hands global items to GlobalItem. All three share one SWalk for the
 * whole pass, which holds the global state with its push stack, the collection depth and the first
 * local usage. Long items are skipped whole. A broken rule sets m_strError and stops the pass, and
 * ReportLength later turns a report's summed bits into bytes.
 */
#include "hidreportdescriptor.h"

#include <QString>

namespace {

// Both limits stop a descriptor from nesting collections or pushing global state without end;
// going past either fails the parse.
constexpr int MAX_COLLECTION_DEPTH = 32;
constexpr int MAX_PUSH_DEPTH = 16;
// Bits of one report beyond which a descriptor is not believed.
constexpr uint64_t MAX_REPORT_BITS = uint64_t(1) << 24;

// A push copies all four fields and a pop restores them together; a report id of 0 means no report
// id item has been seen.
struct GlobalState
{
    uint32_t nUsagePage = 0;
    uint32_t nReportSize = 0;
    uint32_t nReportCount = 0;
    uint8_t nReportId = 0;
};

// Checks with contains before appending, so ids stay in the order they were first used and none
// appears twice.
void AppendUnique(QVector<uint8_t> &list, uint8_t nId)
{
    if (!list.contains(nId))
        list.append(nId);
}

} // namespace

// Where the walk through the items stands: the global state with its pushed
// copies, the collections open, and the first usage of the local items seen
// since the last main item.
struct CHidReportDescriptor::SWalk
{
    GlobalState global;
    QVector<GlobalState> stack;
    int nDepth = 0;
    int nCurrent = -1; // index of the open top-level collection
    uint32_t nLocalUsage = 0;
    bool bHaveLocalUsage = false;
};

bool CHidReportDescriptor::Parse(const QByteArray &descriptor)
{
    // Results of an earlier parse are dropped first, so after a failure only what this descriptor
    // gave before the failing item remains.
    m_collections.clear();
    m_reportBits.clear();
    m_bUsesReportIds = false;
    m_strError.clear();

    const auto *p = reinterpret_cast<const uint8_t *>(descriptor.constData());
    const int nSize = descriptor.size();
    SWalk walk;
    int i = 0;
    while (i < nSize) {
        const uint8_t prefix = p[i];
        // A long item is the prefix, a data size byte, a tag byte and that many data bytes; at i =
        // 10 with size 4 it spans bytes 10 to 16 and the next item starts at 17.
        if (prefix == 0xFE) { // long item: size, tag, data
            if (i + 2 >= nSize || i + 3 + p[i + 1] > nSize) {
                m_strError = QStringLiteral("truncated long item at %1").arg(i);
                return false;
            }
            i += 3 + p[i + 1];
            continue;
        }
        // Size code 3 means four data bytes, not three. Prefix 0x75 gives size 1, type 1 (global)
        // and tag 7.
        const int nDataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const int nType = (prefix >> 2) & 3;
        const int nTag = (prefix >> 4) & 0xF;
        if (i + 1 + nDataSize > nSize) {
            m_strError = QStringLiteral("truncated item at %1").arg(i);
            return false;
        }
        // The bytes 0x34 0x12 give 0x1234; an item with no data bytes yields 0.
        uint32_t data = 0;
        for (int b = 0; b < nDataSize; ++b)
            data |= uint32_t(p[i + 1 + b]) << (8 * b);
        i += 1 + nDataSize;

        bool bSound = true;
        // Local items other than the first usage, and items of type 3, are read past with no
        // effect.
        if (nType == 0) {
            bSound = MainItem(nTag, data, i, walk);
        } else if (nType == 1) {
            bSound = GlobalItem(nTag, data, walk);
        } else if (nType == 2 && nTag == 0x0 && !walk.bHaveLocalUsage) { // the first local usage
            // A usage shorter than four bytes keeps its low 16 bits; a four-byte usage carries a
            // usage page in its high half, which MainItem applies.
            walk.nLocalUsage = nDataSize == 4 ? data : (data & 0xFFFF);
            walk.bHaveLocalUsage = true;
        }
        if (!bSound)
            return false;
    }
    // Every collection that was opened must be closed by the end of the data.
    if (walk.nDepth != 0) {
        m_strError = QStringLiteral("unterminated collection");
        return false;
    }
    return true;
}

// nAt is used only in the error text for an unmatched end collection.
bool CHidReportDescriptor::MainItem(int nTag, uint32_t data, int nAt, SWalk &walk)
{
    bool bSound = true;
    switch (nTag) {
    case 0x8: // input
        bSound = DataItem(Input, data, walk);
        break;
    case 0x9: // output
        bSound = DataItem(Output, data, walk);
        break;
    case 0xB: // feature
        bSound = DataItem(Feature, data, walk);
        break;
    case 0xA: // collection
        if (walk.nDepth >= MAX_COLLECTION_DEPTH) {
            m_strError = QStringLiteral("collections nested too deep");
            return false;
        }
        // Only collections at depth 0 become entries; nested ones just raise the depth, so their
        // data items count toward the enclosing top-level entry.
        if (walk.nDepth == 0) {
            HidTopCollection col;
            col.nUsagePage = walk.global.nUsagePage;
            col.nUsage = walk.bHaveLocalUsage ? walk.nLocalUsage : 0;
            // A local usage of 0x000D0004 gives usage page 0x0D and usage 0x04, and overrides the
            // global usage page.
            if (walk.bHaveLocalUsage && (walk.nLocalUsage >> 16) != 0) { // extended usage
                col.nUsagePage = walk.nLocalUsage >> 16;
                col.nUsage = walk.nLocalUsage & 0xFFFF;
            }
            col.nType = data;
            m_collections.append(col);
            walk.nCurrent = m_collections.size() - 1;
        }
        ++walk.nDepth;
        break;
    case 0xC: // end collection
        if (walk.nDepth == 0) {
            m_strError = QStringLiteral("end collection without collection at %1").arg(nAt);
            return false;
        }
        if (--walk.nDepth == 0)
            walk.nCurrent = -1;
        break;
    default:
        break;
    }
    // This reset also runs for tags that are not handled, so a usage never carries past the main
    // item that follows it.
    walk.bHaveLocalUsage = false; // local items end with every main item
    walk.nLocalUsage = 0;
    return bSound;
}

// Bits are summed per type and id across all collections. The product of the two 32-bit globals
// fits in 64 bits; report size 8 with count 63 adds 504 bits.
bool CHidReportDescriptor::DataItem(ReportType type, uint32_t data, SWalk &walk)
{
    const GlobalState &global = walk.global;
    const uint64_t nBits = uint64_t(global.nReportSize) * global.nReportCount;
    uint64_t &total = m_reportBits[(int(type) << 8) | global.nReportId];
    total += nBits;
    // The running total is checked after each item, and this bound also keeps ReportLength's int
    // result in range.
    if (total > MAX_REPORT_BITS) {
        m_strError = QStringLiteral("report too long");
        return false;
    }
    // Data items outside any top-level collection still add to the report lengths.
    if (walk.nCurrent < 0)
        return true;
    HidTopCollection &col = m_collections[walk.nCurrent];
    // Bit 0 of the item data marks a constant field. Such a field still records its id, but it
    // never becomes the first data id; feature items track no first id.
    const bool bConstant = (data & 1) != 0;
    if (type == Input) {
        AppendUnique(col.inputIds, global.nReportId);
        if (!bConstant && col.nFirstInputId < 0)
            col.nFirstInputId = global.nReportId;
    } else if (type == Output) {
        AppendUnique(col.outputIds, global.nReportId);
        if (!bConstant && col.nFirstOutputId < 0)
            col.nFirstOutputId = global.nReportId;
    } else {
        AppendUnique(col.featureIds, global.nReportId);
    }
    return true;
}

// Global tags not listed here are ignored.
bool CHidReportDescriptor::GlobalItem(int nTag, uint32_t data, SWalk &walk)
{
    switch (nTag) {
    case 0x0:
        walk.global.nUsagePage = data;
        break;
    case 0x7:
        walk.global.nReportSize = data;
        break;
    case 0x8:
        // Id 0 and ids wider than a byte are refused. From the first valid id on, every report
        // length includes an id byte.
        if (data == 0 || data > 0xFF) {
            m_strError = QStringLiteral("invalid report id %1").arg(data);
            return false;
        }
        walk.global.nReportId = static_cast<uint8_t>(data);
        m_bUsesReportIds = true;
        break;
    case 0x9:
        walk.global.nReportCount = data;
        break;
    // A push saves the whole GlobalState and a pop restores it; the stack is bounded by
    // MAX_PUSH_DEPTH.
    case 0xA: // push
        if (walk.stack.size() >= MAX_PUSH_DEPTH) {
            m_strError = QStringLiteral("push stack overflow");
            return false;
        }
        walk.stack.append(walk.global);
        break;
    case 0xB: // pop
        if (walk.stack.isEmpty()) {
            m_strError = QStringLiteral("pop without push");
            return false;
        }
        walk.global = walk.stack.takeLast();
        break;
    default:
        break;
    }
    return true;
}

// Bits are rounded up to whole bytes, plus one byte when ids are used: 504 bits with ids gives 63
// + 1 = 64, and 12 bits without ids gives 2.
int CHidReportDescriptor::ReportLength(ReportType type, uint8_t nReportId) const
{
    const auto it = m_reportBits.constFind((int(type) << 8) | nReportId);
    if (it == m_reportBits.constEnd())
        return 0;
    return int((it.value() + 7) / 8) + (m_bUsesReportIds ? 1 : 0);
}
