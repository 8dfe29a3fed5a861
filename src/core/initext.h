#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

// The text of an INI file read and made in memory, in the form the settings
// library (QSettings, IniFormat, no text codec set) reads and writes: groups
// in square brackets ("[General]" for the keys of no group, "[%General]" for
// a group of that name), keys with "/" written as "\" and other characters
// outside [A-Za-z0-9_.-] as %XX or %UXXXX, values with their escapes (\n,
// \x41, \0...), in double quotes where they hold ";", "," or "=" or end in a
// blank, lists as ", "-separated items, and the @ByteArray(), @String(),
// @Variant(), @DateTime(), @Rect(), @Size(), @Point() and @Invalid() forms.
// Nothing is written to a file or a folder: a full or unwritable temporary
// folder changes nothing, and no process-wide copy of a file's content is
// kept or shared (the settings library hands a second reader of an unchanged
// file its first parse without its status).
//
// Where this reader departs from the library, it is on text the library
// itself never writes: a UTF-8 byte-order mark is not taken into the first
// line (the library reads it as part of the first key, and calls a file
// that begins with a mark and a group damaged); a @Variant() or @DateTime()
// value is decoded only when its content is of a type below and fits in
// the bytes it has (no list announces more items than its bytes can hold),
// else it reads as no value: bool, the integers, double, QChar, QString,
// QByteArray, QStringList, the variant list, map and hash, QDate, QTime,
// QDateTime, QUrl, QLocale, QRect(F), QSize(F), QLine(F), QPoint(F).
class CIniText
{
public:
    // Reads data as an INI file. True when every line is a group, a
    // key=value line, a comment (";") or blank: *pMap then holds each key as
    // the library names it ("Group/Key") with its value (keys with an empty
    // level, which no reader can name, are left out). False when a line is
    // none of these or a group has no "]": *pMap is empty and *pProblem says
    // which line, counted from 1.
    static bool Parse(const QByteArray &data, QMap<QString, QVariant> *pMap, QString *pProblem);
    // The text of an INI file holding the map, byte for byte as the library
    // writes it (groups in the order of their names, keys in theirs).
    // False, with *pError, for a value the library has no text for (a type
    // it cannot stream).
    static bool Make(const QMap<QString, QVariant> &map, QByteArray *pData, QString *pError);
};
