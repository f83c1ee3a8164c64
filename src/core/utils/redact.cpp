#include "core/utils/redact.h"

#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace vyl {

namespace {

struct Account {
    QString host; // the server's host name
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

bool sameSegment(QStringView segment, const QString &word)
{
    return segment == word
           || (segment.contains(QLatin1Char('%')) && QUrl::fromPercentEncoding(segment.toUtf8()) == word);
}

bool inSet(QStringView token, const QSet<QString> &words)
{
    if (token.isEmpty() || words.isEmpty())
        return false;
    if (words.contains(token.toString()))
        return true;
    return token.contains(QLatin1Char('%')) && words.contains(QUrl::fromPercentEncoding(token.toUtf8()));
}

// Marks the non-empty segments of one address path (split at "/") that
// equal login's segment at the same position.
void markPathLogin(const QList<QStringView> &segments, const QStringList &login, QList<bool> &masked)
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
void markLoginRun(const QList<QStringView> &segments, const QStringList &login, QList<bool> &masked)
{
    const QString &user = login.at(login.size() - 2);
    const QString &password = login.constLast();
    for (qsizetype i = 0; i + 1 < segments.size(); ++i)
        if (!segments.at(i).isEmpty() && sameSegment(segments.at(i), user) && sameSegment(segments.at(i + 1), password))
            masked[i] = masked[i + 1] = true;
}

// Appends part to out, or the mask when it is one of the passwords; parts
// are split further at "/" and ":" ("u=<user>/<password>", "<user>:<password>").
void appendValue(QString &out, QStringView value, const QSet<QString> &passwords)
{
    if (inSet(value, passwords)) {
        out += QLatin1String(Redact::Mask);
        return;
    }
    qsizetype from = 0;
    for (qsizetype i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value.at(i) != QLatin1Char('/') && value.at(i) != QLatin1Char(':'))
            continue;
        const QStringView part = value.mid(from, i - from);
        if (inSet(part, passwords))
            out += QLatin1String(Redact::Mask);
        else
            out += part;
        if (i < value.size())
            out += value.at(i);
        from = i + 1;
    }
}

// A query or fragment (without its "?" or "#") with every value, and every
// item without "=", that is a password masked.
void appendValues(QString &out, QStringView component, const QSet<QString> &passwords)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i <= component.size(); ++i) {
        if (i < component.size() && component.at(i) != QLatin1Char('&') && component.at(i) != QLatin1Char(';'))
            continue;
        const QStringView item = component.mid(from, i - from);
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals >= 0)
            out += item.left(equals + 1);
        appendValue(out, item.mid(equals + 1), passwords);
        if (i < component.size())
            out += component.at(i);
        from = i + 1;
    }
}

// Masks in every address of text: the path segments that equal a user name
// or password of a registered account (as typed or percent-encoded), the
// segments it shares with a registered path login at the same positions,
// and, in an address of the path login's own host (whatever its scheme and
// port), the login's user name and password wherever they stand as a run;
// and every password of an account wherever it stands whole: as a path
// segment, a query value or a fragment, or a part of such a value.
QString maskAccountSegments(const QString &text, const QMap<QString, Account> &accounts)
{
    QSet<QString> words;
    QSet<QString> passwords;
    QList<const Account *> pathLogins;
    for (const Account &a : accounts) {
        for (const QString &w : {a.user, a.password})
            if (!w.isEmpty())
                words.insert(w);
        if (!a.password.isEmpty())
            passwords.insert(a.password);
        if (!a.pathLogin.isEmpty())
            pathLogins.append(&a);
        if (a.pathLogin.size() >= 2) {
            words.insert(a.pathLogin.constLast());
            passwords.insert(a.pathLogin.constLast());
        }
    }
    if (words.isEmpty() && pathLogins.isEmpty())
        return text;
    static const QRegularExpression address(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/?#\s"'<>]*)([/?#][^\s"'<>]*))"));
    const QString mask = QString::fromLatin1(Redact::Mask);
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QStringView rest = m.capturedView(2);
        qsizetype pathEnd = rest.size();
        for (QChar c : {QLatin1Char('?'), QLatin1Char('#')})
            if (const qsizetype at = rest.indexOf(c); at >= 0)
                pathEnd = std::min(pathEnd, at);
        const QList<QStringView> segments = rest.left(pathEnd).split(QLatin1Char('/'));
        QList<bool> masked(segments.size(), false);
        QString host; // of this address, worked out once it is needed
        bool hostKnown = false;
        for (const Account *a : std::as_const(pathLogins)) {
            markPathLogin(segments, a->pathLogin, masked);
            if (a->pathLogin.size() < 2 || a->host.isEmpty())
                continue;
            if (!hostKnown) {
                host = hostOf(m.captured(1)).toLower();
                hostKnown = true;
            }
            if (host == a->host)
                markLoginRun(segments, a->pathLogin, masked);
        }
        out += QStringView(text).mid(last, m.capturedStart(2) - last);
        for (qsizetype i = 0; i < segments.size(); ++i) {
            if (i > 0)
                out += QLatin1Char('/');
            const QStringView segment = segments.at(i);
            out += !segment.isEmpty() && (masked.at(i) || inSet(segment, words)) ? QStringView(mask) : segment;
        }
        // The query, then the fragment.
        QStringView tail = rest.mid(pathEnd);
        while (!tail.isEmpty()) {
            out += tail.front();
            const bool isQuery = tail.front() == QLatin1Char('?');
            qsizetype end = isQuery ? tail.indexOf(QLatin1Char('#')) : -1;
            if (end < 0)
                end = tail.size();
            appendValues(out, tail.mid(1, end - 1), passwords);
            tail = tail.mid(end);
        }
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
    const Account a{hostOf(server).toLower(), user.trimmed(), password, login};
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
