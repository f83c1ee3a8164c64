#include "core/utils/redact.h"

#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace vyl {

namespace {

struct Account {
    QString host;   // the server's host name
    QString origin; // its scheme, host and port (see originOf)
    QString user;
    QString password;
    QStringList pathLogin; // leading path segments that carry the login

    // The user name a report loses as a word.
    QString reportUser() const
    {
        return user.isEmpty() && pathLogin.size() >= 2 ? pathLogin.at(pathLogin.size() - 2) : user;
    }
};

// What is registered. Texts are cleaned on every thread (the toolkit's
// message handler runs on the thread that logs): readers take a copy under
// the lock, writers change it under the lock. Both live until the process
// ends, so messages of the last moments are cleaned too.
struct Registry {
    QMap<QString, QString> secrets;
    QMap<QString, Account> accounts;
};

QMutex &registryLock()
{
    static QMutex *m = new QMutex;
    return *m;
}

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

Registry snapshot()
{
    QMutexLocker locker(&registryLock());
    return registry();
}

QString hostOf(const QString &server)
{
    const QString trimmed = server.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("http://") + trimmed);
    return url.host();
}

// "scheme://host:port" in lower case with the scheme's port when none is
// given; empty without scheme or host.
QString originOf(const QString &address)
{
    const QUrl url(address.trimmed());
    if (url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
                            : url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80
                                                                                                      : -1;
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
           + QString::number(url.port(defaultPort));
}

bool sameSegment(const QString &segment, const QString &word)
{
    return segment == word || QUrl::fromPercentEncoding(segment.toUtf8()) == word;
}

// Marks the non-empty segments of one address path (split at "/") that
// equal login's segment at the same position.
void markPathLogin(const QStringList &segments, const QStringList &login, QList<bool> &masked)
{
    qsizetype position = 0;
    for (qsizetype i = 0; i < segments.size() && position < login.size(); ++i) {
        if (segments.at(i).isEmpty())
            continue;
        if (sameSegment(segments.at(i), login.at(position)))
            masked[i] = true;
        ++position;
    }
}

// Marks every run of two consecutive segments that equal the login's last
// two (its user name and password), wherever it stands in the path.
void markLoginRun(const QStringList &segments, const QStringList &login, QList<bool> &masked)
{
    const QString &user = login.at(login.size() - 2);
    const QString &password = login.constLast();
    for (qsizetype i = 0; i + 1 < segments.size(); ++i)
        if (!segments.at(i).isEmpty() && sameSegment(segments.at(i), user) && sameSegment(segments.at(i + 1), password))
            masked[i] = masked[i + 1] = true;
}

// Masks the path segments of every address in text that equal a user name or
// password of a registered account (as typed or percent-encoded), the
// segments it shares with a registered path login at the same positions,
// and, in an address of the path login's own origin, the login's user name
// and password wherever they stand as a run.
QString maskAccountSegments(const QString &text, const QMap<QString, Account> &accounts)
{
    QSet<QString> words;
    QList<const Account *> pathLogins;
    for (const Account &a : accounts) {
        for (const QString &w : {a.user, a.password})
            if (!w.isEmpty())
                words.insert(w);
        if (!a.pathLogin.isEmpty())
            pathLogins.append(&a);
    }
    if (words.isEmpty() && pathLogins.isEmpty())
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
        QList<bool> masked(segments.size(), false);
        QString origin; // of this address, worked out once it is needed
        for (const Account *a : std::as_const(pathLogins)) {
            markPathLogin(segments, a->pathLogin, masked);
            if (a->pathLogin.size() < 2 || a->origin.isEmpty())
                continue;
            if (origin.isEmpty())
                origin = originOf(m.captured(1));
            if (origin == a->origin)
                markLoginRun(segments, a->pathLogin, masked);
        }
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const QString &segment = segments.at(i);
            if (!segment.isEmpty()
                && (masked.at(i) || words.contains(segment)
                    || words.contains(QUrl::fromPercentEncoding(segment.toUtf8()))))
                segments[i] = mask;
        }
        out += QStringView(text).mid(last, m.capturedStart(2) - last);
        out += segments.join(QLatin1Char('/'));
        last = m.capturedEnd(2);
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

void Redact::setAccount(const QString &slot, const QString &server, const QString &user, const QString &password,
                        const QStringList &pathLogin)
{
    QStringList login = pathLogin;
    login.removeAll(QString());
    const Account a{hostOf(server), server.contains(QLatin1String("://")) ? originOf(server) : QString(),
                    user.trimmed(), password, login};
    QMutexLocker locker(&registryLock());
    if (a.host.isEmpty() && a.user.isEmpty() && a.password.isEmpty() && a.pathLogin.isEmpty())
        registry().accounts.remove(slot);
    else
        registry().accounts.insert(slot, a);
}

QString Redact::report(const QString &input)
{
    QString out = text(input);
    const QString mask = QString::fromLatin1(Mask);
    const QMap<QString, Account> accounts = snapshot().accounts;
    for (const Account &a : accounts) {
        // Servers named with fewer characters, and user names shorter than
        // the secrets' minimum, would shred the text without protecting it.
        if (a.host.size() >= 3)
            out.replace(a.host, mask, Qt::CaseInsensitive);
        const QString user = a.reportUser();
        if (user.size() >= 3) {
            const QRegularExpression word(QStringLiteral("(?<![\\p{L}\\p{N}_])%1(?![\\p{L}\\p{N}_])")
                                              .arg(QRegularExpression::escape(user)),
                                          QRegularExpression::CaseInsensitiveOption);
            out.replace(word, mask);
        }
    }
    return out;
}

void Redact::setSecret(const QString &slot, const QString &value)
{
    QMutexLocker locker(&registryLock());
    if (value.size() < 3)
        registry().secrets.remove(slot);
    else
        registry().secrets.insert(slot, value);
}

void Redact::clearSecrets()
{
    QMutexLocker locker(&registryLock());
    registry() = Registry{};
}

QString Redact::text(const QString &input)
{
    if (input.isEmpty())
        return input;
    QString out = input;
    const QString mask = QString::fromLatin1(Mask);
    const Registry registered = snapshot();

    // Registered secrets first, longest first, plain and percent-encoded.
    QList<QString> values = registered.secrets.values();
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

    out = maskAccountSegments(out, registered.accounts);

    static const QRegularExpression bearer(QStringLiteral(R"((Bearer\s+)[^\s"',;]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, QStringLiteral("\\1***"));
    return out;
}

} // namespace vyl
