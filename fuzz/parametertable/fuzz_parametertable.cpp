// Feeds arbitrary bytes to the parameter-table reader and looks up a few rows.

#include "touchtestinfotable.h"

#include "quietmessages.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Runs once for the whole process, so Qt's messages are silenced before the first input is
    // read.
    static const bool s_init = [] {
        QuietQtMessages();
        return true;
    }();
    Q_UNUSED(s_init);

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    CTouchTestInfoTable table;
    // The result of the load is not checked; the lookups below run over whatever rows it kept.
    table.LoadData(bytes, QStringLiteral("fuzz"));

    const auto &products = table.ProductRows();
    // Each product row is looked up with an empty checksum, and each checksum row below with an
    // empty product, so both lookup paths run.
    for (auto it = products.cbegin(); it != products.cend(); ++it) {
        const auto row = table.GetInfo(CTouchTestInfoTable::ProductKey(it.key()), QString());
        Q_UNUSED(row);
    }
    const auto &sums = table.CheckSumRows();
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        const auto row = table.GetInfo(QString(), CTouchTestInfoTable::CheckSumKey(it.key()));
        Q_UNUSED(row);
    }
    return 0;
}
