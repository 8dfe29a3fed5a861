/*
 * Converts between INI text and a map of keys to QVariant values, in the form Qt's settings INI
 * files use. Parse cuts the bytes into logical lines with NextLine, follows the current "[group]"
 * heading, unescapes each key with AppendUnescapedKey and each value with CValueReader, and turns
 * the text back into variants through TextToVariant or ListToVariant, checking streamed @Variant
 * bytes with CVariantCheck first. Make goes the other way: it buckets the keys by the part before
 * the first "/", writes one heading per bucket in name order, and writes each value through
 * VariantToText and AppendEscapedValue. A value read back keeps only the type its text carries, so
 * numbers and booleans return as strings.
 */
#include "initext.h"

#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTextCodec>
#include <QVector>

#include <algorithm>
#include <cstring>

namespace {

// Upper-case hex digits, used to write escapes and, through HexDigit, to read them; a digit's
// index in the array is its value.
const char kHexDigits[] = "0123456789ABCDEF";

// ---------------------------------------------------------------------------
// Lines

enum : char { kSpace = 0x1, kSpecial = 0x2 };

// Blanks: '\t', '\n', '\r', ' '. Characters that end or change a stretch of
// a line: '\n', '\r', '"', ';', '=', '\\'.
char Traits(uchar c)
{
    // A line end is both a blank, so empty lines are skipped before a line starts, and special, so
    // the fast scan in NextLine stops at it.
    switch (c) {
    case '\t':
    case ' ':
        return kSpace;
    case '\n':
    case '\r':
        return kSpace | kSpecial;
    case '"':
    case ';':
    case '=':
    case '\\':
        return kSpecial;
    default:
        return 0;
    }
}

// One logical line from *pPos on: blanks before it and comment lines are
// skipped; it ends at a line end or a ";" outside double quotes, and runs on
// over an escaped line end. False when there is no line left.
bool NextLine(const QByteArray &data, int *pPos, int *pStart, int *pLen, int *pEquals)
{
    const int nLen = data.size();
    bool bInQuotes = false;
    *pEquals = -1;
    int nStart = *pPos;
    while (nStart < nLen && (Traits(uchar(data.at(nStart))) & kSpace))
        ++nStart;
    int i = nStart;
    while (i < nLen) {
        char ch = data.at(i);
        // Fast scan: ordinary characters, blanks inside the line included, are passed over until a
        // special one; i then points past it.
        while (!(Traits(uchar(ch)) & kSpecial)) {
            if (++i == nLen)
                goto done;
            ch = data.at(i);
        }
        ++i;
        if (ch == '=') {
            // Only the first unquoted '=' splits key from value; later ones, as in a=b=c, stay in
            // the value.
            if (!bInQuotes && *pEquals == -1)
                *pEquals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            // Inside double quotes a line end does not end the line, so a quoted value can span
            // lines.
            if (i == nStart + 1) {
                ++nStart;
            } else if (!bInQuotes) {
                // Backing up leaves the line end out of the line; the next call starts on it and
                // skips it as a blank.
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            // A backslash takes the next character with it, so an escaped quote, ';' or '=' never
            // acts; an escaped CR LF or LF CR pair is taken whole, so the line runs on into the
            // next one.
            if (i < nLen) {
                const char c1 = data.at(i++);
                if (i < nLen) {
                    const char c2 = data.at(i);
                    if ((c1 == '\n' && c2 == '\r') || (c1 == '\r' && c2 == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            bInQuotes = !bInQuotes;
        } else { // ';'
            // A ';' that opens the line makes it a comment: the rest of it and the blanks after it
            // are skipped and the line starts anew there.
            if (i == nStart + 1) {
                while (i < nLen && (ch = data.at(i)) != '\n' && ch != '\r')
                    ++i;
                while (i < nLen && (Traits(uchar(data.at(i))) & kSpace))
                    ++i;
                nStart = i;
            } else if (!bInQuotes) {
                // An unquoted ';' later in the line ends it: for a=1;note the line is a=1, and the
                // next call begins at ';' and drops the rest as a comment.
                --i;
                goto done;
            }
        }
    }
done:
    *pPos = i;
    *pStart = nStart;
    *pLen = i - nStart;
    return *pLen > 0;
}

// ---------------------------------------------------------------------------
// Keys

void AppendEscapedKey(const QString &key, QByteArray *pOut)
{
    // Key text to file bytes: '/' becomes a backslash, letters, digits, '_', '-' and '.' stay,
    // other code units up to 0xFF become %XX and higher ones %U with four hex digits; for example
    // "a b" becomes a%20b and U+4E2D becomes %U4E2D.
    for (const QChar qc : key) {
        uint ch = qc.unicode();
        if (ch == '/') {
            *pOut += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            *pOut += char(ch);
        } else if (ch <= 0xFF) {
            *pOut += '%';
            *pOut += kHexDigits[ch / 16];
            *pOut += kHexDigits[ch % 16];
        } else {
            *pOut += "%U";
            char digits[4];
            for (int i = 3; i >= 0; --i) {
                digits[i] = kHexDigits[ch % 16];
                ch >>= 4;
            }
            pOut->append(digits, 4);
        }
    }
}

// The reverse of AppendEscapedKey over data[nFrom, nTo): a backslash gives '/', and every byte
// outside an escape is taken as one Latin-1 character.
void AppendUnescapedKey(const QByteArray &data, int nFrom, int nTo, QString *pOut)
{
    int i = nFrom;
    while (i < nTo) {
        const int ch = uchar(data.at(i));
        if (ch == '\\') {
            *pOut += QLatin1Char('/');
            ++i;
            continue;
        }
        // A '%' as the last byte cannot start a code, so it is kept as it stands.
        if (ch != '%' || i == nTo - 1) {
            *pOut += QLatin1Char(char(ch));
            ++i;
            continue;
        }
        int nDigits = 2;
        int nFirst = i + 1;
        if (data.at(i + 1) == 'U') {
            ++nFirst;
            nDigits = 4;
        }
        bool bOk = false;
        // Too few bytes left, or digits that do not parse as hex, keep the '%' literally and go on
        // with the next byte: "%4" at the end yields "%4", and "%zz" yields "%zz".
        const int nCode = nFirst + nDigits > nTo ? 0 : data.mid(nFirst, nDigits).toInt(&bOk, 16);
        if (!bOk) {
            *pOut += QLatin1Char('%');
            ++i;
            continue;
        }
        *pOut += QChar(ushort(nCode));
        i = nFirst + nDigits;
    }
}

// ---------------------------------------------------------------------------
// Values as text

void ChopTrailingBlanks(QString *pStr, int nLimit)
{
    // Spaces and tabs at index nLimit or later are cut from the end; those before nLimit, written
    // by an escape, stay. For "ab" followed by a tab written as \t the limit is 3, so nothing is
    // cut.
    int n = pStr->size() - 1;
    while (n >= nLimit && (pStr->at(n) == QLatin1Char(' ') || pStr->at(n) == QLatin1Char('\t')))
        pStr->truncate(n--);
}

// Reads one value: its escapes and quotes taken out, unquoted commas making
// it a list. Blanks around an item are dropped unless quoted or written as an
// escape; an escape cut off by the end of the value ends it as it stands.
class CValueReader
{
public:
    // Reads data[nFrom, nTo); text is decoded as UTF-8 when pUtf8 is given, else byte by byte as
    // Latin-1.
    CValueReader(const QByteArray &data, int nFrom, int nTo, QTextCodec *pUtf8, QString *pStr, QStringList *pList)
        : m_data(data), m_i(nFrom), m_nTo(nTo), m_pUtf8(pUtf8), m_pStr(pStr), m_pList(pList)
    {
    }

    // true (with the items in the list) when the value is a list, else the
    // text is in the string.
    bool Read()
    {
        StartItem();
        while (m_i < m_nTo) {
            const char ch = m_data.at(m_i);
            if (ch == '\\') {
                if (!ReadEscape())
                    return Finish();
                // Whatever the escape wrote is shielded from the trailing-blank chop by moving the
                // limit past it.
                m_nChopLimit = m_pStr->size();
            } else if (ch == '"') {
                ++m_i;
                // Any quote marks the item as quoted, which turns off its trailing-blank chop
                // altogether.
                m_bQuoted = true;
                m_bInQuotes = !m_bInQuotes;
                // After a closing quote, blanks are skipped, so "a" , b reads as the two items "a"
                // and "b".
                if (!m_bInQuotes)
                    StartItem();
            } else if (ch == ',' && !m_bInQuotes) {
                // Only an unquoted comma makes the value a list: a, b gives the items "a" and "b",
                // while the same text inside quotes stays one string.
                EndListItem();
                ++m_i;
                StartItem();
            } else {
                AppendStretch();
            }
        }
        // An unquoted value loses its trailing blanks: "abc" followed by two spaces reads as
        // "abc".
        if (!m_bQuoted)
            ChopTrailingBlanks(m_pStr, m_nChopLimit);
        return Finish();
    }

private:
    // Skips the blanks before an item (or after a closing quote); what is
    // read from here on is kept whole up to the next blank at the end.
    void StartItem()
    {
        while (m_i < m_nTo && (m_data.at(m_i) == ' ' || m_data.at(m_i) == '\t'))
            ++m_i;
        m_nChopLimit = m_pStr->size();
    }

    void EndListItem()
    {
        if (!m_bQuoted)
            ChopTrailingBlanks(m_pStr, m_nChopLimit);
        // The list is cleared only at the first comma, so a value that is not a list leaves the
        // caller's list as it was.
        if (!m_bList) {
            m_bList = true;
            m_pList->clear();
        }
        m_pList->append(*m_pStr);
        m_pStr->clear();
        // The quoted mark belongs to one item; the next item starts unquoted.
        m_bQuoted = false;
    }

    // Characters up to the next backslash, quote or comma (a quoted comma is
    // the stretch's first character).
    void AppendStretch()
    {
        // The stretch always takes its first character, which is how a comma inside quotes gets
        // in; it stops only at ASCII bytes, so a UTF-8 sequence is never split.
        int j = m_i + 1;
        while (j < m_nTo) {
            const char ch = m_data.at(j);
            if (ch == '\\' || ch == '"' || ch == ',')
                break;
            ++j;
        }
        if (m_pUtf8)
            *m_pStr += m_pUtf8->toUnicode(m_data.constData() + m_i, j - m_i);
        else
            *m_pStr += QString::fromLatin1(m_data.constData() + m_i, j - m_i);
        m_i = j;
    }

    // The escape at the backslash: a named character, \x and hex digits,
    // octal digits, a line run on (dropped with its line end), or any other
    // character (dropped). false when the value ends inside the escape.
    bool ReadEscape()
    {
        // Each pair is the character after the backslash and the character it stands for.
        static const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                           {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
        ++m_i;
        // A backslash as the value's last byte ends the value with nothing added.
        if (m_i >= m_nTo)
            return false;
        const char ch = m_data.at(m_i++);
        for (const auto &escape : kEscapes) {
            if (ch == escape[0]) {
                *m_pStr += QLatin1Char(escape[1]);
                return true;
            }
        }
        // \x with no hex digit after it is dropped whole, as any unknown escape is; \x as the last
        // two bytes ends the value.
        if (ch == 'x') {
            if (m_i >= m_nTo)
                return false;
            if (HexDigit(m_data.at(m_i)) >= 0)
                return ReadNumber(16, 0);
        } else if (ch >= '0' && ch <= '7') {
            // An octal escape starts with its first digit already taken: \101 gives the code 65.
            return ReadNumber(8, char16_t(ch - '0'));
        } else if (ch == '\n' || ch == '\r') {
            // A run-on line: the line end after the backslash is dropped, together with its CR or
            // LF partner.
            if (m_i < m_nTo) {
                const char next = m_data.at(m_i);
                if ((next == '\n' || next == '\r') && next != ch)
                    ++m_i;
            }
        }
        return true;
    }

    // The digits of a numeric escape in nBase (8 or 16) after the ones
    // already in nValue, appended as one character (wrapping as a char16_t).
    bool ReadNumber(int nBase, char16_t nValue)
    {
        // The digit count has no limit: \x4142 gives the single character 0x4142, and a digit
        // outside nBase, such as 8 after \1, ends the number and is then read as text.
        for (;;) {
            if (m_i >= m_nTo) {
                *m_pStr += QChar(nValue);
                return false;
            }
            const int nDigit = HexDigit(m_data.at(m_i));
            if (nDigit < 0 || nDigit >= nBase) {
                *m_pStr += QChar(nValue);
                return true;
            }
            nValue = char16_t(nValue * nBase + nDigit);
            ++m_i;
        }
    }

    static int HexDigit(char ch)
    {
        if (ch >= 'a' && ch <= 'f')
            ch = char(ch - ('a' - 'A'));
        // A NUL is kept away from strchr, which would find the array's terminator and report it as
        // digit 16.
        const char *pDigit = (ch != 0) ? std::strchr(kHexDigits, ch) : nullptr;
        return pDigit ? int(pDigit - kHexDigits) : -1;
    }

    bool Finish()
    {
        if (m_bList)
            m_pList->append(*m_pStr);
        return m_bList;
    }

    const QByteArray &m_data;
    int m_i;
    const int m_nTo;
    QTextCodec *const m_pUtf8;
    QString *const m_pStr;
    QStringList *const m_pList;
    bool m_bList = false;
    bool m_bInQuotes = false;
    bool m_bQuoted = false;
    // The size of the text below which the trailing-blank chop may not cut.
    int m_nChopLimit = 0;
};

void AppendEscapedValue(const QString &str, QByteArray *pOut)
{
    // Set when the text holds ';', ',' or '=', which makes the whole written value quoted.
    bool bQuotes = false;
    // After a numeric escape (\0 or \x) a following hex digit would be read into the number, so it
    // is written as its own \x escape: NUL then "1" gives \0\x31.
    bool bEscapeDigit = false;
    const int nStart = pOut->size();
    for (const QChar qc : str) {
        const uint ch = qc.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            bQuotes = true;
        if (bEscapeDigit && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            *pOut += "\\x" + QByteArray::number(ch, 16);
            // bEscapeDigit stays set here, so a run of digits after a numeric escape is escaped
            // digit by digit.
            continue;
        }
        bEscapeDigit = false;
        switch (ch) {
        case '\0':
            *pOut += "\\0";
            bEscapeDigit = true;
            break;
        case '\a':
            *pOut += "\\a";
            break;
        case '\b':
            *pOut += "\\b";
            break;
        case '\f':
            *pOut += "\\f";
            break;
        case '\n':
            *pOut += "\\n";
            break;
        case '\r':
            *pOut += "\\r";
            break;
        case '\t':
            *pOut += "\\t";
            break;
        case '\v':
            *pOut += "\\v";
            break;
        case '"':
        case '\\':
            *pOut += '\\';
            *pOut += char(ch);
            break;
        default:
            // Control characters and everything from 0x7F up are written as \x with lower-case
            // hex: U+00E9 gives \xe9.
            if (ch <= 0x1F || ch >= 0x7F) {
                *pOut += "\\x" + QByteArray::number(ch, 16);
                bEscapeDigit = true;
            } else {
                *pOut += char(ch);
            }
        }
    }
    // Quotes go around the whole written value, also when it starts or ends with a blank, which
    // the reader would otherwise drop; an empty value stays unquoted.
    if (bQuotes || (nStart < pOut->size() && (pOut->at(nStart) == ' ' || pOut->at(pOut->size() - 1) == ' '))) {
        pOut->insert(nStart, '"');
        *pOut += '"';
    }
}

// ---------------------------------------------------------------------------
// @Variant() content

// Walks the stream form of a variant (QDataStream::Qt_4_0, or Qt_5_6 for a
// date and time) of the types named in the header, checking that every
// length and count fits in the bytes left; false for anything else.
class CVariantCheck
{
public:
    CVariantCheck(const QByteArray &data, QDataStream::Version version)
        : m_p(reinterpret_cast<const uchar *>(data.constData())), m_nLeft(qint64(data.size())), m_version(version)
    {
    }

    bool Variant(int nDepth)
    {
        // Lists and maps nested deeper than kMaxDepth are refused, which bounds the recursion
        // between Variant and Value.
        if (nDepth > kMaxDepth)
            return false;
        quint32 nType = 0;
        if (!U32(&nType))
            return false;
        // A variant of version 4.2 or later also says whether it is null.
        if (m_version >= QDataStream::Qt_4_2 && !Skip(1))
            return false;
        return Value(nType, nDepth);
    }

private:
    static constexpr int kMaxDepth = 32;

    bool Skip(qint64 n)
    {
        if (n > m_nLeft)
            return false;
        m_p += n;
        m_nLeft -= n;
        return true;
    }
    bool U32(quint32 *pValue)
    {
        if (m_nLeft < 4)
            return false;
        *pValue = (quint32(m_p[0]) << 24) | (quint32(m_p[1]) << 16) | (quint32(m_p[2]) << 8) | quint32(m_p[3]);
        return Skip(4);
    }
    // A QString or QByteArray: its length in bytes, or null.
    bool Bytes(bool bEven)
    {
        quint32 n = 0;
        if (!U32(&n))
            return false;
        // 0xFFFFFFFF marks a null string or array, which has no bytes after it.
        if (n == 0xFFFFFFFFu)
            return true;
        // A QString's bytes are UTF-16 code units, so an odd length is refused.
        return (!bEven || n % 2 == 0) && Skip(n);
    }
    // The count of a list: every item takes at least four bytes.
    bool Count(quint32 *pCount)
    {
        // With 100 bytes left at most 25 items are accepted, so a huge count fails before any loop
        // runs.
        return U32(pCount) && qint64(*pCount) <= m_nLeft / 4;
    }
    bool Value(quint32 nType, int nDepth)
    {
        const bool bQt5 = m_version >= QDataStream::Qt_5_0;
        quint32 nCount = 0;
        switch (nType) {
        case QMetaType::UnknownType:
            // An invalid variant of a 4.x stream carries an empty text.
            return bQt5 || Bytes(true);
        case QMetaType::Bool:
            return Skip(1);
        case QMetaType::QChar:
            return Skip(2);
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::QTime:
            return Skip(4);
        case QMetaType::QDate:
            // A date is a 64-bit day number from stream version 5.0 on and a 32-bit one before.
            return Skip(bQt5 ? 8 : 4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QSize:
        case QMetaType::QPoint:
            return Skip(8);
        case QMetaType::QRect:
        case QMetaType::QLine:
        case QMetaType::QSizeF:
        case QMetaType::QPointF:
            return Skip(16);
        case QMetaType::QRectF:
        case QMetaType::QLineF:
            return Skip(32);
        case QMetaType::QString:
        case QMetaType::QLocale:
            return Bytes(true);
        case QMetaType::QByteArray:
        case QMetaType::QUrl:
            return Bytes(false);
        case QMetaType::QDateTime:
            // Of a 4.x stream: date, time and a byte; of the date and time
            // form, read by its own reader, which holds no count.
            return bQt5 ? m_nLeft > 0 : Skip(9);
        case QMetaType::QStringList:
            if (!Count(&nCount))
                return false;
            for (quint32 i = 0; i < nCount; ++i) {
                if (!Bytes(true))
                    return false;
            }
            return true;
        case QMetaType::QVariantList:
            if (!Count(&nCount))
                return false;
            for (quint32 i = 0; i < nCount; ++i) {
                if (!Variant(nDepth + 1))
                    return false;
            }
            return true;
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            if (!Count(&nCount))
                return false;
            for (quint32 i = 0; i < nCount; ++i) {
                // A map entry is a key string followed by a variant.
                if (!Bytes(true) || !Variant(nDepth + 1))
                    return false;
            }
            return true;
        // Any type not listed is refused, so DecodeStreamed returns an invalid value for it.
        default:
            return false;
        }
    }

    const uchar *m_p;
    qint64 m_nLeft;
    QDataStream::Version m_version;
};

QVariant DecodeStreamed(const QByteArray &bytes, QDataStream::Version version)
{
    // The bytes reach QDataStream only after the walk accepts them; the closing ")" that the
    // callers leave on the bytes lies after the variant and is not read.
    if (!CVariantCheck(bytes, version).Variant(0))
        return QVariant();
    QDataStream stream(bytes);
    stream.setVersion(version);
    QVariant result;
    stream >> result;
    return result;
}

// The items of "@Rect(1 2 3 4)" from the "(" at nOpen on.
QStringList SplitArgs(const QString &s, int nOpen)
{
    // Every space ends an item, so "@Size(3  4)" yields "3", "" and "4"; the callers' count check
    // then fails and the text stays a string.
    QStringList result;
    QString item;
    for (int i = nOpen + 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // ')' ends the last item; the callers only pass texts that end with it.
        if (c == QLatin1Char(')')) {
            result.append(item);
        } else if (c == QLatin1Char(' ')) {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

QVariant TextToVariant(const QString &s)
{
    // Texts starting with '@' carry a type, for example "@Point(1 2)" gives QPoint(1, 2); the
    // numbers in the substring calls are the prefix lengths, and the extra one drops the closing
    // ")".
    if (s.startsWith(QLatin1Char('@'))) {
        if (s.endsWith(QLatin1Char(')'))) {
            if (s.startsWith(QLatin1String("@ByteArray("))) {
                return QVariant(s.midRef(11, s.size() - 12).toLatin1());
            } else if (s.startsWith(QLatin1String("@String("))) {
                return QVariant(s.midRef(8, s.size() - 9).toString());
            } else if (s.startsWith(QLatin1String("@Variant("))) {
                return DecodeStreamed(s.midRef(9).toLatin1(), QDataStream::Qt_4_0);
            } else if (s.startsWith(QLatin1String("@DateTime("))) {
                return DecodeStreamed(s.midRef(10).toLatin1(), QDataStream::Qt_5_6);
            } else if (s.startsWith(QLatin1String("@Rect("))) {
                const QStringList args = SplitArgs(s, 5);
                if (args.size() == 4)
                    return QVariant(QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt()));
            } else if (s.startsWith(QLatin1String("@Size("))) {
                const QStringList args = SplitArgs(s, 5);
                if (args.size() == 2)
                    return QVariant(QSize(args[0].toInt(), args[1].toInt()));
            } else if (s.startsWith(QLatin1String("@Point("))) {
                const QStringList args = SplitArgs(s, 6);
                if (args.size() == 2)
                    return QVariant(QPoint(args[0].toInt(), args[1].toInt()));
            } else if (s == QLatin1String("@Invalid()")) {
                return QVariant();
            }
        }
        // A doubled '@' stands for a text that began with '@': "@@x" reads as "@x". Any other '@'
        // text, such as "@Rect(" with three numbers, stays as written.
        if (s.startsWith(QLatin1String("@@")))
            return QVariant(s.mid(1));
    }
    return QVariant(s);
}

QVariant ListToVariant(const QStringList &list)
{
    // A list of plain items stays a QStringList, with a leading "@@" shortened to "@"; one item
    // with a single leading '@', even "@" alone, makes the whole list a QVariantList, each item
    // converted by TextToVariant from the unmodified input: "1" and "@Point(1 2)" give the string
    // "1" and a QPoint.
    QStringList out = list;
    for (int i = 0; i < out.size(); ++i) {
        const QString &str = out.at(i);
        if (!str.startsWith(QLatin1Char('@')))
            continue;
        if (str.size() >= 2 && str.at(1) == QLatin1Char('@')) {
            out[i].remove(0, 1);
        } else {
            QVariantList variants;
            variants.reserve(list.size());
            for (const QString &item : list)
                variants.append(TextToVariant(item));
            return variants;
        }
    }
    return out;
}

bool VariantToText(const QVariant &v, QString *pText)
{
    // Invalid values, byte arrays and the listed scalars get plain text forms; numbers and
    // booleans are written with toString and so read back as text.
    switch (v.userType()) {
    case QMetaType::UnknownType:
        *pText = QStringLiteral("@Invalid()");
        return true;
    case QMetaType::QByteArray: {
        const QByteArray a = v.toByteArray();
        *pText = QLatin1String("@ByteArray(") + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
        return true;
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence:
        *pText = v.toString();
        // A text holding NUL is wrapped as @String(...), and one starting with '@' gets a second
        // '@', so TextToVariant does not take it for a typed form.
        if (pText->contains(QChar::Null))
            *pText = QLatin1String("@String(") + *pText + QLatin1Char(')');
        else if (pText->startsWith(QLatin1Char('@')))
            pText->prepend(QLatin1Char('@'));
        return true;
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        *pText = QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
        return true;
    }
    case QMetaType::QSize: {
        const QSize s = v.toSize();
        *pText = QString::asprintf("@Size(%d %d)", s.width(), s.height());
        return true;
    }
    case QMetaType::QPoint: {
        const QPoint p = v.toPoint();
        *pText = QString::asprintf("@Point(%d %d)", p.x(), p.y());
        return true;
    }
    default:
        break;
    }
    // Any other type is streamed in binary, date and time with stream version 5.6 and all others
    // with 4.0, as DecodeStreamed reads them; the bytes go into the text as Latin-1 and
    // AppendEscapedValue later writes the non-printable ones as \x escapes.
    const bool bDateTime = v.userType() == QMetaType::QDateTime;
    QByteArray a;
    {
        QDataStream stream(&a, QIODevice::WriteOnly);
        stream.setVersion(bDateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << v;
        // A failed stream or an unregistered type gives false, which Make reports as an error
        // naming the key.
        if (stream.status() != QDataStream::Ok || !QMetaType::isRegistered(v.userType()))
            return false;
    }
    *pText = QLatin1String(bDateTime ? "@DateTime(" : "@Variant(") + QLatin1String(a.constData(), a.size())
        + QLatin1Char(')');
    return true;
}

QString FullKey(const QString &group, const QString &key)
{
    // Used only to name a key in Make's error text: group "" and key "a" give "a", group "g" and
    // key "a" give "g/a".
    return group.isEmpty() ? key : group + QLatin1Char('/') + key;
}

QString NormalKey(const QString &key)
{
    // Drops empty segments: "/a//b/" gives "a/b". Parse keeps only keys already in this form, and
    // Make writes keys in it.
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace

bool CIniText::Parse(const QByteArray &data, QMap<QString, QVariant> *pMap, QString *pProblem)
{
    // Both outputs are cleared first, so a failed parse leaves an empty map.
    pMap->clear();
    pProblem->clear();
    int nPos = 0;
    QTextCodec *pUtf8 = nullptr;
    // A UTF-8 byte-order mark makes values decode as UTF-8 and is skipped; without it values are
    // Latin-1. Keys and group names are taken byte by byte as Latin-1 either way.
    if (data.startsWith("\xEF\xBB\xBF")) {
        pUtf8 = QTextCodec::codecForName("UTF-8");
        nPos = 3;
    }
    // The library parses its groups one by one in the order of their names
    // ("" first): of two lines that give the same key from different groups
    // ("[a]" "b=" and "a\b=" of no group), the one of the later group wins.
    struct SEntry
    {
        QString group;
        QString key;
        QVariant value;
    };
    QVector<SEntry> entries;
    QString group;
    int nLine = 1;
    int nCounted = 0;
    int nStart = 0;
    int nLen = 0;
    int nEquals = -1;
    QStringList list;
    while (NextLine(data, &nPos, &nStart, &nLen, &nEquals)) {
        // The '\n' bytes between the last counted point and this line's start are added, so nLine
        // is the 1-based line number used in messages.
        nLine += int(std::count(data.constData() + nCounted, data.constData() + nStart, '\n'));
        nCounted = nStart;
        const char first = data.at(nStart);
        if (first == '[') {
            const int nClose = data.indexOf(']', nStart);
            QByteArray name;
            // A ']' missing from this line is reported, but the rest of the line is taken as the
            // name before the loop stops.
            if (nClose == -1 || nClose >= nStart + nLen) {
                *pProblem = QStringLiteral("line %1 opens a group without its \"]\"").arg(nLine);
                name = data.mid(nStart + 1, nLen - 1);
            } else {
                name = data.mid(nStart + 1, nClose - nStart - 1);
            }
            name = name.trimmed();
            group.clear();
            // "General" in any case is the root group, whose keys get no prefix; "%General" names
            // a real group called by what follows the '%'.
            if (name.compare("general", Qt::CaseInsensitive) != 0) {
                if (name.compare("%general", Qt::CaseInsensitive) == 0)
                    group = QLatin1String(name.constData() + 1);
                else
                    AppendUnescapedKey(name, 0, name.size(), &group);
                // The group keeps a trailing '/', so under "[a]" the line b=1 gives the key "a/b".
                group += QLatin1Char('/');
            }
            if (!pProblem->isEmpty())
                break;
            continue;
        }
        // A line with no unquoted '=' stops the parse with a problem unless it is a comment.
        if (nEquals == -1) {
            if (first != ';') {
                *pProblem = QStringLiteral("line %1 is neither a group, a key=value line nor a comment").arg(nLine);
                break;
            }
            continue;
        }
        int nKeyEnd = nEquals;
        // Blanks before '=' are not part of the key; those before the key were already skipped by
        // NextLine.
        while (nKeyEnd > nStart && (data.at(nKeyEnd - 1) == ' ' || data.at(nKeyEnd - 1) == '\t'))
            --nKeyEnd;
        QString key = group;
        AppendUnescapedKey(data, nStart, nKeyEnd, &key);
        QString text;
        // The value is the rest of the logical line after '='; list is reused across lines but
        // read only when bList is true.
        const bool bList = CValueReader(data, nEquals + 1, nStart + nLen, pUtf8, &text, &list).Read();
        entries.append({group, key, bList ? ListToVariant(list) : TextToVariant(text)});
    }
    if (!pProblem->isEmpty())
        return false;
    // Stable, so within one group the lines keep their file order and a repeated key ends with its
    // last value.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SEntry &a, const SEntry &b) { return a.group < b.group; });
    for (const SEntry &entry : qAsConst(entries)) {
        // Keys that are empty or not normal are dropped: "=1" under "[a]" gives "a/", and a key
        // written \a gives "/a", so neither is kept.
        if (!entry.key.isEmpty() && NormalKey(entry.key) == entry.key)
            pMap->insert(entry.key, entry.value);
    }
    return true;
}

bool CIniText::Make(const QMap<QString, QVariant> &map, QByteArray *pData, QString *pError)
{
    // pData is cleared at once and filled only on success, so an error leaves it empty.
    pData->clear();
    // The groups in the order of their names, each with its keys in theirs
    // (a group is what stands before a key's first "/").
    QMap<QString, QMap<QString, QVariant>> keysOf;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Keys are normalised first and empty ones skipped; the part before the first '/' names
        // the group and the rest, further slashes included, is the key within it: "a/b/c" goes to
        // group "a" as "b/c", written b\c.
        const QString key = NormalKey(it.key());
        if (key.isEmpty())
            continue;
        const int nSlash = key.indexOf(QLatin1Char('/'));
        keysOf[nSlash < 0 ? QString() : key.left(nSlash)].insert(nSlash < 0 ? key : key.mid(nSlash + 1),
                                                                it.value());
    }
    const QStringList groups = keysOf.keys();
    QByteArray out;
    for (int g = 0; g < groups.size(); ++g) {
        QByteArray heading;
        AppendEscapedKey(groups.at(g), &heading);
        // The root group is written as [General], and a group named general in any case as
        // [%General], so Parse does not read it as the root group.
        if (heading.isEmpty())
            heading = "[General]";
        else if (heading.compare("general", Qt::CaseInsensitive) == 0)
            heading = "[%General]";
        else
            heading = '[' + heading + ']';
        if (g != 0)
            out += '\n';
        out += heading + '\n';
        const QMap<QString, QVariant> &keys = keysOf[groups.at(g)];
        for (auto entry = keys.cbegin(); entry != keys.cend(); ++entry) {
            AppendEscapedKey(entry.key(), &out);
            out += '=';
            const QVariant &value = entry.value();
            QString text;
            // A QStringList, or a QVariantList of any size but one, is written as items joined by
            // ", "; a one-item QVariantList goes to the else branch and is streamed whole, as one
            // item without a comma would read back as a plain value, not a list.
            if (value.userType() == QMetaType::QStringList
                || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
                const QVariantList items = value.toList();
                // An empty list is written as @Invalid(), which reads back as an invalid QVariant.
                if (items.isEmpty())
                    out += "@Invalid()";
                for (int i = 0; i < items.size(); ++i) {
                    if (!VariantToText(items.at(i), &text)) {
                        *pError = QStringLiteral("the value of %1 has a type that has no text (%2)")
                                      .arg(FullKey(groups.at(g), entry.key()), QString::fromLatin1(items.at(i).typeName()));
                        return false;
                    }
                    // The blank after each comma is skipped again by CValueReader when the line is
                    // read.
                    if (i != 0)
                        out += ", ";
                    AppendEscapedValue(text, &out);
                }
            } else {
                if (!VariantToText(value, &text)) {
                    *pError = QStringLiteral("the value of %1 has a type that has no text (%2)")
                                  .arg(FullKey(groups.at(g), entry.key()), QString::fromLatin1(value.typeName()));
                    return false;
                }
                AppendEscapedValue(text, &out);
            }
            out += '\n';
        }
    }
    *pData = out;
    return true;
}
