#include "core/utils/redact.h"

#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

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

// Passwords shorter than this are found only where they stand whole (a
// segment, a value, a part of a value): inside longer text they would be
// found in every file name and number ("ts", "hd", "12").
constexpr qsizetype MinInsidePassword = 3;

// What an address is searched for.
struct Logins {
    QSet<QString> words;     // user names and passwords: whole path segments
    QSet<QString> passwords; // whole values and parts of values
    QStringList inside;      // passwords found inside longer text, as typed and percent-encoded
};

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Whether the text before position at ends in a separator: anything but a
// letter or digit, a percent escape ("%2F"), or nothing.
bool separatedBefore(QStringView text, qsizetype at)
{
    if (at == 0 || !text.at(at - 1).isLetterOrNumber())
        return true;
    return at >= 3 && text.at(at - 3) == QLatin1Char('%') && isHexDigit(text.at(at - 2)) && isHexDigit(text.at(at - 1));
}

bool separatedAfter(QStringView text, qsizetype at)
{
    return at >= text.size() || !text.at(at).isLetterOrNumber();
}

// Appends part to out with every place where a password stands between
// separators masked ("x_<password>.ts", "<user>,<password>").
void appendMaskedInside(QString &out, QStringView part, const QStringList &inside)
{
    QList<std::pair<qsizetype, qsizetype>> found; // [from, to)
    for (const QString &form : inside) {
        for (qsizetype at = part.indexOf(form, 0, Qt::CaseInsensitive); at >= 0;
             at = part.indexOf(form, at + 1, Qt::CaseInsensitive)) {
            // Letters compare exactly; only the hex digits of escapes may
            // differ in case.
            const QStringView hit = part.mid(at, form.size());
            if (hit != form && QUrl::fromPercentEncoding(hit.toUtf8()) != QUrl::fromPercentEncoding(form.toUtf8()))
                continue;
            if (separatedBefore(part, at) && separatedAfter(part, at + form.size()))
                found.append({at, at + form.size()});
        }
    }
    if (found.isEmpty()) {
        out += part;
        return;
    }
    std::sort(found.begin(), found.end());
    qsizetype from = 0;
    for (const auto &[start, end] : std::as_const(found)) {
        if (end <= from)
            continue;
        if (start >= from) {
            out += part.mid(from, start - from);
            out += QLatin1String(Redact::Mask);
        }
        from = end;
    }
    out += part.mid(from);
}

// Appends value to out, or the mask when it is one of the passwords; values
// are split further at "/", ":" and "," ("u=<user>/<password>",
// "<user>:<password>", "x=<user>,<password>"), and a password is found
// inside a longer part too.
void appendValue(QString &out, QStringView value, const Logins &logins)
{
    if (inSet(value, logins.passwords)) {
        out += QLatin1String(Redact::Mask);
        return;
    }
    qsizetype from = 0;
    for (qsizetype i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value.at(i) != QLatin1Char('/') && value.at(i) != QLatin1Char(':')
            && value.at(i) != QLatin1Char(','))
            continue;
        const QStringView part = value.mid(from, i - from);
        if (inSet(part, logins.passwords))
            out += QLatin1String(Redact::Mask);
        else
            appendMaskedInside(out, part, logins.inside);
        if (i < value.size())
            out += value.at(i);
        from = i + 1;
    }
}

// Appends one path segment that is not masked as a whole: its own part
// with a password inside it masked, and of its parameters
// (";<name>=<value>") every value that is or holds a password.
void appendSegment(QString &out, QStringView segment, const Logins &logins)
{
    const qsizetype params = segment.indexOf(QLatin1Char(';'));
    const QStringView own = params < 0 ? segment : segment.left(params);
    if (params >= 0 && inSet(own, logins.words))
        out += QLatin1String(Redact::Mask);
    else
        appendMaskedInside(out, own, logins.inside);
    if (params < 0)
        return;
    const QList<QStringView> items = segment.mid(params + 1).split(QLatin1Char(';'));
    for (const QStringView item : items) {
        out += QLatin1Char(';');
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals >= 0)
            out += item.left(equals + 1);
        appendValue(out, item.mid(equals + 1), logins);
    }
}

// A query or fragment (without its "?" or "#") with every value, and every
// item without "=", that is a password masked.
void appendValues(QString &out, QStringView component, const Logins &logins)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i <= component.size(); ++i) {
        if (i < component.size() && component.at(i) != QLatin1Char('&') && component.at(i) != QLatin1Char(';'))
            continue;
        const QStringView item = component.mid(from, i - from);
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals >= 0)
            out += item.left(equals + 1);
        appendValue(out, item.mid(equals + 1), logins);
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
// segment, a segment's parameter, a query value or a fragment, or a part of
// such a value; and, when it is not shorter than MinInsidePassword, between
// separators inside any of these ("/hls/x_<password>.ts").
QString maskAccountSegments(const QString &text, const QMap<QString, Account> &accounts)
{
    Logins logins;
    QList<const Account *> pathLogins;
    auto addPassword = [&logins](const QString &password) {
        logins.words.insert(password);
        logins.passwords.insert(password);
        if (password.size() < MinInsidePassword)
            return;
        for (const QString &form : {password, QString::fromLatin1(QUrl::toPercentEncoding(password))})
            if (!logins.inside.contains(form))
                logins.inside.append(form);
    };
    for (const Account &a : accounts) {
        if (!a.user.isEmpty())
            logins.words.insert(a.user);
        if (!a.password.isEmpty())
            addPassword(a.password);
        if (!a.pathLogin.isEmpty())
            pathLogins.append(&a);
        if (a.pathLogin.size() >= 2)
            addPassword(a.pathLogin.constLast());
    }
    if (logins.words.isEmpty() && pathLogins.isEmpty())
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
            if (!segment.isEmpty() && (masked.at(i) || inSet(segment, logins.words)))
                out += mask;
            else
                appendSegment(out, segment, logins);
        }
        // The query, then the fragment.
        QStringView tail = rest.mid(pathEnd);
        while (!tail.isEmpty()) {
            out += tail.front();
            const bool isQuery = tail.front() == QLatin1Char('?');
            qsizetype end = isQuery ? tail.indexOf(QLatin1Char('#')) : -1;
            if (end < 0)
                end = tail.size();
            appendValues(out, tail.mid(1, end - 1), logins);
            tail = tail.mid(end);
        }
        last = m.capturedEnd(2);
    }
    out += QStringView(text).mid(last);
    return out;
}

// Masks every account's login given as "<user>:<password>" in base64
// (standard or for addresses, with or without its padding, the standard
// form also percent-encoded) wherever it stands between separators
// ("?auth=<base64>", "Authorization: Basic <base64>"). What padding
// follows the mask tells nothing.
QString maskEncodedLogins(const QString &text, const QMap<QString, Account> &accounts)
{
    QStringList forms;
    auto add = [&forms](const QString &user, const QString &password) {
        const QByteArray login = (user + QLatin1Char(':') + password).toUtf8();
        const QByteArray standard = login.toBase64(QByteArray::OmitTrailingEquals);
        for (const QByteArray &form : {standard,
                                       login.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
                                       QUrl::toPercentEncoding(QString::fromLatin1(standard))})
            if (!forms.contains(QString::fromLatin1(form)))
                forms.append(QString::fromLatin1(form));
    };
    for (const Account &a : accounts) {
        if (!a.user.isEmpty() && !a.password.isEmpty())
            add(a.user, a.password);
        if (a.pathLogin.size() >= 2)
            add(a.pathLogin.at(a.pathLogin.size() - 2), a.pathLogin.constLast());
    }
    if (forms.isEmpty())
        return text;
    QString out;
    appendMaskedInside(out, text, forms);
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

    out = maskEncodedLogins(out, registered.accounts);
    out = maskAccountSegments(out, registered.accounts);

    static const QRegularExpression bearer(QStringLiteral(R"((Bearer\s+)[^\s"',;]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, QStringLiteral("\\1***"));
    return out;
}

} // namespace vyl
