#pragma once

#include <QtGlobal>

// Silences Qt's messages for the whole fuzz run: the readers' warnings about
// hostile input, one or more per input, would otherwise fill the fuzzer's log
// and hide its own findings. Called once, before the first input is read.
inline void QuietQtMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}
