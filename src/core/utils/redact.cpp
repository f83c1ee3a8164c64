#include "core/utils/redact.h"

#include <QMap>
#include <QRegularExpression>
#include <QUrl>

namespace vyl {

namespace {

QMap<QString, QString> &secrets()
{
    static QMap<QString, QString> s;
    return s;
}

} // namespace

void Redact::setSecret(const QString &slot, const QString &value)
{
    if (value.size() < 3)
        secrets().remove(slot);
    else
        secrets().insert(slot, value);
}

void Redact::clearSecrets() { secrets().clear(); }

QString Redact::text(const QString &input)
{
    if (input.isEmpty())
        return input;
    QString out = input;
    const QString mask = QString::fromLatin1(Mask);

    // Registered secrets first, longest first, plain and percent-encoded.
    QList<QString> values = secrets().values();
    std::sort(values.begin(), values.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &v : values) {
        out.replace(v, mask);
        const QString enc = QString::fromLatin1(QUrl::toPercentEncoding(v));
        if (enc != v)
            out.replace(enc, mask, Qt::CaseInsensitive);
    }

    static const QRegularExpression userInfo(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/\s@?#]+@)"));
    out.replace(userInfo, QStringLiteral("\\1***@"));

    static const QRegularExpression streamPath(
        QStringLiteral(R"((/(?:live|movie|series|timeshift)/)[^/\s?#]+/[^/\s?#]+(?=/))"));
    out.replace(streamPath, QStringLiteral("\\1***/***"));

    static const QRegularExpression query(
        QStringLiteral(R"(([?&;\s"']|^)(username|password|api_key|token|key)=[^&\s#"']*)"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(query, QStringLiteral("\\1\\2=***"));

    static const QRegularExpression bearer(QStringLiteral(R"((Bearer\s+)[^\s"',;]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, QStringLiteral("\\1***"));
    return out;
}

} // namespace vyl
