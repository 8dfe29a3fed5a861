#pragma once

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <cstdint>

// The verdict of one unit: a plugged frame after its signal test, or the run
// a replayed log holds. It judges the signal test, the frame's serial number
// and firmware checksum against the scanned number and the check lists, and
// the interface results, and gives the check rows, the overall verdict and
// the code the run is filed and recorded under.
//
// A plain value built from facts read beforehand: it reads no device object,
// no settings store and no widget, so the views only show it and every rule
// is tested without them. A check passes only on the facts it is given: a
// serial number never scanned, a product or batch missing from its list,
// an interface whose stored result does not name it with "PASS" all fail.
class CUnitVerdict
{
    Q_DECLARE_TR_FUNCTIONS(CUnitVerdict)

public:
    // The result word of an interface check.
    static constexpr uint32_t kInterfacePassed = 0;
    static constexpr uint32_t kInterfaceFailed = 0x80000001;

    // One check row: its name, whether it shows as passed, the verdict text
    // it shows ("PASS", "NG", an NG code, or a replayed log's stored result)
    // and the detail that explains the verdict.
    struct SRow
    {
        QString name;
        bool bPass = false;
        QString verdict;
        QString detail;
        bool operator==(const SRow& other) const
        {
            return name == other.name && bPass == other.bPass && verdict == other.verdict && detail == other.detail;
        }
    };

    // What the device object says of the unit, read under the device mutex.
    struct SUnit
    {
        // The test core's code of a failing signal test ("NG1" to "NG5") and
        // its sentence for the operator; both empty where it names no fault.
        QString faultCode;
        QString faultMessage;
        // A plugged frame, with its device properties "BatchInfo", "Product"
        // and "CheckSum" (read for a plugged frame only).
        bool bLive = false;
        QString batch;
        QString product;
        QString checksum;
        // A replayed log, with the interface result it stores (name, result);
        // the name is empty where it stores none.
        bool bReplay = false;
        QPair<QString, QString> interfaceResult;
    };

    // The settings of the checks of a plugged frame, as they stood when the
    // result was judged.
    struct SCheckSettings
    {
        bool bSerialNumber = false;          // "SupportSNCheck"
        bool bFirmware = false;              // "FirmwareCheckEnable"
        QMap<QString, QString> firmwareList; // product name -> firmware checksum
        bool bBatch = false;                 // "SNChecksumCheckEnable"
        QMap<QString, QString> batchList;    // batch key -> firmware checksum
    };

    // The result words of the serial ("Com Test") and the second USB
    // ("D-Usb Test") interface checks: kInterfacePassed or kInterfaceFailed.
    struct SInterfaceWords
    {
        uint32_t nCom = kInterfacePassed;
        uint32_t nDUsb = kInterfacePassed;
    };

    // The verdict the result table shows for the signal-error map (an LED
    // key to its failing readings; empty when no LED failed), the unit's
    // facts, the scanned serial number and the settings of the checks, with
    // the interface words as they stand. The rows, in name order:
    // - "Signal Test": "PASS" without failing LEDs, else the test core's code
    //   (or "NG") with its sentence and the pointer to the diagram.
    // - For a plugged frame only, each where its setting is on: "SN Check"
    //   (the frame's "BatchInfo" is the scanned number, and one was
    //   scanned), "Firmware Check" (its "CheckSum" is the firmware list's
    //   entry for its "Product" without "-<digits>P") and "Batch Check" (its
    //   "CheckSum" is the batch list's entry for its "BatchInfo" up to the
    //   first "$", or its first 13 characters).
    // - For a replayed log, the interface result it stores, as stored; it
    //   sets the interface words ("Com Test" or "D-Usb Test": passed on
    //   "PASS") and clears the other. A stored result is never shown in place
    //   of the signal test's own row.
    static CUnitVerdict OfTest(const QMap<QString, QString>& mapSignalErrors, const SUnit& unit,
                               const QString& strScannedSN, const SCheckSettings& settings,
                               const SInterfaceWords& words);

    // The verdict of the interface test table: "Signal Test" (passed without
    // failing LEDs and without a fault code: "PASS", else the code or "NG"),
    // then "D-Usb Test" and "Com Test" for the interfaces under test, each
    // passed on a word of kInterfacePassed. It passes when every row does.
    static CUnitVerdict OfInterfaces(const QMap<QString, QString>& mapSignalErrors, const QString& strFaultCode,
                                     bool bSecondUsbTested, bool bSerialTested, const SInterfaceWords& words);

    // The word an interface check records: passed for an interface not under
    // test, or one whose stored result names it (strName) with "PASS";
    // failed otherwise.
    static uint32_t InterfaceWord(bool bTested, const QPair<QString, QString>& stored, const QString& strName);

    // The check rows, in the order they are shown.
    const QList<SRow>& Rows() const { return m_rows; }
    // The overall verdict: of a test, the checks passed and both interface
    // words are kInterfacePassed; of the interface table, every row passed.
    bool Passed() const { return m_bPassed; }
    // Of a test, the checks alone: the signal test and the serial-number,
    // firmware and batch checks (a check not made counts as passed); the
    // draw test goes by them, the interface words take no part. Of the
    // interface table, the overall verdict.
    bool ChecksPassed() const { return m_bChecksPassed; }
    // The signal test alone: the run's log is named "_PASS" or "_NG" by it.
    bool SignalPassed() const { return m_bSignalPassed; }
    // The verdict text of the signal test ("PASS", "NG" or the NG code): the
    // result the run's record carries.
    QString Code() const { return m_strCode; }
    // The interface words after this verdict.
    SInterfaceWords Words() const { return m_words; }

private:
    QList<SRow> m_rows;
    bool m_bPassed = false;
    bool m_bChecksPassed = false;
    bool m_bSignalPassed = false;
    QString m_strCode;
    SInterfaceWords m_words;
};
