/*
 * Builds CUnitVerdict values from facts gathered beforehand. OfTest judges a plugged frame or a
 * replayed log, and OfInterfaces judges the interface test table. InterfaceWord turns a stored
 * interface result into the word both consume. OfTest gathers its rows in a map keyed by name and
 * folds the signal test, each enabled check and the interface words into the overall verdict.
 * OfInterfaces appends rows in a fixed order and passes only when every row passes.
 */
#include "unitverdict.h"

#include <QRegularExpression>

namespace {

const QString kPass = QStringLiteral("PASS");
const QString kNg = QStringLiteral("NG");
const QString kSignalTest = QStringLiteral("Signal Test");
const QString kComTest = QStringLiteral("Com Test");
const QString kDUsbTest = QStringLiteral("D-Usb Test");
// A batch without "$" is looked up by this many characters.
constexpr int kBatchKeyLength = 13;

// A row of the result table: shown as passed when its verdict is "PASS".
CUnitVerdict::SRow ShownRow(const QString& name, const QString& verdict, const QString& detail)
{
    // The verdict text is kept as given, so any text but "PASS" (a replayed "NG3", say) shows as
    // not passed.
    return CUnitVerdict::SRow{name, verdict == kPass, verdict, detail};
}

} // namespace

CUnitVerdict CUnitVerdict::OfTest(const QMap<QString, QString>& mapSignalErrors, const SUnit& unit,
                                  const QString& strScannedSN, const SCheckSettings& settings,
                                  const SInterfaceWords& words)
{
    CUnitVerdict verdict;
    // Keyed by name, so values() yields "Batch Check", "Com Test", "D-Usb Test", "Firmware Check",
    // "SN Check", "Signal Test" in that order, and a second row of the same name replaces the
    // first.
    QMap<QString, SRow> rows; // shown in name order

    verdict.m_bSignalPassed = mapSignalErrors.isEmpty();
    if (verdict.m_bSignalPassed) {
        verdict.m_strCode = kPass;
        rows.insert(kSignalTest, ShownRow(kSignalTest, kPass, kPass));
    } else {
        // Failing LEDs whose fault the test core does not name: "NG".
        const bool bNamed = !unit.faultCode.isEmpty();
        // A named fault gives its own code, e.g. "NG3"; the diagram pointer is appended only to a
        // non-empty detail, so a code without a sentence shows an empty detail.
        verdict.m_strCode = bNamed ? unit.faultCode : kNg;
        QString detail = bNamed ? unit.faultMessage : kNg;
        if (!detail.isEmpty())
            detail += tr(" And you can check the detail problem in the Touch Frame page!");
        rows.insert(kSignalTest, ShownRow(kSignalTest, verdict.m_strCode, detail));
    }
    // Starts from the signal result, so the checks never pass when the signal test failed.
    verdict.m_bChecksPassed = verdict.m_bSignalPassed;
    // A failing check shows "NG" with its detail; once any check fails, m_bChecksPassed stays
    // false.
    auto check = [&](const QString& name, bool bPass, const QString& detail) {
        rows.insert(name, bPass ? ShownRow(name, kPass, kPass) : ShownRow(name, kNg, detail));
        if (!bPass)
            verdict.m_bChecksPassed = false;
    };

    // Only a plugged frame gets the serial-number, firmware and batch rows; a replay never does.
    if (unit.bLive) {
        // Nothing scanned (a cancelled prompt) proves nothing, also against
        // a frame that reports no batch information.
        if (settings.bSerialNumber)
            check(QStringLiteral("SN Check"), !strScannedSN.isEmpty() && unit.batch == strScannedSN,
                  tr("The correct serial number is %1.").arg(strScannedSN));
        if (settings.bFirmware) {
            // Built once; remove() strips every match, so "AB55-10P" is looked up as "AB55".
            static const QRegularExpression kSize(QStringLiteral("-[0-9]+P"));
            QString product = unit.product;
            product.remove(kSize);
            const QString expected = settings.firmwareList.value(product);
            check(QStringLiteral("Firmware Check"), expected == unit.checksum,
                  tr("The correct checksum is %1.").arg(expected));
        }
        if (settings.bBatch) {
            const int nDollar = unit.batch.indexOf(QLatin1Char('$'));
            // "ABC$12" gives "ABC"; without "$" the first 13 characters, or the whole batch when
            // it is shorter.
            const QString key = nDollar >= 0 ? unit.batch.left(nDollar) : unit.batch.left(kBatchKeyLength);
            const QString expected = settings.batchList.value(key);
            check(QStringLiteral("Batch Check"), expected == unit.checksum,
                  tr("The correct checksum is %1.").arg(expected));
        }
    }

    // A replayed log's interface result judges the words anew: the codes
    // are the shown log's own, passed where it holds no row of its own.
    verdict.m_words = words;
    // The words are reset to passed first, so the interface the log does not store counts as
    // passed.
    if (unit.bReplay) {
        verdict.m_words = SInterfaceWords();
        const QPair<QString, QString>& stored = unit.interfaceResult;
        // A stored "Signal Test" result is skipped, so it never replaces the signal row.
        if (!stored.first.isEmpty() && stored.first != kSignalTest) {
            rows.insert(stored.first, ShownRow(stored.first, stored.second, stored.second));
            // Any stored text but exactly "PASS" records the failed word.
            const uint32_t nWord = stored.second == kPass ? kInterfacePassed : kInterfaceFailed;
            // Any other stored name still adds its row but sets no word.
            if (stored.first == kComTest)
                verdict.m_words.nCom = nWord;
            else if (stored.first == kDUsbTest)
                verdict.m_words.nDUsb = nWord;
        }
    }

    verdict.m_rows = rows.values();
    // The checks include the signal test: no LED failed.
    verdict.m_bPassed = verdict.m_bChecksPassed && verdict.m_words.nCom == kInterfacePassed
                        && verdict.m_words.nDUsb == kInterfacePassed;
    return verdict;
}

CUnitVerdict CUnitVerdict::OfInterfaces(const QMap<QString, QString>& mapSignalErrors, const QString& strFaultCode,
                                        bool bSecondUsbTested, bool bSerialTested, const SInterfaceWords& words)
{
    CUnitVerdict verdict;
    verdict.m_words = words;
    verdict.m_bSignalPassed = mapSignalErrors.isEmpty() && strFaultCode.isEmpty();
    // Passed gives "PASS"; otherwise the fault code, or "NG" when LEDs failed without one. A fault
    // code alone fails the signal test.
    verdict.m_strCode = verdict.m_bSignalPassed ? kPass : strFaultCode.isEmpty() ? kNg : strFaultCode;
    verdict.m_rows << SRow{kSignalTest, verdict.m_bSignalPassed, verdict.m_strCode, verdict.m_strCode};
    auto interfaceRow = [&verdict](const QString& name, uint32_t nWord) {
        const bool bPass = nWord == kInterfacePassed;
        verdict.m_rows << SRow{name, bPass, bPass ? kPass : kNg, bPass ? kPass : kNg};
    };
    // Rows are appended, so "D-Usb Test" precedes "Com Test" here.
    if (bSecondUsbTested)
        interfaceRow(kDUsbTest, words.nDUsb);
    if (bSerialTested)
        interfaceRow(kComTest, words.nCom);
    // The signal row is always present, so the overall verdict never passes over a failed signal
    // test.
    verdict.m_bPassed = true;
    for (const SRow& row : qAsConst(verdict.m_rows))
        verdict.m_bPassed = verdict.m_bPassed && row.bPass;
    verdict.m_bChecksPassed = verdict.m_bPassed;
    return verdict;
}

uint32_t CUnitVerdict::InterfaceWord(bool bTested, const QPair<QString, QString>& stored, const QString& strName)
{
    // An interface not under test never holds the verdict back.
    if (!bTested)
        return kInterfacePassed;
    // Both the name and "PASS" must match; an empty stored pair gives the failed word.
    return stored.first == strName && stored.second == kPass ? kInterfacePassed : kInterfaceFailed;
}
