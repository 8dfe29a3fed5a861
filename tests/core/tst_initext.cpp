// INI text read and made in memory, checked against the settings library on
// the same files: what QSettings reads from a text (its keys, their values,
// its verdict once every group is parsed) is what CIniText::Parse reads, and
// what QSettings writes for a map is, byte for byte, what CIniText::Make
// makes. The few places where the two are meant to differ are rows of their
// own.

#include "initext.h"

#include "testenvironment.h"

#include <QBitArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLine>
#include <QPoint>
#include <QRandomGenerator>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Each file under a name never used before: QSettings keeps the parse of a
// path it has seen.
class CLibraryFiles
{
public:
    QString NewPath()
    {
        return m_dir.filePath(QStringLiteral("f%1.ini").arg(++m_nFiles));
    }

    // What the library reads from data: its keys that a reader can name,
    // with their values, and whether it calls the text sound.
    bool Read(const QByteArray &data, QMap<QString, QVariant> *pMap)
    {
        const QString path = NewPath();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        QSettings reader(path, QSettings::IniFormat);
        const QStringList keys = reader.allKeys();
        pMap->clear();
        for (const QString &key : keys) {
            if (!key.isEmpty() && key.split('/', Qt::SkipEmptyParts).join('/') == key)
                pMap->insert(key, reader.value(key));
        }
        return reader.status() == QSettings::NoError;
    }

    // What the library writes for the map, set key by key in map order.
    QByteArray Write(const QMap<QString, QVariant> &map)
    {
        const QString path = NewPath();
        {
            QSettings writer(path, QSettings::IniFormat);
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                writer.setValue(it.key(), it.value());
        }
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    int m_nFiles = 0;
};

// Values compared as the library hands them: type and value alike.
QString Show(const QMap<QString, QVariant> &map)
{
    QStringList items;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QString text;
        QDebug(&text) << it.value();
        items << it.key() + " = " + text;
    }
    return items.join('\n');
}

bool SameMaps(const QMap<QString, QVariant> &a, const QMap<QString, QVariant> &b)
{
    if (a.keys() != b.keys())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const QVariant &other = b.value(it.key());
        if (it.value().userType() != other.userType() || it.value() != other)
            return false;
    }
    return true;
}

} // namespace

class TestIniText : public QObject
{
    Q_OBJECT

private slots:
    void readsAsTheLibrary_data();
    void readsAsTheLibrary();
    void readsRandomTextAsTheLibrary();
    void makesAsTheLibrary_data();
    void makesAsTheLibrary();
    void departuresFromTheLibrary();
    void variantThatWouldFillMemoryIsNoValue();
    void damageIsNamedByLine();

private:
    CLibraryFiles m_files;
};

void TestIniText::readsAsTheLibrary_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("keys of no group") << QByteArray("a=1\nb=two\n");
    QTest::newRow("groups") << QByteArray("[General]\na=1\n[g]\nb=2\n[h]\nc=3\n");
    QTest::newRow("a group named general") << QByteArray("[%General]\na=1\n[general]\nb=2\n");
    QTest::newRow("repeated group and key") << QByteArray("[g]\na=1\n[h]\nb=2\n[g]\na=3\nc=4\n");
    QTest::newRow("same key from two groups") << QByteArray("[a]\nb=1\n[General]\na\\b=2\n");
    QTest::newRow("escapes") << QByteArray("a=x\\ny\\tz\\\\w\\\"q\\a\\b\\f\\v\\r\\?\\'\n"
                                          "b=\\x41\\x4e2d\\101\\0\\08\\q\n");
    QTest::newRow("quotes") << QByteArray("a=\"x;y,z=w\"\nb=\"  padded  \"\nc=half\"quoted\" rest\n");
    QTest::newRow("lists") << QByteArray("a=1, 2, 3\nb=\"x, y\", z\nc=,\nd=one,\n");
    QTest::newRow("comments and blanks") << QByteArray("; a comment\n\n  a = 1 ; trailing\n\t\nb=2;x\n");
    QTest::newRow("CR-LF and CR lines") << QByteArray("[g]\r\na=1\r\nb=2\rc=3\r\n");
    QTest::newRow("a line run on") << QByteArray("a=first\\\n second\nb=\"open\nquote\"\n");
    QTest::newRow("key escapes") << QByteArray("a%20b=1\nc%U4E2Dd=2\ne\\f=3\n%zz=4\n%=5\nx%4=6\n%U12=7\n");
    QTest::newRow("group escapes") << QByteArray("[a%20b]\nk=1\n[x\\y]\nk=2\n");
    QTest::newRow("keys with empty levels") << QByteArray("a\\\\b=1\n\\c=2\nd=3\n=4\n[ ]\ne=5\n");
    QTest::newRow("bytes above ASCII") << QByteArray("a=caf\xe9\nb\xe9=\xff\xfe\n");
    QTest::newRow("blanks around values") << QByteArray("a =  spaced  \nb=\t\ttabbed\t\n");
    QTest::newRow("@ forms") << QByteArray("a=@ByteArray(raw\\0bytes)\nb=@String(x\\0y)\nc=@Rect(1 2 3 4)\n"
                                          "d=@Size(5 6)\ne=@Point(7 8)\nf=@Invalid()\ng=@@at\nh=@Rect(1 2)\n"
                                          "i=@Other(1)\nj=@Size(1)2)\n");
    QTest::newRow("lists of @ forms") << QByteArray("a=@Invalid()\nb=@@x, y\nc=@Point(1 2), @Size(3 4)\n");
    QTest::newRow("group without ]") << QByteArray("[g\na=1\n");
    QTest::newRow("a stray line") << QByteArray("a=1\nno equals sign\nb=2\n");
    QTest::newRow("a stray line in a group") << QByteArray("[g]\na=1\n[h]\njunk\n");
    QTest::newRow("text after ]") << QByteArray("[g] ignored\na=1\n");
}

void TestIniText::readsAsTheLibrary()
{
    QFETCH(QByteArray, text);
    QMap<QString, QVariant> library;
    const bool bLibrarySound = m_files.Read(text, &library);
    QMap<QString, QVariant> map;
    QString problem;
    const bool bSound = CIniText::Parse(text, &map, &problem);
    QCOMPARE(bSound, bLibrarySound);
    QCOMPARE(problem.isEmpty(), bSound);
    if (!bSound) {
        QVERIFY(map.isEmpty());
        return;
    }
    QVERIFY2(SameMaps(map, library), qPrintable("read:\n" + Show(map) + "\nthe library:\n" + Show(library)));
}

// Text of the characters that steer the reading, at random: the same keys,
// values and verdict as the library, case after case.
void TestIniText::readsRandomTextAsTheLibrary()
{
    static const char kAlphabet[] = "ab=,;\"\\ \t\n\r[]%xU04Af@()/";
    QRandomGenerator generator(52);
    for (int n = 0; n < 1500; ++n) {
        QByteArray text;
        const int nLength = generator.bounded(60);
        for (int i = 0; i < nLength; ++i)
            text += kAlphabet[generator.bounded(int(sizeof(kAlphabet) - 1))];
        QMap<QString, QVariant> library;
        const bool bLibrarySound = m_files.Read(text, &library);
        QMap<QString, QVariant> map;
        QString problem;
        const bool bSound = CIniText::Parse(text, &map, &problem);
        const QString shown = QString::fromLatin1(text.toPercentEncoding());
        QVERIFY2(bSound == bLibrarySound, qPrintable(shown));
        if (bSound)
            QVERIFY2(SameMaps(map, library), qPrintable(shown + "\nread:\n" + Show(map) + "\nthe library:\n"
                                                        + Show(library)));
    }
}

void TestIniText::makesAsTheLibrary_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::newRow("empty") << QVariantMap();
    QTest::newRow("plain values") << QVariantMap{{"DefaultInterface", 1},
                                                 {"FirmwareCheckEnable", true},
                                                 {"BaudRate", "115200"},
                                                 {"Ratio", 0.25},
                                                 {"Big", qlonglong(1) << 40},
                                                 {"Unsigned", 4000000000u}};
    QTest::newRow("groups in key order") << QVariantMap{{"b/x", 1}, {"a b/y", 2}, {"a/z", 3}, {"top", 4},
                                                        {"General/k", 5}, {"general/k", 6}, {"a/deep/key", 7}};
    QTest::newRow("texts to escape") << QVariantMap{{"a", "x;y"}, {"b", " padded "}, {"c", "line\nbreak\ttab"},
                                                    {"d", QString::fromLatin1("nul\0" "9f", 6)}, {"e", "quote\"back\\"},
                                                    {"f", QString::fromUtf8("caf\xc3\xa9 \xe4\xb8\xad")},
                                                    {"g", "@at"}, {"h", "\x01\x1f\x7f" "a"}, {"i", ""}};
    QTest::newRow("keys to escape") << QVariantMap{{"a b", 1}, {QString::fromUtf8("\xe4\xb8\xad"), 2},
                                                   {"0x2fe9-0x0001", "0x2fe9-0x0001"}, {"x=y", 3}, {"p%q", 4}};
    QTest::newRow("lists") << QVariantMap{{"a", QStringList{"x", "y, z", " w"}}, {"b", QStringList{}},
                                          {"c", QStringList{"one"}}, {"d", QVariantList{1, "two", 3.5}},
                                          {"e", QVariantList{7}}, {"f", QStringList{"@x", "y"}}};
    QTest::newRow("@ forms") << QVariantMap{{"a", QByteArray("raw\0bytes\xff", 10)}, {"b", QVariant()},
                                            {"c", QRect(1, 2, 3, 4)}, {"d", QSize(5, 6)}, {"e", QPoint(7, 8)}};
    QTest::newRow("streamed types") << QVariantMap{{"a", QDate(2024, 2, 29)},
                                                   {"b", QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 16),
                                                                   Qt::UTC)},
                                                   {"c", QVariantMap{{"k", 1}, {"l", QStringList{"m"}}}},
                                                   {"d", QRectF(0.5, 1, 2, 3)},
                                                   {"e", QUrl("ftp://host/x")},
                                                   {"f", QLineF(1, 2, 3, 4)},
                                                   {"g", QChar(0x4E2D)},
                                                   {"h", QTime(1, 2, 3)}};
}

void TestIniText::makesAsTheLibrary()
{
    QFETCH(QVariantMap, map);
    QByteArray data("stale");
    QString error;
    QVERIFY2(CIniText::Make(map, &data, &error), qPrintable(error));
    const QByteArray library = m_files.Write(map);
    QVERIFY2(data == library, qPrintable("made:\n" + QString::fromLatin1(data) + "\nthe library:\n"
                                         + QString::fromLatin1(library)));
    // And read back as the library reads it.
    QMap<QString, QVariant> read;
    QString problem;
    QVERIFY2(CIniText::Parse(data, &read, &problem), qPrintable(problem));
    QMap<QString, QVariant> libraryRead;
    QVERIFY(m_files.Read(data, &libraryRead));
    QVERIFY2(SameMaps(read, libraryRead), qPrintable("read:\n" + Show(read) + "\nthe library:\n" + Show(libraryRead)));
}

// Text the library never writes, where this reader does not follow it.
void TestIniText::departuresFromTheLibrary()
{
    QMap<QString, QVariant> map;
    QMap<QString, QVariant> library;
    QString problem;
    // A UTF-8 byte-order mark is no part of the first key.
    const QByteArray marked = "\xEF\xBB\xBF" "a=caf\xc3\xa9\n";
    QVERIFY(CIniText::Parse(marked, &map, &problem));
    QCOMPARE(map, (QMap<QString, QVariant>{{"a", QString::fromUtf8("caf\xc3\xa9")}}));
    QVERIFY(m_files.Read(marked, &library));
    QCOMPARE(library.keys(), QStringList{QString::fromLatin1("\xEF\xBB\xBF" "a")});
    // Nor does it make a file that begins with a group damaged.
    const QByteArray markedGroup = "\xEF\xBB\xBF[FtpServer]\nUrl=host\n";
    QVERIFY(CIniText::Parse(markedGroup, &map, &problem));
    QCOMPARE(map, (QMap<QString, QVariant>{{"FtpServer/Url", "host"}}));
    QVERIFY(!m_files.Read(markedGroup, &library));
    // A streamed value of a type outside the checked ones is no value; the
    // library decodes it.
    const QByteArray bits = m_files.Write({{"a", QBitArray(3, true)}, {"b", 2}});
    QVERIFY(bits.contains("@Variant("));
    QVERIFY(CIniText::Parse(bits, &map, &problem));
    QCOMPARE(map.size(), 2);
    QVERIFY(!map.value("a").isValid());
    QVERIFY(m_files.Read(bits, &library));
    QCOMPARE(library.value("a"), QVariant(QBitArray(3, true)));
}

// A streamed list that announces more items than its bytes can hold would
// have the library reserve gigabytes: it reads as no value, at once.
void TestIniText::variantThatWouldFillMemoryIsNoValue()
{
    for (const QByteArray &typeId : {QByteArray("\\0\\0\\0\\t"), QByteArray("\\0\\0\\0\\xb"),
                                     QByteArray("\\0\\0\\0\\b")}) {
        const QByteArray text = "a=@Variant(" + typeId + "\\x7f\\xff\\xff\\xff)\nb=2\n";
        QMap<QString, QVariant> map;
        QString problem;
        QVERIFY(CIniText::Parse(text, &map, &problem));
        QCOMPARE(map.size(), 2);
        QVERIFY(!map.value("a").isValid());
        QCOMPARE(map.value("b"), QVariant("2"));
    }
    // Nested lists past any real depth: no value either.
    QByteArray nested;
    for (int i = 0; i < 200; ++i)
        nested += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    QMap<QString, QVariant> map;
    QString problem;
    QVERIFY(CIniText::Parse("a=@Variant(" + nested + "\\0\\0\\0\\x2\\0\\0\\0\\x5)\n", &map, &problem));
    QVERIFY(!map.value("a").isValid());
    // A sound list of the same form is read.
    QVERIFY(CIniText::Parse("a=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\0\\0\\x5)\n", &map, &problem));
    QCOMPARE(map.value("a"), QVariant(QVariantList{5}));
}

void TestIniText::damageIsNamedByLine()
{
    QMap<QString, QVariant> map{{"stale", 1}};
    QString problem;
    QVERIFY(!CIniText::Parse("[g]\na=1\r\n\r\nb=\"two\nlines\"\njunk here\n", &map, &problem));
    QCOMPARE(problem, QStringLiteral("line 6 is neither a group, a key=value line nor a comment"));
    QVERIFY(map.isEmpty());
    QVERIFY(!CIniText::Parse("a=1\n\n[FtpServer\nUrl=x\n", &map, &problem));
    QCOMPARE(problem, QStringLiteral("line 3 opens a group without its \"]\""));
}

STATION_TEST_MAIN_CORE(TestIniText)
#include "tst_initext.moc"
