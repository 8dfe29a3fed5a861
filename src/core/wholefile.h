#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

// Writes data as the whole content of the file at strPath, or leaves the
// path as it was: the bytes go to a file beside it (QSaveFile) in one write,
// are flushed and checked, and only then is that file renamed over the path.
// On a failure the partial file is removed, *pError (when given) gets the
// system's reason ("No space left on device", "File too large", ...) and
// false is returned.
bool WriteWholeFile(const QString &strPath, const QByteArray &data, QString *pError);

// Makes the folder strFolder with every missing level above it, or says why
// not: *pError (when given) gets "the folder <level> cannot be made:
// <reason>", with the first level whose making failed and the system's
// reason for that failure ("Permission denied", "Read-only file system",
// "File exists" where a file is in the way...). True when the folder is
// there.
bool MakeFolderPath(const QString &strFolder, QString *pError);

class QFile;

// Appends data to the open file whole, or leaves the file as it was: a write
// the disk does not take in full is cut back to the size the file had, and
// *pError (when given) gets the system's reason (a short write sets none: the
// rest is written again to learn it), with a note where the cut-back failed
// too. Open the file unbuffered, so that the bytes reach the system here.
bool AppendWhole(QFile &file, const QByteArray &data, QString *pError);

// What a bounded read of a file found.
enum class EFileRead {
    Read,       // the whole content is in *pData
    Missing,    // there is no file at the path
    TooLarge,   // the file is larger than the bound
    Unreadable  // not a plain file, or it cannot be opened or read
};

// What a read does with a file larger than its bound.
enum class EOverBound {
    Refuse,  // nothing of it is read: *pData stays empty
    KeepHead // *pData holds its first nMaxBytes bytes (the outcome is still TooLarge)
};

// The one reader of a file read whole: reads the file at strPath into *pData,
// never more than nMaxBytes. Nothing but a plain file is opened (a folder, a
// FIFO that would hold its reader until a writer came, a device); the file is
// opened once, without blocking and without becoming a controlling terminal,
// and that descriptor is looked at (a plain file, its size) and read, so a
// file swapped for something else after its path was looked at is refused
// too, never waited on. A file that grows past the bound while it is read is
// TooLarge. *pData is left empty on every outcome but Read (and TooLarge with
// KeepHead); *pError (when given) says why in a sentence that names the file
// and, for TooLarge, the bound ("... is 104857600 bytes, more than the
// 1048576 bytes such a file may have").
EFileRead ReadWholeFile(const QString &strPath, qint64 nMaxBytes, QByteArray *pData, QString *pError,
                        EOverBound eOver = EOverBound::Refuse);

// Tests only: called by ReadWholeFile with the path after the path was looked
// at and before the file is opened (a file swapped meanwhile); null removes it.
void SetWholeFileOpenSeamForTests(std::function<void(const QString &)> seam);
