#include "core/recording/scheduled_recording_service.h"

#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_manager.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/json_map.h"
#include "core/utils/redact.h"
#include "core/xtream/xtream_parsers.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <string>

namespace vyl {

namespace {

// Dates a QDateTime holds safely (about ±285,000 years).
constexpr qint64 MaxAbsMs = qint64(8'640'000'000'000'000);

std::optional<QDateTime> timeOf(const QJsonValue &v)
{
    if (!json::isInt(v))
        return std::nullopt;
    const qint64 ms = v.toInteger();
    if (ms > MaxAbsMs || ms < -MaxAbsMs)
        return std::nullopt;
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

std::optional<QJsonArray> parseArray(const QString &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}

// Keeps the file as it was beside it, without the access data that older
// versions wrote into the stream addresses.
void keepCopy(const QString &file, const QString &suffix)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QString text = Redact::text(QString::fromUtf8(in.readAll()));
    try {
        safefile::writeAtomicBlocking(file + suffix, text.toUtf8());
    } catch (const IoError &) {
        // Only a copy for looking at later.
    }
}

// A provider account of the settings whose live addresses carry its user
// name and password: "<host>/live/<user>/<password>/" for Xtream accounts,
// "<origin>/<user>/<password>/" for M3U playlists that carry the login, and
// "<origin>/<path login>/" for those whose own address carries it as its
// leading path segments. The streams of an M3U playlist that carries the
// login may also hold it deeper ("<origin>/hls/<user>/<password>/101.ts"):
// such an account has the origin as its prefix and the login as its run.
struct StreamAccount {
    QString host;
    QString user; // with host, names the account in the file: never the password
    QString prefix;
    QStringList run; // user name and password, decoded; empty for a prefix account
};

// Stands for the login's run in the stored form of a run account's address.
const QLatin1String RunMark("{konto}");

bool sameSegment(QStringView segment, const QString &word)
{
    return segment == word
           || (segment.contains(QLatin1Char('%')) && QUrl::fromPercentEncoding(segment.toUtf8()) == word);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    auto port = [](const QUrl &u) {
        return u.port(u.scheme() == QLatin1String("https") ? 443 : u.scheme() == QLatin1String("http") ? 80 : -1);
    };
    return a.scheme() == b.scheme() && a.host() == b.host() && port(a) == port(b);
}

// The part of address after its origin with every run of the account's
// login put as RunMark; none unless the address is of the account's origin,
// without user info, and holds the run. One pass over the path.
std::optional<QString> withoutRun(const QString &address, const StreamAccount &a)
{
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    const qsizetype pathStart = scheme < 0 ? -1 : address.indexOf(QLatin1Char('/'), scheme + 3);
    if (pathStart < 0 || address.contains(RunMark))
        return std::nullopt;
    const QString authority = address.mid(scheme + 3, pathStart - scheme - 3);
    if (authority.contains(QLatin1Char('@')) || !sameOrigin(QUrl(address.left(pathStart)), QUrl(a.prefix)))
        return std::nullopt;
    qsizetype pathEnd = address.size();
    for (QChar c : {QLatin1Char('?'), QLatin1Char('#')})
        if (const qsizetype at = address.indexOf(c, pathStart); at >= 0)
            pathEnd = std::min(pathEnd, at);
    const QList<QStringView> segments =
        QStringView(address).mid(pathStart + 1, pathEnd - pathStart - 1).split(QLatin1Char('/'));
    QString path;
    path.reserve(pathEnd - pathStart);
    bool found = false;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            path += QLatin1Char('/');
        if (i + 1 < segments.size() && !segments.at(i).isEmpty() && sameSegment(segments.at(i), a.run.at(0))
            && sameSegment(segments.at(i + 1), a.run.at(1))) {
            path += RunMark;
            ++i; // the password goes with its user name
            found = true;
        } else {
            path += segments.at(i);
        }
    }
    if (!found)
        return std::nullopt;
    path += QStringView(address).mid(pathEnd);
    return path;
}

QString encodedPath(const QStringList &segments)
{
    QStringList out;
    for (const QString &s : segments)
        out.append(stream::segment(s));
    return out.join(QLatin1Char('/'));
}

QList<StreamAccount> streamAccounts()
{
    const AppSettings &s = AppSettings::instance();
    QList<StreamAccount> out;
    auto xtream = [&out](const QString &host, const QString &user, const QString &pass) {
        out.append({host, user, stream::prefix(host, "live", user, pass)});
    };
    auto m3u = [&out](const QString &address) {
        const AppSettings::AddressLogin login = AppSettings::loginOfAddress(address);
        auto run = [&out, &login](const QString &user, const QString &password) {
            out.append({login.origin + QStringLiteral("|m3u-run"), user, login.origin, {user, password}});
        };
        if (!login.origin.isEmpty() && login.pathLogin.size() >= 2) {
            // Named by the segments before the last (the password).
            out.append({login.origin + QStringLiteral("|m3u-path"),
                        login.pathLogin.mid(0, login.pathLogin.size() - 1).join(QLatin1Char('/')),
                        login.origin + QLatin1Char('/') + encodedPath(login.pathLogin) + QLatin1Char('/')});
            run(login.pathLogin.at(login.pathLogin.size() - 2), login.pathLogin.constLast());
            return;
        }
        if (login.origin.isEmpty() || login.user.isEmpty() || login.password.isEmpty())
            return;
        // Its own key: an Xtream account of the same server and user has
        // addresses of another form.
        out.append({login.origin + QStringLiteral("|m3u"), login.user,
                    login.origin + QLatin1Char('/') + stream::segment(login.user) + QLatin1Char('/')
                        + stream::segment(login.password) + QLatin1Char('/')});
        run(login.user, login.password);
    };
    if (s.sourceKind == SourceKind::xtream && !s.xtreamHost.isEmpty())
        xtream(s.xtreamHost, s.xtreamUsername, s.xtreamPassword);
    if (s.sourceKind == SourceKind::m3u)
        m3u(s.m3uUrl);
    for (const PlaylistRecord &p : s.playlists) {
        if (p.sourceKind() == SourceKind::xtream && !p.host.isEmpty())
            xtream(p.host, p.user, p.pass);
        else if (p.sourceKind() == SourceKind::m3u)
            m3u(p.url);
    }
    return out;
}

QString accountKey(const StreamAccount &a)
{
    const QByteArray digest =
        QCryptographicHash::hash((a.host + QLatin1Char('|') + a.user).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

// Whether the part of a stored reference after the account's key still
// holds access data (a second copy of the login, a password in the query
// or the fragment): read as the path and query of an address of its own.
bool holdsAccessData(const QString &rest)
{
    const QString probe = QStringLiteral("http://stored.invalid/") + rest;
    return Redact::text(probe) != probe;
}

// The sealed form, only under a key that outlives this run; empty without.
QString sealed(const QString &value, const SecretBox *box)
{
    if (box && box->hasKey() && !box->keyIsTemporary())
        return box->seal(value);
    return {};
}

} // namespace

QString ScheduledRecording::storedAddress(const QString &address, const SecretBox *box)
{
    if (SecretBox::isSealed(address))
        return address;
    if (address.startsWith(QLatin1String(AccountScheme))) {
        // A reference an earlier version wrote with access data left beside
        // it: sealed as it is (it still resolves when it is opened); kept as
        // it was without a lasting key.
        const QString sealedForm = holdsAccessData(address.mid(qsizetype(qstrlen(AccountScheme))))
                                       ? sealed(address, box)
                                       : QString();
        return sealedForm.isEmpty() ? address : sealedForm;
    }
    // A live address of a known account: its key and the stream's part.
    const QList<StreamAccount> accounts = streamAccounts();
    std::optional<QString> reference;
    for (const StreamAccount &a : accounts) {
        if (a.run.isEmpty() && address.startsWith(a.prefix) && address.size() > a.prefix.size()) {
            reference = accountKey(a) + QLatin1Char('/') + address.mid(a.prefix.size());
            break;
        }
    }
    // One that holds the login elsewhere in its path: the login as a mark.
    for (qsizetype i = 0; !reference && i < accounts.size(); ++i) {
        const StreamAccount &a = accounts.at(i);
        if (a.run.isEmpty())
            continue;
        if (const std::optional<QString> rest = withoutRun(address, a))
            reference = accountKey(a) + QLatin1Char('/') + *rest;
    }
    // A reference whose rest holds the login again is no reference: the
    // address is sealed like any other that carries access data.
    if (reference && !holdsAccessData(*reference))
        return QLatin1String(AccountScheme) + *reference;
    if (!reference && Redact::text(address) == address)
        return address; // carries nothing secret
    return sealed(address, box);
}

std::optional<QString> ScheduledRecording::playableAddress(const QString &stored, const SecretBox *box)
{
    if (SecretBox::isSealed(stored)) {
        if (!box)
            return std::nullopt;
        const SecretBox::Opened opened = box->open(stored);
        if (opened.failed || opened.value.isEmpty() || SecretBox::isSealed(opened.value))
            return std::nullopt;
        // A sealed reference resolves like an open one.
        return playableAddress(opened.value, box);
    }
    if (stored.startsWith(QLatin1String(AccountScheme))) {
        const QString rest = stored.mid(int(qstrlen(AccountScheme)));
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash <= 0)
            return std::nullopt;
        const QString key = rest.left(slash);
        for (const StreamAccount &a : streamAccounts()) {
            if (accountKey(a) != key)
                continue;
            if (a.run.isEmpty())
                return a.prefix + rest.mid(slash + 1);
            const QString login = stream::segment(a.run.at(0)) + QLatin1Char('/') + stream::segment(a.run.at(1));
            return a.prefix + QLatin1Char('/') + rest.mid(slash + 1).replace(RunMark, login);
        }
        return std::nullopt;
    }
    return stored;
}

std::optional<ScheduledRecording> ScheduledRecording::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue url = o.value(QLatin1String("streamUrl"));
    const QJsonValue channel = o.value(QLatin1String("channelName"));
    const QJsonValue title = o.value(QLatin1String("title"));
    if (!id.isString() || !url.isString())
        return std::nullopt;
    if ((!channel.isUndefined() && !channel.isString()) || (!title.isUndefined() && !title.isString()))
        return std::nullopt;
    const QJsonValue owner = o.value(QLatin1String("owner"));
    const auto start = timeOf(o.value(QLatin1String("start")));
    const auto end = timeOf(o.value(QLatin1String("end")));
    if (!start || !end)
        return std::nullopt;
    ScheduledRecording r;
    r.id = id.toString();
    r.streamUrl = url.toString();
    r.channelName = channel.toString();
    if (title.isString())
        r.title = title.toString();
    r.start = *start;
    r.end = *end;
    if (owner.isString())
        r.owner = owner.toString();
    if (const QJsonValue category = o.value(QLatin1String("categoryId")); category.isString())
        r.categoryId = category.toString();
    return r;
}

AddressTooLongError::AddressTooLongError(qsizetype length)
    : std::runtime_error("stream address of " + std::to_string(length) + " characters, longer than "
                         + std::to_string(ScheduledRecording::MaxAddressLength) + " allowed"),
      length(length)
{
}

ScheduledRecordingService &ScheduledRecordingService::instance()
{
    static ScheduledRecordingService *s = new ScheduledRecordingService();
    return *s;
}

void ScheduledRecordingService::resetForTest()
{
    m_startTimers.clear();
    m_stopTimers.clear();
    m_running.clear();
    m_planned.clear();
    m_readFromFile.clear();
    m_file.clear();
    ++m_generation;
    Q_EMIT plannedChanged();
}

RecordingTaskPtr ScheduledRecordingService::runningTask(const QString &id) const
{
    const auto it = m_running.find(id);
    return it == m_running.end() ? nullptr : it->second;
}

QString ScheduledRecordingService::newId() const
{
    // Two entries scheduled in the same microsecond must not share an id.
    qint64 us = Clock::instance().nowMs() * 1000;
    auto used = [this](const QString &id) {
        for (const auto &e : m_planned)
            if (e.id == id)
                return true;
        return m_startTimers.count(id) > 0 || m_stopTimers.count(id) > 0 || m_running.count(id) > 0;
    };
    QString id = QString::number(us, 36);
    while (used(id))
        id = QString::number(++us, 36);
    return id;
}

void ScheduledRecordingService::publish(QList<ScheduledRecording> list)
{
    m_planned = std::move(list);
    Q_EMIT plannedChanged();
}

void ScheduledRecordingService::removeEntry(const QString &id)
{
    QList<ScheduledRecording> list;
    for (const auto &e : m_planned)
        if (e.id != id)
            list.append(e);
    publish(list);
}

QCoro::Task<QString> ScheduledRecordingService::persist()
{
    if (m_file.isEmpty())
        co_return QString();
    try {
        // The file never holds access data: addresses are stored as
        // references (see storedAddress), sealed ones need the key.
        const std::shared_ptr<SecretBox> box = AppSettings::instance().secretBox();
        if (box)
            co_await box->ensureKey();
        co_await writeSafe(m_file, std::function<QString()>([this, box] {
                               QStringList items;
                               for (const auto &e : m_planned) {
                                   QString address = ScheduledRecording::storedAddress(e.streamUrl, box.get());
                                   // Without a lasting key an entry of the file
                                   // keeps its old form; a new one is kept for
                                   // this run only.
                                   if (address.isEmpty() && m_readFromFile.contains(e.id))
                                       address = e.streamUrl;
                                   if (address.isEmpty())
                                       continue;
                                   JsonMap m;
                                   m.insert(QStringLiteral("id"), e.id);
                                   m.insert(QStringLiteral("channelName"), e.channelName);
                                   m.insert(QStringLiteral("streamUrl"), address);
                                   m.insert(QStringLiteral("title"), e.title);
                                   m.insert(QStringLiteral("start"), e.start.toMSecsSinceEpoch());
                                   m.insert(QStringLiteral("end"), e.end.toMSecsSinceEpoch());
                                   if (!e.owner.isEmpty())
                                       m.insert(QStringLiteral("owner"), e.owner);
                                   if (e.categoryId)
                                       m.insert(QStringLiteral("categoryId"), *e.categoryId);
                                   items.append(m.toText());
                               }
                               return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
                           }));
    } catch (const std::exception &e) {
        const QString failure = Redact::text(QString::fromUtf8(e.what()));
        qWarning().noquote() << "Geplante Aufnahmen nicht gespeichert:" << failure;
        co_return failure.isEmpty() ? QStringLiteral("?") : failure;
    }
    co_return QString();
}

QCoro::Task<void> ScheduledRecordingService::init()
{
    const QString file = AppPaths::supportFile(QLatin1String(FileName));
    m_file = file;
    const quint64 generation = m_generation;
    try {
        // An unreadable main file is kept aside before the backup (or a
        // later write) replaces it.
        const bool mainDamaged = co_await QtConcurrent::run([file] {
            if (!QFileInfo::exists(file))
                return false;
            const auto text = safefile::readCandidateText(file);
            return !text || !parseArray(*text);
        });
        if (generation != m_generation)
            co_return;
        if (mainDamaged)
            keepCopy(file, QStringLiteral(".damaged"));
        const SafeRead read = co_await readSafe(file, [](const QString &t) { return parseArray(t).has_value(); });
        if (generation != m_generation || !read.text)
            co_return; // missing: empty plan; unreadable: nothing loaded, nothing written

        const QDateTime now = Clock::instance().now();
        QList<ScheduledRecording> kept;
        bool skippedBroken = false;
        const QJsonArray items = parseArray(*read.text).value_or(QJsonArray());
        for (const QJsonValue &v : items) {
            const auto entry = ScheduledRecording::fromJson(v);
            if (!entry)
                skippedBroken = true;
            else if (entry->end > now)
                kept.append(*entry);
        }
        // Entries that could not be read leave the file with the rewrite;
        // the file as it was stays beside it.
        if (skippedBroken)
            keepCopy(file, QStringLiteral(".damaged"));
        for (const auto &e : kept)
            m_readFromFile.insert(e.id);
        publish(kept);
        for (const auto &e : kept)
            arm(e);
        co_await persist();
    } catch (const std::exception &e) {
        qWarning().noquote() << "Geplante Aufnahmen nicht geladen:" << QString::fromUtf8(e.what());
    }
}

QCoro::Task<RecordingTaskPtr> ScheduledRecordingService::schedule(ScheduleRequest request)
{
    if (request.streamUrl.size() > ScheduledRecording::MaxAddressLength)
        throw AddressTooLongError(request.streamUrl.size());
    ScheduledRecording entry;
    entry.id = newId();
    entry.channelName = request.channelName;
    // Kept as it is stored: the address is built when the recording begins.
    // Without a lasting key a sealed form cannot be had: the address stays
    // as given, for this run only.
    const std::shared_ptr<SecretBox> box = AppSettings::instance().secretBox();
    if (box)
        co_await box->ensureKey();
    const QString stored = ScheduledRecording::storedAddress(request.streamUrl, box.get());
    entry.streamUrl = stored.isEmpty() ? request.streamUrl : stored;
    entry.title = request.title;
    entry.start = request.start;
    entry.end = request.end;
    entry.owner = ProfileManager::instance().activeId;
    entry.categoryId = request.categoryId;
    QList<ScheduledRecording> list = m_planned;
    list.append(entry);
    publish(list);
    const QString failure = co_await persist();
    if (entry.dueAt(Clock::instance().now()))
        co_return co_await begin(entry); // it leaves the plan as it begins
    if (!failure.isEmpty()) {
        // Not stored, it would be gone after a restart: nothing stays planned.
        removeEntry(entry.id);
        throw PlanNotStoredError(failure.toStdString());
    }
    arm(entry);
    co_return RecordingTaskPtr();
}

void ScheduledRecordingService::arm(const ScheduledRecording &entry)
{
    const QDateTime now = Clock::instance().now();
    if (entry.dueAt(now)) {
        begin(entry);
        return;
    }
    if (entry.start > now) {
        auto timer = std::make_unique<DeadlineTimer>();
        const ScheduledRecording e = entry;
        timer->start(entry.start.toMSecsSinceEpoch(), [this, e] { begin(e); });
        m_startTimers[entry.id] = std::move(timer);
    }
    // Start and end both past: it stays listed and never records.
}

QCoro::Task<RecordingTaskPtr> ScheduledRecordingService::begin(ScheduledRecording entry)
{
    const QString id = entry.id;
    // Fired or never armed; the timer object may be the one calling.
    if (auto it = m_startTimers.find(id); it != m_startTimers.end()) {
        DeadlineTimer *firing = it->second.release();
        m_startTimers.erase(it);
        QMetaObject::invokeMethod(
            this, [firing] { delete firing; }, Qt::QueuedConnection);
    }
    const quint64 generation = m_generation;
    RecordingTaskPtr task;
    try {
        // The address is built now, from the access data as they are now.
        const std::shared_ptr<SecretBox> box = AppSettings::instance().secretBox();
        if (box && SecretBox::isSealed(entry.streamUrl))
            co_await box->ensureKey();
        const std::optional<QString> address = ScheduledRecording::playableAddress(entry.streamUrl, box.get());
        if (generation != m_generation)
            co_return RecordingTaskPtr();
        if (!address && box && box->keyIsTemporary() && SecretBox::isSealed(entry.streamUrl)) {
            // Sealed with the lasting key, which this run does not have: the
            // entry stays planned for a start that has it.
            CrashLog::note(QStringLiteral("AUFNAHME: geplante Aufnahme \"%1\" in dieser Sitzung nicht lesbar, bleibt geplant")
                               .arg(entry.title));
            co_return RecordingTaskPtr();
        }
        if (!address) {
            CrashLog::note(QStringLiteral("AUFNAHME: geplante Aufnahme \"%1\" ohne Zugangsdaten, nicht begonnen")
                               .arg(entry.title));
            throw IoError("Zugangsdaten der geplanten Aufnahme fehlen");
        }
        // The recording is the planner's, whoever is active when it begins.
        task = co_await RecordingService::instance().startLiveRecording(
            *address, entry.channelName + QStringLiteral(" - ") + entry.title, entry.end, entry.owner);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Geplante Aufnahme nicht begonnen:" << QString::fromUtf8(e.what());
        task = nullptr;
    }
    if (generation != m_generation)
        co_return task;
    if (task) {
        m_running[id] = task;
        auto timer = std::make_unique<DeadlineTimer>();
        timer->start(entry.end.toMSecsSinceEpoch(), [this, id] {
            if (auto it = m_running.find(id); it != m_running.end()) {
                RecordingTaskPtr t = it->second;
                m_running.erase(it);
                t->stop();
            }
            if (auto it = m_stopTimers.find(id); it != m_stopTimers.end()) {
                DeadlineTimer *firing = it->second.release();
                m_stopTimers.erase(it);
                QMetaObject::invokeMethod(
                    this, [firing] { delete firing; }, Qt::QueuedConnection);
            }
        });
        m_stopTimers[id] = std::move(timer);
        Q_EMIT recordingBegan(entry, task);
    }
    removeEntry(id);
    co_await persist();
    co_return task;
}

QCoro::Task<void> ScheduledRecordingService::cancel(QString id)
{
    m_startTimers.erase(id);
    m_stopTimers.erase(id);
    if (auto it = m_running.find(id); it != m_running.end()) {
        RecordingTaskPtr t = it->second;
        m_running.erase(it);
        t->stop();
    }
    removeEntry(id);
    co_await persist();
}

} // namespace vyl
