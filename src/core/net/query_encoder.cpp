/*
 * Percent-encodes names and values, joins them into a query text and appends that to an address,
 * keeping the query it already has.
 */
#include "core/net/query_encoder.h"

#include <QUrl>

namespace vyl::query {

QString encodePart(const QString &value, Blank blank)
{
    QByteArray bytes = QUrl::toPercentEncoding(value);
    // A real plus is already "%2B" here, so the plus signs added stand only for blanks: "a+b c"
    // becomes "a%2Bb+c".
    if (blank == Blank::Plus)
        bytes.replace("%20", "+");
    return QString::fromLatin1(bytes);
}

QString encode(const QList<QPair<QString, QString>> &items)
{
    QString out;
    for (const auto &[name, value] : items) {
        if (!out.isEmpty())
            out += QLatin1Char('&');
        out += encodePart(name) + QLatin1Char('=') + encodePart(value);
    }
    return out;
}

QString encode(const QUrlQuery &query) { return encode(query.queryItems(QUrl::FullyDecoded)); }

void appendTo(QUrl &url, const QUrlQuery &items)
{
    if (items.isEmpty())
        return;
    QString text = url.query(QUrl::FullyEncoded);
    if (!text.isEmpty())
        text += QLatin1Char('&');
    url.setQuery(text + encode(items), QUrl::StrictMode);
}

} // namespace vyl::query
