// Feeds arbitrary bytes to the INI reader of the settings stores, the server
// description and the calibration files; what it reads, made into text and
// read again, makes the same text.

#include "initext.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void Quiet(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool s_init = [] {
        qInstallMessageHandler(Quiet);
        return true;
    }();
    Q_UNUSED(s_init);

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QMap<QString, QVariant> map;
    QString problem;
    if (!CIniText::Parse(bytes, &map, &problem))
        return 0;
    QByteArray made;
    QString error;
    if (!CIniText::Make(map, &made, &error))
        std::abort(); // what was read can be written
    QMap<QString, QVariant> again;
    if (!CIniText::Parse(made, &again, &problem))
        std::abort(); // what was made reads as sound
    QByteArray madeAgain;
    if (!CIniText::Make(again, &madeAgain, &error) || madeAgain != made)
        std::abort();
    return 0;
}
