#include "core/utils/redact.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace vyl {

namespace {

QMap<QString, QString> &secrets()
{
    static QMap<QString, QString> s;
    return s;
}

struct Account {
    QString host; // the server's host name
    QString user;
    QString password;
};

QMap<QString, Account> &accounts()
{
    static QMap<QString, Account> a;
    return a;
}

QString hostOf(const QString &server)
{
    const QString trimmed = server.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("http://") + trimmed);
    return url.host();
}

// Masks the path segments of every address in text that equal a user name or
// password of a registered account, as typed or percent-encoded.
QString maskAccountSegments(const QString &text)
{
    QSet<QString> words;
    for (const Account &a : std::as_const(accounts()))
        for (const QString &w : {a.user, a.password})
            if (!w.isEmpty())
                words.insert(w);
    if (words.isEmpty())
        return text;
    static const QRegularExpression address(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/\s"'<>]*)(/[^\s"'<>?#]*))"));
    const QString mask = QString::fromLatin1(Redact::Mask);
    QString out;
    qsizetype last = 0;
    auto it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QStringList segments = m.captured(2).split(QLatin1Char('/'));
        for (QString &segment : segments)
            if (!segment.isEmpty()
                && (words.contains(segment) || words.contains(QUrl::fromPercentEncoding(segment.toUtf8()))))
                segment = mask;
        out += QStringView(text).mid(last, m.capturedStart(2) - last);
        out += segments.join(QLatin1Char('/'));
        last = m.capturedEnd(2);
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

void Redact::setAccount(const QString &slot, const QString &server, const QString &user, const QString &password)
{
    const Account a{hostOf(server), user.trimmed(), password};
    if (a.host.isEmpty() && a.user.isEmpty() && a.password.isEmpty())
        accounts().remove(slot);
    else
        accounts().insert(slot, a);
}

QString Redact::report(const QString &input)
{
    QString out = text(input);
    const QString mask = QString::fromLatin1(Mask);
    for (const Account &a : std::as_const(accounts())) {
        // Servers named with fewer characters, and user names shorter than
        // the secrets' minimum, would shred the text without protecting it.
        if (a.host.size() >= 3)
            out.replace(a.host, mask, Qt::CaseInsensitive);
        if (a.user.size() >= 3) {
            const QRegularExpression word(QStringLiteral("(?<![\\p{L}\\p{N}_])%1(?![\\p{L}\\p{N}_])")
                                              .arg(QRegularExpression::escape(a.user)),
                                          QRegularExpression::CaseInsensitiveOption);
            out.replace(word, mask);
        }
    }
    return out;
}

void Redact::setSecret(const QString &slot, const QString &value)
{
    if (value.size() < 3)
        secrets().remove(slot);
    else
        secrets().insert(slot, value);
}

void Redact::clearSecrets()
{
    secrets().clear();
    accounts().clear();
}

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

    out = maskAccountSegments(out);

    static const QRegularExpression bearer(QStringLiteral(R"((Bearer\s+)[^\s"',;]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, QStringLiteral("\\1***"));
    return out;
}

} // namespace vyl
