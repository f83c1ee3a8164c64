/*
 * Keeps the library's categories and their sources in memory and in one JSON file, with passwords
 * sealed in the file and in the clear in memory. init() reads and checks the file, opens the
 * passwords and publishes the list. The change methods take a snapshot, alter m_categories and
 * hand over to commit(), which saves and puts the snapshot back if the write fails. Since these
 * are coroutines, m_generation is compared after a wait to notice that init() or resetForTest()
 * has run meanwhile. m_keptSealed holds passwords that could not be opened, so that saving does
 * not lose them.
 */
#include "core/library/private_library.h"

#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "core/library/library_listing.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/json_map.h"
#include "core/utils/redact.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

// A present value must be a string; a missing or null one gives "".
// Another type makes the whole file unreadable.
QString textOr(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    // The exception ends in parseFile, which answers with nullopt, so init() treats the file as
    // damaged.
    if (!v.isString())
        throw JsonTypeError(std::string("private_library: \"") + key + "\" ist kein Text");
    return v.toString();
}

// A present list; missing or null gives an empty one.
QJsonArray listOr(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        throw JsonTypeError(std::string("private_library: \"") + key + "\" ist keine Liste");
    return v.toArray();
}

QString toBase36(quint64 n)
{
    return QString::number(n, 36);
}

// A login typed into a network address moves into the source's own user
// name and password (which win when set), so the stored and shown address
// never carries it. True when the address had one.
bool moveAddressLogin(LibrarySource &source)
{
    if (source.type == SourceType::Local)
        return false;
    const liblisting::AddressLogin split = liblisting::takeLogin(source.path);
    if (!split.hadLogin)
        return false;
    source.path = split.address;
    // The address login is taken over as a pair, and only when both fields are empty; a user name
    // alone is enough to keep it out. The address loses its login in either case, and true is
    // returned because the source now differs from its stored form.
    if (source.user.isEmpty() && source.pass.isEmpty()) {
        source.user = split.user;
        source.pass = split.password;
    }
    return true;
}

} // namespace

PrivateLibrary &PrivateLibrary::instance()
{
    // Never destroyed: its coroutines may use it after they resume.
    static PrivateLibrary *s = new PrivateLibrary();
    return *s;
}

// Raising the generation makes a load or save that is still waiting give up its remaining state
// changes. With m_file unset, save() reports success without writing until init() runs again.
void PrivateLibrary::resetForTest()
{
    m_categories.clear();
    m_revision = 0;
    m_file.reset();
    m_keptSealed.clear();
    m_asStored.clear();
    for (const QString &slot : std::as_const(m_redactSlots))
        Redact::setSecret(slot, {});
    m_redactSlots.clear();
    ++m_generation;
}

QString PrivateLibrary::newId()
{
    static quint64 last = 0;
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Ids are the clock in microseconds, written in base 36. If two calls fall into the same
    // microsecond, or the clock is set back, the id continues from the last one: after 1000, a
    // clock reading of 1000 or 990 gives 1001.
    quint64 micros = quint64(now);
    if (micros <= last)
        micros = last + 1;
    last = micros;
    return toBase36(micros);
}

// --- JSON ---------------------------------------------------------------------

std::optional<LibrarySource> PrivateLibrary::sourceFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    // Type errors count before the element is skipped.
    const QString user = textOr(o, "user");
    const QString pass = textOr(o, "pass");
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue path = o.value(QLatin1String("path"));
    // A wrong type and a missing value are treated differently. An id of 5 throws and makes the
    // whole file unreadable, while a null or absent id just drops this one source below.
    if ((!id.isUndefined() && !id.isNull() && !id.isString()) || (!path.isUndefined() && !path.isNull() && !path.isString()))
        throw JsonTypeError("private_library: Quelle mit falschem Typ");
    if (!id.isString() || !path.isString())
        return std::nullopt;
    const QJsonValue type = o.value(QLatin1String("type"));
    LibrarySource s;
    s.id = id.toString();
    s.type = sourceTypeFromWord(type.isString() ? type.toString() : QString());
    s.path = path.toString();
    s.user = user;
    s.pass = pass;
    return s;
}

std::optional<PrivateCategory> PrivateLibrary::categoryFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue name = o.value(QLatin1String("name"));
    if ((!id.isUndefined() && !id.isNull() && !id.isString())
        || (!name.isUndefined() && !name.isNull() && !name.isString()))
        throw JsonTypeError("private_library: Kategorie mit falschem Typ");
    // Read before the category can be skipped, so a "sources" value of the wrong type counts as
    // damage even in a category without id or name.
    const QJsonArray sources = listOr(o, "sources");
    if (!id.isString() || !name.isString())
        return std::nullopt;
    PrivateCategory c;
    c.id = id.toString();
    c.name = name.toString();
    const QJsonValue kind = o.value(QLatin1String("kind"));
    c.kind = kindFromWord(kind.isString() ? kind.toString() : QString());
    // Only the JSON value true marks a category as adult; the text "true" or the number 1 does
    // not.
    c.adult = o.value(QLatin1String("adult")) == QJsonValue(true);
    for (const QJsonValue &v : sources)
        if (auto s = sourceFromJson(v))
            c.sources.append(*s);
    return c;
}

// An empty list and nullopt mean different things: "{}" is a valid file without categories, while
// broken JSON, a top-level array or a value of the wrong type gives nullopt and sends init() to
// the backup.
std::optional<QList<PrivateCategory>> PrivateLibrary::parseFile(const QString &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    try {
        QList<PrivateCategory> out;
        for (const QJsonValue &v : listOr(doc.object(), "categories"))
            if (auto c = categoryFromJson(v))
                out.append(*c);
        return out;
    } catch (const JsonTypeError &) {
        return std::nullopt;
    }
}

QString PrivateLibrary::encodeFile(const QList<PrivateCategory> &categories,
                                   const std::function<LibrarySource(const LibrarySource &)> &storedForm)
{
    QStringList items;
    for (const PrivateCategory &c : categories) {
        QStringList sources;
        for (const LibrarySource &source : c.sources) {
            // The caller decides how a source looks on disk. save() passes storedForm here, which
            // is what keeps clear passwords out of the text.
            const LibrarySource s = storedForm(source);
            JsonMap m;
            m.insert(QStringLiteral("id"), s.id);
            m.insert(QStringLiteral("type"), sourceTypeWord(s.type));
            m.insert(QStringLiteral("path"), s.path);
            m.insert(QStringLiteral("user"), s.user);
            m.insert(QStringLiteral("pass"), s.pass);
            sources.append(m.toText());
        }
        JsonMap m;
        m.insert(QStringLiteral("id"), c.id);
        m.insert(QStringLiteral("name"), c.name);
        m.insert(QStringLiteral("kind"), kindWord(c.kind));
        m.insert(QStringLiteral("adult"), c.adult);
        m.insertRaw(QStringLiteral("sources"), QLatin1Char('[') + sources.join(QLatin1Char(',')) + QLatin1Char(']'));
        items.append(m.toText());
    }
    JsonMap root;
    root.insertRaw(QStringLiteral("categories"), QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'));
    return root.toText();
}

// --- loading ------------------------------------------------------------------------

QCoro::Task<void> PrivateLibrary::init()
{
    // The number of this load. A later init() or resetForTest() raises m_generation, and this call
    // then stops at its next check instead of overwriting newer state.
    const quint64 generation = ++m_generation;
    const QString file = AppPaths::supportFile(QLatin1String(FileName));
    m_file = file;
    m_categories.clear();
    m_keptSealed.clear();
    m_asStored.clear();
    // Logins may lie in files of earlier versions readable by others.
    safefile::restrictToOwner(AppPaths::supportDir(), {QLatin1String(FileName) + QLatin1Char('*')});

    // The same test serves the copy kept aside and readSafe, so both agree on which file is
    // unreadable.
    const auto valid = [](const QString &text) { return parseFile(text).has_value(); };
    // An unreadable file is kept aside before the backup (or a later save)
    // replaces it.
    co_await QtConcurrent::run([file, valid] {
        if (!QFileInfo::exists(file))
            return;
        const auto text = safefile::readCandidateText(file);
        if (text && valid(*text))
            return;
        const QString aside = file + QLatin1String(UnreadableSuffix);
        // QFile::copy does not overwrite an existing file, so an older copy has to go first.
        QFile::remove(aside);
        QFile::copy(file, aside);
    });
    const SafeRead read = co_await readSafe(file, valid);
    if (generation != m_generation)
        co_return;
    if (read.damaged)
        CrashLog::note(QStringLiteral("BIBLIOTHEK: private_library.json unlesbar, Kopie unter ")
                       + QFileInfo(file).fileName() + QLatin1String(UnreadableSuffix));
    // Without any text the library stays empty, but m_file is already set, so the first change is
    // written there.
    if (!read.text)
        co_return;
    QList<PrivateCategory> loaded = parseFile(*read.text).value_or(QList<PrivateCategory>());

    bool anySealed = false;
    for (const PrivateCategory &c : std::as_const(loaded))
        for (const LibrarySource &s : c.sources)
            anySealed = anySealed || SecretBox::isSealed(s.pass);
    const auto box = AppSettings::instance().secretBox();
    // The key is fetched only if some password needs it; a library without sealed passwords loads
    // without waiting for it.
    if (anySealed) {
        co_await box->ensureKey();
        if (generation != m_generation)
            co_return;
    }
    bool sawPlain = false;
    for (PrivateCategory &c : loaded) {
        for (LibrarySource &s : c.sources) {
            // Taken before the password is opened or the address changed, because storedForm
            // writes this copy back unaltered while the key is temporary.
            m_asStored.insert(s.id, s);
            if (s.pass.isEmpty()) {
                // The call stands on the left of || on purpose. The other way round, the first hit
                // would short-circuit the rest and leave later addresses with their logins.
                sawPlain = moveAddressLogin(s) || sawPlain;
                continue;
            }
            const SecretBox::Opened opened = box->open(s.pass);
            // The sealed text is remembered so that storedForm can write it back while the
            // password in memory is empty. For the same reason the address keeps its login after a
            // failed opening: a password taken from it would be sealed in place of the kept one.
            if (opened.failed)
                m_keptSealed.insert(s.id, s.pass);
            sawPlain = sawPlain || opened.wasPlain;
            s.pass = opened.value;
            if (!opened.failed)
                sawPlain = moveAddressLogin(s) || sawPlain;
        }
    }
    // The list is published in one step, after the waits of loading are over. The passwords are
    // registered for redaction before the signal, so listeners that log something run with them
    // already known.
    m_categories = loaded;
    registerSecrets();
    Q_EMIT categoriesChanged();
    if (!m_keptSealed.isEmpty())
        CrashLog::note(QStringLiteral("BIBLIOTHEK: geschuetzte Passwoerter nicht lesbar (Schluessel fehlt oder passt nicht)"));
    // A password of an older version that lies in the clear, or a login
    // typed into an address, is sealed now, in the file and in its backup
    // copy.
    if (sawPlain)
        co_await save();
}

// Rebuilds the slots from scratch: the old ones are emptied first, since a removed source no
// longer appears in m_categories and its password would otherwise stay registered.
void PrivateLibrary::registerSecrets()
{
    for (const QString &slot : std::as_const(m_redactSlots))
        Redact::setSecret(slot, {});
    m_redactSlots.clear();
    for (const PrivateCategory &c : std::as_const(m_categories))
        for (const LibrarySource &s : c.sources)
            if (!s.pass.isEmpty()) {
                const QString slot = QStringLiteral("library.") + s.id;
                Redact::setSecret(slot, s.pass);
                m_redactSlots.insert(slot);
            }
}

// --- saving ---------------------------------------------------------------------------

LibrarySource PrivateLibrary::storedForm(const LibrarySource &source) const
{
    const auto box = AppSettings::instance().secretBox();
    if (box->keyIsTemporary()) {
        // Never sealed with a key the next start will not have: a source of
        // the file stays as it was there (a login in its address included);
        // a new one keeps its password for this session only.
        if (const auto it = m_asStored.constFind(source.id); it != m_asStored.constEnd())
            return *it;
        LibrarySource out = source;
        out.pass.clear();
        return out;
    }
    LibrarySource out = source;
    // An empty password means either that there is none or that it could not be opened. The lookup
    // covers both: it yields the kept sealed text, or an empty string for an unknown id.
    out.pass = source.pass.isEmpty() ? m_keptSealed.value(source.id) : box->seal(source.pass);
    return out;
}

// Listeners hear of the change before the write starts, so screens follow at once. The result
// tells commit() whether to roll back; the revision rises only after a write that succeeded in the
// same generation.
QCoro::Task<bool> PrivateLibrary::save()
{
    registerSecrets();
    Q_EMIT categoriesChanged();
    if (!m_file)
        co_return true;
    const QString file = *m_file;
    const quint64 generation = m_generation;
    bool anyPass = false;
    for (const PrivateCategory &c : std::as_const(m_categories))
        for (const LibrarySource &s : c.sources)
            anyPass = anyPass || !s.pass.isEmpty();
    // The key must be ready before writeSafe runs, because the text is made in a plain callback
    // that calls storedForm and cannot wait for anything.
    if (anyPass) {
        const auto box = AppSettings::instance().secretBox();
        co_await box->ensureKey();
    }
    // The singleton is never destroyed; the text is made when this write's
    // turn comes, so the last write carries the newest state.
    PrivateLibrary *self = this;
    try {
        co_await writeSafe(file, std::function<QString()>([self] {
                               return encodeFile(self->m_categories,
                                                 [self](const LibrarySource &s) { return self->storedForm(s); });
                           }));
    } catch (const std::exception &e) {
        CrashLog::note(QStringLiteral("BIBLIOTHEK: private_library.json nicht gespeichert: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    // The write itself succeeded, so this is no failure; the revision is left alone because it now
    // belongs to a newly loaded or reset library.
    if (generation != m_generation)
        co_return true;
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
    co_return true;
}

QCoro::Task<void> PrivateLibrary::commit(Before before)
{
    if (co_await save())
        co_return;
    // The snapshot is restored only if the library was not reloaded during the write, or old
    // categories would replace the new ones. The kept sealed passwords return with the list, as
    // deleting a category or source removes them too. The exception is thrown in both cases and
    // reaches the caller of the change method.
    if (before.generation == m_generation) {
        m_categories = std::move(before.categories);
        m_keptSealed = std::move(before.keptSealed);
        registerSecrets();
        Q_EMIT categoriesChanged();
    }
    throw IoError(std::string(FileName) + " not saved");
}

// --- queries ---------------------------------------------------------------------------

PrivateCategory *PrivateLibrary::find(const QString &id)
{
    // The pointer leads into m_categories and is valid only until that list changes, so the
    // callers finish with it before they wait for commit().
    for (PrivateCategory &c : m_categories)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::optional<PrivateCategory> PrivateLibrary::category(const QString &id) const
{
    for (const PrivateCategory &c : m_categories)
        if (c.id == id)
            return c;
    return std::nullopt;
}

QList<PrivateCategory> PrivateLibrary::visible(bool hideAdult) const
{
    QList<PrivateCategory> out;
    for (const PrivateCategory &c : m_categories)
        if (!(hideAdult && c.adult))
            out.append(c);
    return out;
}

QString PrivateLibrary::engineAddress(const MediaEntry &entry) const
{
    if (!entry.url)
        return {};
    const QUrl url(*entry.url);
    // Other addresses go out unchanged; their login travels in the entry's headers, not in the
    // address.
    if (url.scheme().compare(QLatin1String("ftp"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return *entry.url;
    // The engine sends the path to the server as it stands in the address
    // (it decodes only the login): the path goes in as the server listed
    // it, not percent-encoded.
    QString login;
    // The first matching source with a user name supplies the login. User and password are
    // percent-encoded so that a ":" or "@" inside them does not end the login early: user "me"
    // with password "a@b" gives "me:a%40b@".
    for (const PrivateCategory &c : m_categories)
        for (const LibrarySource &s : c.sources)
            if (s.id == entry.sourceId && s.type == SourceType::Ftp && !s.user.isEmpty() && login.isEmpty())
                login = QString::fromUtf8(QUrl::toPercentEncoding(s.user)) + QLatin1Char(':')
                        + QString::fromUtf8(QUrl::toPercentEncoding(s.pass)) + QLatin1Char('@');
    QString host = url.host(QUrl::FullyEncoded);
    // QUrl returns an IPv6 host without its brackets. They are needed again here, or the colons of
    // "::1" would run into the one before the port.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    if (url.port() >= 0)
        host += QLatin1Char(':') + QString::number(url.port());
    return QLatin1String("ftp://") + login + host + url.path(QUrl::FullyDecoded);
}

// --- changes ------------------------------------------------------------------------------

QCoro::Task<PrivateCategory> PrivateLibrary::addCategory(bool adult, PrivateKind kind, QString name)
{
    Before was = before();
    PrivateCategory c;
    c.id = newId();
    // A blank name gets the default here, whereas updateCategory keeps the previous name in that
    // case.
    c.name = name.trimmed().isEmpty() ? QString::fromLatin1(DefaultCategoryName) : name.trimmed();
    c.kind = kind;
    c.adult = adult;
    m_categories.append(c);
    co_await commit(std::move(was));
    co_return c;
}

QCoro::Task<void> PrivateLibrary::updateCategory(QString id, bool adult, PrivateKind kind, QString name)
{
    // Taken before find(): the copy shares the list until the list is
    // written through a pointer into it.
    Before was = before();
    PrivateCategory *c = find(id);
    if (!c)
        co_return;
    if (!name.trimmed().isEmpty())
        c->name = name.trimmed();
    c->kind = kind;
    c->adult = adult;
    co_await commit(std::move(was));
}

QCoro::Task<void> PrivateLibrary::deleteCategory(QString id)
{
    Before was = before();
    const auto gone = [&id](const PrivateCategory &c) { return c.id == id; };
    // The kept passwords are dropped while the category is still in the list, since its source ids
    // are gone after removeIf. If saving fails, commit() brings back both.
    for (const PrivateCategory &c : std::as_const(m_categories))
        if (gone(c))
            for (const LibrarySource &s : c.sources)
                m_keptSealed.remove(s.id);
    m_categories.removeIf(gone);
    co_await commit(std::move(was));
}

QCoro::Task<void> PrivateLibrary::addLocalFolder(QString categoryId, QString path)
{
    LibrarySource s;
    s.id = newId();
    s.type = SourceType::Local;
    s.path = path;
    co_await addSource(categoryId, s);
}

QCoro::Task<void> PrivateLibrary::addNetworkSource(QString categoryId, QString address, QString user,
                                                   QString password)
{
    const QString trimmed = address.trimmed();
    // The literal stands for two backslashes, the start of a Windows network path. Such a path is
    // stored as a local folder, so user and password are not used for it.
    if (trimmed.startsWith(QLatin1String("\\\\"))) {
        co_await addLocalFolder(categoryId, trimmed);
        co_return;
    }
    const QString lower = trimmed.toLower();
    LibrarySource s;
    s.id = newId();
    s.type = lower.startsWith(QLatin1String("smb://"))   ? SourceType::Smb
             : lower.startsWith(QLatin1String("ftp://")) ? SourceType::Ftp
                                                         : SourceType::Http;
    s.path = trimmed;
    s.user = user;
    s.pass = password;
    co_await addSource(categoryId, s);
}

QCoro::Task<void> PrivateLibrary::addSource(QString categoryId, LibrarySource source)
{
    Before was = before(); // before find(), as above
    PrivateCategory *c = find(categoryId);
    if (!c)
        co_return;
    // Done before the source enters the list, so that neither the signal in save() nor the file
    // sees a login in the address.
    moveAddressLogin(source);
    c->sources.append(source);
    co_await commit(std::move(was));
}

QCoro::Task<void> PrivateLibrary::removeSource(QString categoryId, QString sourceId)
{
    Before was = before(); // before find(), as above
    PrivateCategory *c = find(categoryId);
    if (!c)
        co_return;
    c->sources.removeIf([&sourceId](const LibrarySource &s) { return s.id == sourceId; });
    // Without this, the sealed password would stay in memory under an id that no source has any
    // more.
    m_keptSealed.remove(sourceId);
    co_await commit(std::move(was));
}

} // namespace vyl
