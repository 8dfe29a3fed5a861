/*
 * Turns a commit witness into one text field and back, checking each value on the way in, and
 * compares the servers of two witnesses. ToField writes seven key=value pairs after the "pg:"
 * prefix in a fixed order. FromField splits on ';' and fails on a pair without '=', a repeated or
 * unknown key, or a value out of range, and it needs all seven keys. Numbers are read from the
 * raw, still-encoded text through ReadNumber, so only plain digits pass.
 */
#include "commitwitness.h"

#include <QList>
#include <QSet>
#include <QUrl>

#include <limits>

namespace {

const char *const kPrefix = "pg:";

// A decimal without sign, blanks or leading '+', from nMin to nMax.
bool ReadNumber(const QByteArray &text, qint64 nMin, qint64 nMax, qint64 *pValue)
{
    // Nineteen digits hold any qint64 value, so a longer text cannot fit; a 19-digit text above
    // the maximum, such as 9223372036854775808, is caught by toLongLong's bOk.
    if (text.isEmpty() || text.size() > 19)
        return false;
    for (const char c : text) {
        // Checked by hand because toLongLong would accept a sign or surrounding blanks.
        if (c < '0' || c > '9')
            return false;
    }
    bool bOk = false;
    const qint64 nValue = text.toLongLong(&bOk);
    if (!bOk || nValue < nMin || nValue > nMax)
        return false;
    *pValue = nValue;
    return true;
}

} // namespace

bool CCommitWitness::SameServer(const CCommitWitness &other) const
{
    if (strDatabase != other.strDatabase)
        return false;
    // The cluster id decides only when both sides read it; if either id is empty, host and port
    // decide. The database must match in both cases.
    if (!strSystemId.isEmpty() && !other.strSystemId.isEmpty())
        return strSystemId == other.strSystemId;
    return strHost == other.strHost && nPort == other.nPort;
}

QString CCommitWitness::ServerText() const
{
    return QStringLiteral("cluster %1, %2:%3/%4")
        .arg(strSystemId.isEmpty() ? QStringLiteral("unnamed") : strSystemId, strHost)
        .arg(nPort)
        .arg(strDatabase);
}

bool CCommitWitness::IsField(const QByteArray &field)
{
    return field.startsWith(kPrefix);
}

QByteArray CCommitWitness::ToField() const
{
    const QList<QPair<const char *, QByteArray>> pairs{
        {"sysid", strSystemId.toUtf8()},          {"host", strHost.toUtf8()},
        {"port", QByteArray::number(nPort)},      {"db", strDatabase.toUtf8()},
        {"txid", QByteArray::number(nTxid)},      {"pid", QByteArray::number(nPid)},
        {"start", QByteArray::number(nSessionStartUs)}};
    QByteArray field(kPrefix);
    for (int i = 0; i < pairs.size(); ++i) {
        if (i > 0)
            field += ';';
        field += pairs.at(i).first;
        field += '=';
        field += QUrl::toPercentEncoding(QString::fromUtf8(pairs.at(i).second));
    }
    return field;
}

bool CCommitWitness::FromField(const QByteArray &field, CCommitWitness *pWitness, QString *pWhy)
{
    auto fail = [pWhy](const QString &strWhy) {
        *pWhy = strWhy;
        return false;
    };
    if (field.size() > kMaxFieldBytes)
        return fail(QStringLiteral("its transaction field is longer than %1 bytes").arg(kMaxFieldBytes));
    if (!IsField(field))
        return fail(QStringLiteral("its transaction field does not begin with \"%1\"").arg(QLatin1String(kPrefix)));
    CCommitWitness witness;
    QSet<QByteArray> seen;
    // An empty text after the prefix gives one empty pair, which fails below as a key without a
    // value.
    const QList<QByteArray> pairs = field.mid(int(qstrlen(kPrefix))).split(';');
    for (const QByteArray &pair : pairs) {
        const int nEq = pair.indexOf('=');
        const QByteArray key = nEq < 0 ? pair : pair.left(nEq);
        // The key is checked before its value, so a second "port" fails even when both values are
        // valid.
        if (nEq < 0 || seen.contains(key))
            return fail(QStringLiteral("its transaction field holds \"%1\" twice or without a value")
                            .arg(QString::fromLatin1(key.left(20))));
        seen.insert(key);
        const QByteArray raw = pair.mid(nEq + 1);
        const QString strValue = QUrl::fromPercentEncoding(raw);
        qint64 nValue = 0;
        bool bOk = true;
        if (key == "sysid") {
            // A 64-bit number the server shows as a signed bigint.
            const QByteArray digits = raw.startsWith('-') ? raw.mid(1) : raw;
            // An empty sysid is accepted, as written for a role that could not read the cluster
            // id; otherwise it is an optional leading '-' followed by digits.
            bOk = raw.isEmpty() || ReadNumber(digits, 0, std::numeric_limits<qint64>::max(), &nValue);
            witness.strSystemId = strValue;
        } else if (key == "host") {
            bOk = strValue.size() <= 255 && !strValue.contains(QLatin1Char('\n'));
            witness.strHost = strValue;
        } else if (key == "port") {
            bOk = ReadNumber(raw, 1, 65535, &nValue);
            witness.nPort = int(nValue);
        } else if (key == "db") {
            bOk = !strValue.isEmpty() && strValue.toUtf8().size() <= 63;
            witness.strDatabase = strValue;
        } else if (key == "txid") {
            bOk = ReadNumber(raw, 1, std::numeric_limits<qint64>::max(), &witness.nTxid);
        } else if (key == "pid") {
            bOk = ReadNumber(raw, 1, std::numeric_limits<qint32>::max(), &witness.nPid);
        } else if (key == "start") {
            bOk = ReadNumber(raw, 1, std::numeric_limits<qint64>::max(), &witness.nSessionStartUs);
        } else {
            return fail(QStringLiteral("its transaction field holds an unknown key \"%1\"")
                            .arg(QString::fromLatin1(key.left(20))));
        }
        if (!bOk)
            return fail(QStringLiteral("its transaction field's \"%1\" is out of range").arg(QString::fromLatin1(key)));
    }
    // Each pair that reaches here is a distinct known key, so seven seen means every key was
    // present; *pWitness stays untouched on any failure.
    if (seen.size() != 7)
        return fail(QStringLiteral("its transaction field lacks a key"));
    *pWitness = witness;
    return true;
}
