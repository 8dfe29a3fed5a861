// Feeds arbitrary bytes to the INI reader of the settings stores, the server
// description and the calibration files; what it reads can be made into text
// that reads as sound, and once made, making and reading again changes
// nothing (the first making may change a group: as the library, "general"
// is written as "[%General]", which reads back as "General").

#include "initext.h"

#include "quietmessages.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool s_init = [] {
        QuietQtMessages();
        return true;
    }();
    Q_UNUSED(s_init);

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QMap<QString, QVariant> map;
    QString problem;
    if (!CIniText::Parse(bytes, &map, &problem))
        return 0;
    // Read, made and read again, three times: the second and third texts
    // are the same.
    QByteArray made[3];
    for (QByteArray &text : made) {
        QString error;
        if (!CIniText::Make(map, &text, &error))
            std::abort(); // what was read can be written
        if (!CIniText::Parse(text, &map, &problem))
            std::abort(); // what was made reads as sound
    }
    if (made[1] != made[2])
        std::abort();
    return 0;
}
