/*
 * Holds a firmware image in memory, checks its records once when it is loaded, and then hands them
 * out one record at a time. Load reads the whole file within MAX_IMAGE_SIZE, and LoadData runs
 * CheckRecords over every path a download can take through the image. Any failure goes through
 * Fail, which empties the data and rewinds, so a failed image yields no records. ReadRecord and
 * Seek share one position, m_nPos. At a part header the caller uses ParseHeader and PartOffset to
 * Seek to the part for the frame's MCU type.
 */
#include "firmwareimage.h"

#include "wholefile.h"

#include <QSet>
#include <QVector>
#include <cstring>

namespace {
quint32 U32Le(const quint8* p)
{
    // Little-endian: the bytes 01 02 03 04 give 0x04030201.
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

QString Hex(qint64 nValue)
{
    return QStringLiteral("0x") + QString::number(nValue, 16);
}
} // namespace

const char* CFirmwareImage::StatusText(Status eStatus)
{
    switch (eStatus) {
    case Status::Ok:
        return "";
    case Status::PathError:
        return "Firmware path error";
    case Status::OpenError:
        return "Firmware cannot be opened";
    case Status::ReadError:
        break;
    }
    // Reached by ReadError and by any value outside the enum.
    return "Firmware read error";
}

CFirmwareImage::Status CFirmwareImage::Fail(Status eStatus, const QString& strProblem)
{
    // Clearing the data and the position makes ReadRecord return 0 after a failed load, so no
    // stale record can go out.
    m_data.clear();
    m_nPos = 0;
    m_eStatus = eStatus;
    m_strProblem = strProblem;
    return eStatus;
}

CFirmwareImage::Status CFirmwareImage::Load(const QString& strPath)
{
    // An empty path gets the same status and text as a missing file.
    if (strPath.isEmpty())
        return Fail(Status::PathError, QStringLiteral("no file \"%1\"").arg(strPath));
    QByteArray data;
    QString strError;
    switch (ReadWholeFile(strPath, MAX_IMAGE_SIZE, &data, &strError)) {
    case EFileRead::Read:
        break;
    case EFileRead::Missing:
        return Fail(Status::PathError, QStringLiteral("no file \"%1\"").arg(strPath));
    case EFileRead::Unreadable:
        return Fail(Status::OpenError, strError);
    case EFileRead::TooLarge:
        return Fail(Status::ReadError, strError);
    }
    const Status eStatus = LoadData(data);
    if (eStatus != Status::Ok)
        m_strProblem = QStringLiteral("\"%1\": %2").arg(strPath, m_strProblem);
    return eStatus;
}

CFirmwareImage::Status CFirmwareImage::LoadData(const QByteArray& data)
{
    // Assigned before the checks because CheckRecords reads the member, not the argument.
    m_data = data;
    m_nPos = 0;
    if (m_data.isEmpty())
        return Fail(Status::ReadError, QStringLiteral("the image is empty"));
    // Also holds for bytes given to LoadData directly, without Load's size limit.
    if (m_data.size() > MAX_IMAGE_SIZE)
        return Fail(Status::ReadError, QStringLiteral("the image is too big"));
    QString strProblem;
    if (!CheckRecords(&strProblem))
        return Fail(Status::ReadError, strProblem);
    m_eStatus = Status::Ok;
    m_strProblem.clear();
    return m_eStatus;
}

bool CFirmwareImage::CheckRecords(QString* pProblem) const
{
    const qint64 nSize = m_data.size();
    const auto* pData = reinterpret_cast<const quint8*>(m_data.constData());
    // Every path starts at 0 or at a part offset and runs in whole records to
    // the end; a record start is checked once, whichever path reaches it. The
    // record the download reads right after a header (at a part offset, or
    // the next one) is sent without looking for a header in it.
    QSet<qint64> checked;
    // A worklist of path starts: offset 0 first, then each part offset found in a header. The
    // checked set ends a path where another has already gone, so a shared tail is checked once and
    // a cycle of offsets cannot loop.
    QVector<qint64> starts{0};
    while (!starts.isEmpty()) {
        qint64 nPos = starts.takeLast();
        for (; nPos < nSize; nPos += RECORD_SIZE) {
            if (checked.contains(nPos))
                break;
            checked.insert(nPos);
            const quint8* pRecord = pData + nPos;
            const int nLen = int(qMin<qint64>(RECORD_SIZE, nSize - nPos));
            if (IsPartHeader(pRecord, nLen)) {
                if (nLen < RECORD_SIZE) {
                    *pProblem = QStringLiteral("the part-selection header at %1 is cut short (%2 bytes)")
                                    .arg(Hex(nPos))
                                    .arg(nLen);
                    return false;
                }
                const PartHeader header = ParseHeader(pRecord);
                const quint32 offsets[2] = {header.nOffsetA, header.nOffsetB};
                for (int i = 0; i < 2; ++i) {
                    const qint64 nPart = offsets[i];
                    const QString strPart = QLatin1String(i == 0 ? "A" : "B");
                    // A part must start after its header and inside the image, so a part can never
                    // point back at its own header or before it.
                    if (nPart < nPos + RECORD_SIZE || nPart >= nSize) {
                        *pProblem = QStringLiteral("the header at %1 puts part %2 at %3, outside %4..%5")
                                        .arg(Hex(nPos), strPart, Hex(nPart), Hex(nPos + RECORD_SIZE),
                                             Hex(nSize - 1));
                        return false;
                    }
                    // Only the part's first byte is checked here; the rest of that path is checked
                    // when its start is taken from the worklist.
                    if (pData[nPart] != RECORD_ID) {
                        *pProblem = QStringLiteral("part %1 of the header at %2 starts with 0x%3 at %4, not a record")
                                        .arg(strPart, Hex(nPos))
                                        .arg(pData[nPart], 2, 16, QLatin1Char('0'))
                                        .arg(Hex(nPart));
                        return false;
                    }
                    starts.append(nPart);
                }
                // Neither part: the record after the header goes out as it
                // is read, so it must be a record (not another header).
                const qint64 nNext = nPos + RECORD_SIZE;
                if (nNext >= nSize) {
                    *pProblem = QStringLiteral("the header at %1 is the last record").arg(Hex(nPos));
                    return false;
                }
                if (pData[nNext] != RECORD_ID) {
                    *pProblem = QStringLiteral("the record after the header at %1 starts with 0x%2, not 0xfe")
                                    .arg(Hex(nPos))
                                    .arg(pData[nNext], 2, 16, QLatin1Char('0'));
                    return false;
                }
                // The loop then steps to the record after the header, so that record is checked as
                // part of this path too.
                continue;
            }
            if (pRecord[0] != RECORD_ID) {
                *pProblem = QStringLiteral("the record at %1 starts with 0x%2, not 0xfe")
                                .arg(Hex(nPos))
                                .arg(pRecord[0], 2, 16, QLatin1Char('0'));
                return false;
            }
        }
    }
    return true;
}

bool CFirmwareImage::Seek(qint64 nPos)
{
    // A position equal to the size is allowed: the next ReadRecord then returns 0.
    if (nPos < 0 || nPos > m_data.size())
        return false;
    m_nPos = nPos;
    return true;
}

int CFirmwareImage::ReadRecord(quint8* pRecord)
{
    const qint64 nLeft = m_data.size() - m_nPos;
    // The last record may be short: with 10 bytes left, nLen is 10, the rest of pRecord is zeroed,
    // and 10 is returned and added to the position.
    const int nLen = nLeft > 0 ? int(qMin<qint64>(RECORD_SIZE, nLeft)) : 0;
    if (nLen > 0)
        std::memcpy(pRecord, m_data.constData() + m_nPos, size_t(nLen));
    if (nLen < RECORD_SIZE)
        std::memset(pRecord + nLen, 0, size_t(RECORD_SIZE - nLen));
    m_nPos += nLen;
    return nLen;
}

bool CFirmwareImage::IsPartHeader(const quint8* pRecord, int nLen)
{
    // A header is any record whose first four bytes are all 0xFF; fewer than four bytes is never a
    // header.
    return pRecord && nLen >= 4 && U32Le(pRecord) == 0xFFFFFFFFu;
}

// Reads bytes 8 to 23 as four little-endian words, so the record must hold at least 24 bytes;
// bytes 4 to 7 are not read.
CFirmwareImage::PartHeader CFirmwareImage::ParseHeader(const quint8* pRecord)
{
    PartHeader header;
    header.nTypeA = U32Le(pRecord + 8);
    header.nOffsetA = U32Le(pRecord + 12);
    header.nTypeB = U32Le(pRecord + 16);
    header.nOffsetB = U32Le(pRecord + 20);
    return header;
}

qint64 CFirmwareImage::PartOffset(const PartHeader& header, quint32 nType)
{
    // Part A is tried first, so it wins when both types match; -1 tells the caller to keep reading
    // after the header.
    if (nType == header.nTypeA)
        return header.nOffsetA;
    if (nType == header.nTypeB)
        return header.nOffsetB;
    return -1;
}
