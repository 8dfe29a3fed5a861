#include "touchtestinfotable.h"

#include "deviceinfokey.h"
#include "wholefile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>
#include <QVector>
#include <QtDebug>

#include <algorithm>

namespace {

const QString kDefaultMarker = QStringLiteral("********");

} // namespace

CTouchTestInfoTable *CTouchTestInfoTable::GetInstance(const QString &strName)
{
    // Built once, on the first call, thread-safely; lives until the process ends.
    static CTouchTestInfoTable s_table(strName);
    return &s_table;
}

CTouchTestInfoTable::CTouchTestInfoTable(const QString &strName)
{
    const QString strPath = FindLatestFile(strName);
    if (strPath.isEmpty()) {
        qInfo().noquote() << "Parameter table: no file" << strName + "-Vxxxx.csv"
                          << "in" << QDir::currentPath() << "- every product keeps its own limits";
        return;
    }
    Load(strPath);
    if (IsRefused())
        return;
    qInfo().noquote() << "Parameter table:" << strPath << "-" << m_mapProduct.size() << "product rows,"
                      << m_mapCheckSum.size() << "checksum rows," << m_mapDefault.size() << "default keys";
}

CTouchTestInfoTable::Row CTouchTestInfoTable::GetInfo(const QString &strProduct, const QString &strCheckSum) const
{
    auto it = m_mapCheckSum.constFind(strCheckSum);
    if (it != m_mapCheckSum.constEnd())
        return it.value();
    it = m_mapProduct.constFind(strProduct);
    if (it != m_mapProduct.constEnd())
        return it.value();
    return m_mapDefault;
}

QString CTouchTestInfoTable::ProductKey(const QString &strProduct)
{
    static const QRegularExpression re(QStringLiteral("-[0-9]+P"));
    QString str = strProduct;
    str.remove(re);
    return str;
}

QString CTouchTestInfoTable::CheckSumKey(const QString &strCheckSum)
{
    const QStringList lst = strCheckSum.split(QLatin1Char('-'));
    if (lst.first() == lst.last())
        return lst.first();
    return strCheckSum;
}

QString CTouchTestInfoTable::FindLatestFile(const QString &strName)
{
    const QRegularExpression re(QLatin1Char('^') + QRegularExpression::escape(strName)
                                    + QStringLiteral("-V[0-9A-F]{4}\\.csv$"),
                                QRegularExpression::CaseInsensitiveOption);
    // Plain files only; hidden files are not listed without QDir::Hidden.
    const QFileInfoList lstInfo = QDir::current().entryInfoList(QDir::Files, QDir::NoSort);
    QStringList lstNames;
    for (const QFileInfo &fi : lstInfo) {
        if (re.match(fi.fileName()).hasMatch())
            lstNames << fi.fileName();
    }
    if (lstNames.isEmpty())
        return QString();
    // Plain code-unit order: with upper-case hex digits the last one is the
    // highest version.
    std::sort(lstNames.begin(), lstNames.end());
    return QDir::current().absoluteFilePath(lstNames.last());
}

void CTouchTestInfoTable::Load(const QString &strPath)
{
    if (strPath.isEmpty())
        return;
    QByteArray data;
    QString strError;
    if (ReadWholeFile(strPath, kMaxFileSize, &data, &strError) != EFileRead::Read) {
        Refuse(strError);
        return;
    }
    LoadData(data, strPath);
}

void CTouchTestInfoTable::LoadData(const QByteArray &data, const QString &strOrigin)
{
    if (data.size() > kMaxFileSize) {
        Refuse(QStringLiteral("%1 is %2 bytes, more than the %3 bytes such a file may have")
                   .arg(strOrigin)
                   .arg(data.size())
                   .arg(kMaxFileSize));
        return;
    }
    // The local 8-bit code page unless a byte-order mark names a Unicode form.
    QTextCodec *pCodec = QTextCodec::codecForUtfText(data, QTextCodec::codecForLocale());
    QString strText = pCodec->toUnicode(data);
    if (strText.startsWith(QChar(0xFEFF)))
        strText.remove(0, 1);
    // The rule stays (the station's own code page), but a table written in
    // another one (GBK on a UTF-8 station, say) must not silently match no
    // product: what the code page could not read is said.
    if (strText.contains(QChar(QChar::ReplacementCharacter)))
        qWarning().noquote() << "Parameter table:" << strOrigin << "holds text that the code page"
                             << QString::fromLatin1(pCodec->name()) << "cannot read (shown as \uFFFD);"
                             << "products or checksums written so will not match";

    const QVector<QStringRef> lstLines = strText.splitRef(QLatin1Char('\n'));
    qint64 nEntries = 0;
    int nLine = 0;
    for (QStringRef line : lstLines) {
        ++nLine;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Guard against a file that would build huge rows (see
        // kMaxRowEntries). Only lines with a comma build a row; each copies
        // the defaults. A table cut there would judge the frames of the rows
        // after the cut without them: it is refused whole.
        const int nCommas = line.count(QLatin1Char(','));
        if (nCommas > 0)
            nEntries += m_mapDefault.size() + nCommas;
        if (nEntries > kMaxRowEntries) {
            Refuse(QStringLiteral("%1 holds more than the %2 row entries such a table may have (line %3)")
                       .arg(strOrigin)
                       .arg(kMaxRowEntries)
                       .arg(nLine));
            return;
        }
        ParseLine(line.toString());
    }
}

void CTouchTestInfoTable::Refuse(const QString &strWhy)
{
    m_mapProduct.clear();
    m_mapCheckSum.clear();
    m_mapDefault.clear();
    m_strRefusal = strWhy;
    qCritical().noquote() << "Parameter table refused whole:" << strWhy
                          << "- no signal test is judged until it is mended and the station started again";
}

void CTouchTestInfoTable::ParseLine(const QString &strLine)
{
    const QStringList lstFields = strLine.split(QLatin1Char(','));
    if (lstFields.size() < 2)
        return;

    Row row = m_mapDefault;
    for (int i = 1; i < lstFields.size(); ++i) {
        const QStringList lstPair = lstFields.at(i).split(QLatin1Char(':'));
        if (lstPair.size() == 2)
            row.insert(lstPair.at(0), lstPair.at(1));
    }

    const QString &strFirst = lstFields.first();
    if (strFirst == kDefaultMarker) {
        m_mapDefault = row;
        return;
    }
    const QStringList lstSel = strFirst.split(QLatin1Char(':'));
    if (lstSel.size() != 2)
        return;
    if (lstSel.at(0) == DeviceInfoKey::kCheckSum)
        m_mapCheckSum.insert(lstSel.at(1), row);
    else if (lstSel.at(0) == DeviceInfoKey::kProduct)
        m_mapProduct.insert(lstSel.at(1), row);
}
