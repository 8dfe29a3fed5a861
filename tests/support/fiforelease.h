#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace StationTest {

// Lets a reader that waits in open(2) on the FIFO at strPath for a writer go
// on: a writer opens it and goes (the reader then reads an empty file). For
// a test that found the reader waiting, so that it can end.
inline void ReleaseFifoReader(const QString &strPath)
{
    const int fd = ::open(QFile::encodeName(strPath).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
}

} // namespace StationTest
