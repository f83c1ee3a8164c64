#include "core/config/app_settings.h"

#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/redact.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <chrono>
#include <cmath>
#include <limits>

namespace vyl {

namespace {

// --- reading with type rules --------------------------------------------------

bool present(const QJsonObject &o, const char *key)
{
    const auto it = o.constFind(QLatin1String(key));
    return it != o.constEnd() && !it->isNull() && !it->isUndefined();
}

void readText(const QJsonObject &o, const char *key, QString &field)
{
    if (!present(o, key))
        return;
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        field = v.toString();
}

void readBool(const QJsonObject &o, const char *key, bool &field)
{
    if (!present(o, key))
        return;
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isBool())
        field = v.toBool();
}

bool integral(const QJsonValue &v, int *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return false;
    *out = int(d);
    return true;
}

void readInt(const QJsonObject &o, const char *key, int &field)
{
    if (!present(o, key))
        return;
    int value = 0;
    if (integral(o.value(QLatin1String(key)), &value))
        field = value;
}

void readReal(const QJsonObject &o, const char *key, double &field)
{
    if (!present(o, key))
        return;
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble() && std::isfinite(v.toDouble()))
        field = v.toDouble();
}

QString asText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

// --- compact writing in a fixed key order ---------------------------------------

void putString(QString &out, const QString &s)
{
    out += QLatin1Char('"');
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

QString realText(double d, double fallback)
{
    if (!std::isfinite(d))
        d = fallback;
    const QByteArray a = QJsonDocument(QJsonArray{d}).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(a.mid(1, a.size() - 2));
}

class ObjectWriter {
public:
    explicit ObjectWriter(QString &out)
        : m_out(out)
    {
        m_out += QLatin1Char('{');
    }
    void end() { m_out += QLatin1Char('}'); }
    QString &key(const char *k)
    {
        if (!m_first)
            m_out += QLatin1Char(',');
        m_first = false;
        putString(m_out, QLatin1String(k));
        m_out += QLatin1Char(':');
        return m_out;
    }
    QString &key(const QString &k)
    {
        if (!m_first)
            m_out += QLatin1Char(',');
        m_first = false;
        putString(m_out, k);
        m_out += QLatin1Char(':');
        return m_out;
    }
    void text(const char *k, const QString &v) { putString(key(k), v); }
    void boolean(const char *k, bool v) { key(k) += v ? QLatin1String("true") : QLatin1String("false"); }
    void integer(const char *k, int v) { key(k) += QString::number(v); }
    void real(const char *k, double v, double fallback) { key(k) += realText(v, fallback); }

private:
    QString &m_out;
    bool m_first = true;
};

QString trimTrailingSlashes(QString s)
{
    s = s.trimmed();
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// Slots of the protected values (kept-sealed map and redaction).
const QString SlotPassword = QStringLiteral("xtreamPassword");
const QString SlotTmdb = QStringLiteral("tmdbApiKey");
QString passSlot(const QString &id) { return QStringLiteral("pass:") + id; }

QSet<QString> &registeredRedactSlots()
{
    static QSet<QString> slotNames;
    return slotNames;
}

struct ForgetHooks {
    int next = 1;
    QMap<int, AppSettings::ForgetHook> hooks;
};

ForgetHooks &forgetHooks()
{
    static ForgetHooks h;
    return h;
}

std::shared_ptr<SecretBox> defaultBox()
{
    // A process whose folders point at a test root never touches the
    // user's secret store.
    if (!AppPaths::testRoot().isEmpty())
        return SecretBox::randomInMemory();
    return SecretBox::platform();
}

} // namespace

// ============================================================================

AppSettings &AppSettings::instance()
{
    // Lives until the process ends and is never destroyed, so coroutines of
    // its own may use it after they resume.
    static AppSettings *settings = new AppSettings();
    return *settings;
}

AppSettings::AppSettings()
    : m_box(defaultBox())
{
}

void AppSettings::resetForTest(std::shared_ptr<SecretBox> box)
{
    AppSettings &s = instance();
    static_cast<SettingsValues &>(s) = SettingsValues{};
    s.m_revision = 0;
    s.m_file.reset();
    s.m_writeGuard = false;
    s.m_keptSealed.clear();
    s.m_box = box ? std::move(box) : SecretBox::randomInMemory();
    for (const QString &slot : std::as_const(registeredRedactSlots()))
        Redact::setSecret(slot, {});
    registeredRedactSlots().clear();
}

void AppSettings::bumpRevision()
{
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
}

// --- derived values -------------------------------------------------------------

bool AppSettings::isConfigured() const
{
    switch (sourceKind) {
    case SourceKind::m3u:
        return !m3uUrl.trimmed().isEmpty();
    case SourceKind::stalker:
        return !xtreamHost.trimmed().isEmpty() && !xtreamUsername.trimmed().isEmpty();
    case SourceKind::ard:
        return true;
    case SourceKind::xtream:
        break;
    }
    return !xtreamHost.trimmed().isEmpty() && !xtreamUsername.trimmed().isEmpty()
        && !xtreamPassword.trimmed().isEmpty();
}

XtreamConfig AppSettings::xtreamConfig() const
{
    return XtreamConfig{xtreamHost, xtreamUsername, xtreamPassword, sourceKind, m3uUrl};
}

bool AppSettings::tmdbKeyConfigured() const
{
    return !tmdbApiKey.isEmpty() && tmdbApiKey != QLatin1String(TmdbPlaceholder);
}

int AppSettings::effectiveBufferSecs(bool live) const
{
    if (bufferAuto) {
        const int learned = live ? bufferLearnedLive : bufferLearnedVod;
        if (learned < 1)
            return 30;
        return std::clamp(learned, 3, 120);
    }
    return std::clamp(bufferSecs, 3, 120);
}

double AppSettings::learnedPixelRateFor(const QString &key) const { return learnedPixelRates.value(key, 0.0); }

QString AppSettings::_hostLabel(const QString &address, int count)
{
    static const QRegularExpression re(QStringLiteral("^https?://([^/:]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(address.trimmed());
    if (m.hasMatch() && !m.captured(1).isEmpty())
        return m.captured(1);
    if (count == 0)
        return QStringLiteral("Meine Liste");
    return QStringLiteral("Liste ") + QString::number(count + 1);
}

QString AppSettings::newPlaylistId()
{
    using namespace std::chrono;
    static qint64 last = 0;
    qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    if (micros <= last)
        micros = last + 1; // ids stay unique within a process
    last = micros;
    return QString::number(micros, 36);
}

const PlaylistRecord *AppSettings::activePlaylist() const
{
    for (const PlaylistRecord &p : playlists)
        if (p.id == activePlaylistId)
            return &p;
    return nullptr;
}

PlaylistRecord *AppSettings::activePlaylistMutable()
{
    for (PlaylistRecord &p : playlists)
        if (p.id == activePlaylistId)
            return &p;
    return nullptr;
}

// --- forget hooks -----------------------------------------------------------------

int AppSettings::registerForgetHook(ForgetHook hook)
{
    auto &h = forgetHooks();
    const int id = h.next++;
    h.hooks.insert(id, std::move(hook));
    return id;
}

void AppSettings::unregisterForgetHook(int id) { forgetHooks().hooks.remove(id); }

void AppSettings::forgetSourceCaches()
{
    const auto hooks = forgetHooks().hooks; // a hook may (un)register others
    for (const auto &hook : hooks) {
        try {
            if (hook)
                hook();
        } catch (...) {
            // A cache that cannot drop its data must not stop the switch.
        }
    }
}

// --- secrets --------------------------------------------------------------------

bool AppSettings::anySecretSet() const
{
    if (!xtreamPassword.isEmpty() || !tmdbApiKey.isEmpty())
        return true;
    for (const PlaylistRecord &p : playlists)
        if (!p.pass.isEmpty())
            return true;
    return false;
}

void AppSettings::registerSecrets() const
{
    QSet<QString> &slotNames = registeredRedactSlots();
    for (const QString &slot : std::as_const(slotNames))
        Redact::setSecret(slot, {});
    slotNames.clear();
    auto put = [&slotNames](const QString &slot, const QString &value) {
        if (value.isEmpty())
            return;
        Redact::setSecret(slot, value);
        slotNames.insert(slot);
    };
    put(QStringLiteral("settings.xtreamPassword"), xtreamPassword);
    put(QStringLiteral("settings.tmdbApiKey"), tmdbApiKey);
    for (int i = 0; i < playlists.size(); ++i)
        put(QStringLiteral("settings.playlist.%1").arg(i), playlists.at(i).pass);
}

// --- encoding ---------------------------------------------------------------------

QString AppSettings::encode() const
{
    const SecretBox *box = m_box.get();
    auto protect = [this, box](const QString &slot, const QString &value) -> QString {
        if (value.isEmpty())
            return m_keptSealed.value(slot);
        return box ? box->seal(value) : QString();
    };

    QString out;
    out.reserve(2048);
    ObjectWriter w(out);
    w.text("xtreamHost", xtreamHost);
    w.text("xtreamUsername", xtreamUsername);
    w.text("xtreamPassword", protect(SlotPassword, xtreamPassword));
    w.text("tmdbApiKey", protect(SlotTmdb, tmdbApiKey));
    w.text("sourceKind", sourceKindWord(sourceKind));
    w.text("m3uUrl", m3uUrl);
    if (recordingsPath)
        w.text("recordingsPath", *recordingsPath);
    else
        w.key("recordingsPath") += QLatin1String("null");
    w.boolean("tvMode", tvMode);
    w.boolean("bundleChannels", bundleChannels);
    w.real("playerVolume", playerVolume, 100.0);
    w.integer("bufferSecs", bufferSecs);
    w.boolean("bufferAuto", bufferAuto);
    w.boolean("autoStartOnBoot", autoStartOnBoot);
    w.boolean("autoStartOnWake", autoStartOnWake);
    w.boolean("betaUpdates", betaUpdates);
    w.boolean("tmdbHintShown", tmdbHintShown);
    w.integer("bufferLearnedLive", bufferLearnedLive);
    w.integer("bufferLearnedVod", bufferLearnedVod);
    w.integer("vodSortIndex", vodSortIndex);
    w.boolean("vodGridView", vodGridView);
    w.boolean("seriesGridView", seriesGridView);
    {
        QString &o = w.key("keymap");
        ObjectWriter km(o);
        for (auto it = keymap.constBegin(); it != keymap.constEnd(); ++it)
            km.key(it.key()) += QString::number(it.value());
        km.end();
    }
    w.text("supportName", supportName);
    w.text("appLanguage", appLanguage);
    w.text("accent", accent);
    w.boolean("glassDesign", glassDesign);
    w.text("optik", optik);
    w.boolean("mediathek", mediathek);
    w.boolean("radio", radio);
    w.boolean("safeLiveDecoder", safeLiveDecoder);
    w.boolean("safeFilmDecoder", safeFilmDecoder);
    w.real("videoScale", videoScale, 0.0);
    {
        QString &o = w.key("learnedPixelRates");
        ObjectWriter pr(o);
        for (auto it = learnedPixelRates.constBegin(); it != learnedPixelRates.constEnd(); ++it)
            pr.key(it.key()) += realText(it.value(), 0.0);
        pr.end();
    }
    w.boolean("exoPlayerLive", exoPlayerLive);
    w.boolean("exoPlayerFilme", exoPlayerFilme);
    w.boolean("exoPlayerFilmeConfigured", exoPlayerFilmeConfigured);
    w.boolean("tunneling", tunneling);
    w.boolean("afr", afr);
    w.boolean("bildwegTextur", bildwegTextur);
    w.integer("leistungsStufe", leistungsStufe);
    w.boolean("pufferAufFilmgroesse", pufferAufFilmgroesse);
    {
        QString &o = w.key("playlists");
        o += QLatin1Char('[');
        bool first = true;
        for (const PlaylistRecord &p : playlists) {
            if (!first)
                o += QLatin1Char(',');
            first = false;
            ObjectWriter r(o);
            r.text("id", p.id);
            r.text("name", p.name);
            r.text("host", p.host);
            r.text("user", p.user);
            r.text("pass", protect(passSlot(p.id), p.pass));
            if (p.hasKindAndUrl) {
                r.text("kind", p.kind);
                r.text("url", p.url);
            }
            r.end();
        }
        o += QLatin1Char(']');
    }
    w.text("activePlaylistId", activePlaylistId);
    w.end();
    return out;
}

// --- loading --------------------------------------------------------------------------

QCoro::Task<void> AppSettings::load()
{
    const QString file = AppPaths::supportFile(QString::fromLatin1(FileName));
    static_cast<SettingsValues &>(*this) = SettingsValues{};
    m_keptSealed.clear();
    m_file = file;

    const SafeRead read = co_await readSafe(file, [](const QString &text) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        return err.error == QJsonParseError::NoError && doc.isObject();
    });
    m_writeGuard = read.damaged;
    if (read.damaged)
        CrashLog::note(QStringLiteral(
            "EINSTELLUNGEN: settings.json unlesbar, Standardwerte ohne Speichern bis zur neuen Einrichtung"));
    if (!read.text) {
        registerSecrets();
        co_return;
    }

    const QJsonDocument doc = QJsonDocument::fromJson(read.text->toUtf8());
    if (!doc.isObject()) {
        registerSecrets();
        co_return;
    }
    const QJsonObject o = doc.object();

    // The key is fetched only when the file holds a protected value, so a
    // start without stored passwords never waits for the secret store.
    bool needKey = false;
    auto sealedAt = [](const QJsonValue &v) { return v.isString() && SecretBox::isSealed(v.toString()); };
    if (sealedAt(o.value(QLatin1String("xtreamPassword"))) || sealedAt(o.value(QLatin1String("tmdbApiKey"))))
        needKey = true;
    if (o.value(QLatin1String("playlists")).isArray())
        for (const QJsonValue &p : o.value(QLatin1String("playlists")).toArray())
            if (p.isObject() && sealedAt(p.toObject().value(QLatin1String("pass"))))
                needKey = true;
    if (needKey) {
        auto box = m_box;
        co_await box->ensureKey();
    }

    bool sawPlain = false;
    bool sawFailed = false;
    auto openSecret = [this, &sawPlain, &sawFailed](const QString &slot, const QString &stored) -> QString {
        const SecretBox::Opened opened = m_box->open(stored);
        if (opened.wasPlain)
            sawPlain = true;
        if (opened.failed) {
            sawFailed = true;
            m_keptSealed.insert(slot, stored);
        }
        return opened.value;
    };

    QString text;
    readText(o, "xtreamHost", xtreamHost);
    readText(o, "xtreamUsername", xtreamUsername);
    text.clear();
    readText(o, "xtreamPassword", text);
    if (!text.isEmpty())
        xtreamPassword = openSecret(SlotPassword, text);
    text.clear();
    readText(o, "tmdbApiKey", text);
    if (!text.isEmpty())
        tmdbApiKey = openSecret(SlotTmdb, text);
    {
        QString kind;
        readText(o, "sourceKind", kind);
        sourceKind = sourceKindFromWord(kind);
    }
    readText(o, "m3uUrl", m3uUrl);
    if (o.contains(QLatin1String("recordingsPath"))) {
        const QJsonValue v = o.value(QLatin1String("recordingsPath"));
        if (v.isNull())
            recordingsPath.reset();
        else if (v.isString())
            recordingsPath = v.toString();
    }
    if (o.value(QLatin1String("tvMode")).isBool()) {
        tvMode = o.value(QLatin1String("tvMode")).toBool();
        tvModeChosen = true;
    }
    readBool(o, "bundleChannels", bundleChannels);
    readReal(o, "playerVolume", playerVolume);
    readInt(o, "bufferSecs", bufferSecs);
    readBool(o, "bufferAuto", bufferAuto);
    readBool(o, "autoStartOnBoot", autoStartOnBoot);
    readBool(o, "autoStartOnWake", autoStartOnWake);
    readInt(o, "bufferLearnedLive", bufferLearnedLive);
    readInt(o, "bufferLearnedVod", bufferLearnedVod);
    readInt(o, "vodSortIndex", vodSortIndex);
    readBool(o, "vodGridView", vodGridView);
    readBool(o, "seriesGridView", seriesGridView);
    readText(o, "supportName", supportName);
    readText(o, "appLanguage", appLanguage);
    readText(o, "accent", accent);
    readBool(o, "glassDesign", glassDesign);
    readText(o, "optik", optik);
    readBool(o, "betaUpdates", betaUpdates);
    readBool(o, "tmdbHintShown", tmdbHintShown);
    readBool(o, "mediathek", mediathek);
    readBool(o, "radio", radio);
    readBool(o, "safeLiveDecoder", safeLiveDecoder);
    readBool(o, "safeFilmDecoder", safeFilmDecoder);
    readReal(o, "videoScale", videoScale);
    if (o.value(QLatin1String("learnedPixelRates")).isObject()) {
        const QJsonObject rates = o.value(QLatin1String("learnedPixelRates")).toObject();
        for (auto it = rates.constBegin(); it != rates.constEnd(); ++it)
            if (it->isDouble() && std::isfinite(it->toDouble()))
                learnedPixelRates.insert(it.key(), it->toDouble());
    }
    {
        const QJsonValue legacy = o.value(QLatin1String("learnedPixelRate"));
        if (legacy.isDouble() && legacy.toDouble() > 0 && std::isfinite(legacy.toDouble())
            && !learnedPixelRates.contains(QStringLiteral("copy")))
            learnedPixelRates.insert(QStringLiteral("copy"), legacy.toDouble());
    }
    readBool(o, "exoPlayerLive", exoPlayerLive);
    readBool(o, "exoPlayerFilme", exoPlayerFilme);
    if (present(o, "exoPlayerFilmeConfigured"))
        readBool(o, "exoPlayerFilmeConfigured", exoPlayerFilmeConfigured);
    else
        exoPlayerFilmeConfigured = o.contains(QLatin1String("exoPlayerFilme"));
    readBool(o, "tunneling", tunneling);
    readBool(o, "afr", afr);
    readBool(o, "bildwegTextur", bildwegTextur);
    readInt(o, "leistungsStufe", leistungsStufe);
    readBool(o, "pufferAufFilmgroesse", pufferAufFilmgroesse);

    if (o.value(QLatin1String("playlists")).isArray()) {
        for (const QJsonValue &v : o.value(QLatin1String("playlists")).toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject po = v.toObject();
            PlaylistRecord r;
            r.id = asText(po.value(QLatin1String("id")));
            r.name = asText(po.value(QLatin1String("name")));
            r.host = asText(po.value(QLatin1String("host")));
            r.user = asText(po.value(QLatin1String("user")));
            r.pass = openSecret(passSlot(r.id), asText(po.value(QLatin1String("pass"))));
            r.kind = asText(po.value(QLatin1String("kind")));
            if (r.kind.isEmpty())
                r.kind = QStringLiteral("xtream");
            r.url = asText(po.value(QLatin1String("url")));
            r.hasKindAndUrl = true;
            playlists.append(r);
        }
    }
    readText(o, "activePlaylistId", activePlaylistId);

    if (o.value(QLatin1String("keymap")).isObject()) {
        const QJsonObject km = o.value(QLatin1String("keymap")).toObject();
        for (auto it = km.constBegin(); it != km.constEnd(); ++it) {
            if (!it->isDouble())
                continue;
            const double d = std::trunc(it->toDouble());
            if (!std::isfinite(d) || d < double(std::numeric_limits<int>::min())
                || d > double(std::numeric_limits<int>::max()))
                continue;
            keymap.insert(it.key(), int(d));
        }
    }

    completePlaylists();
    registerSecrets();

    if (sawFailed)
        CrashLog::note(QStringLiteral(
            "EINSTELLUNGEN: geschuetzte Passwoerter nicht lesbar (Schluessel fehlt oder passt nicht), Felder leer"));

    // Values of an older version that lie in the clear are protected now,
    // not at some later save.
    if (sawPlain && !m_writeGuard) {
        try {
            co_await _write();
        } catch (const std::exception &e) {
            CrashLog::note(QStringLiteral("EINSTELLUNGEN: Schutz der Passwoerter nicht gespeichert: ")
                           + QString::fromUtf8(e.what()));
        }
    }
}

void AppSettings::completePlaylists()
{
    if (playlists.isEmpty() && !xtreamHost.trimmed().isEmpty()) {
        PlaylistRecord r;
        r.id = newPlaylistId();
        r.name = _hostLabel(xtreamHost, 0);
        r.host = xtreamHost;
        r.user = xtreamUsername;
        r.pass = xtreamPassword;
        r.kind = QStringLiteral("xtream");
        r.hasKindAndUrl = false;
        if (m_keptSealed.contains(SlotPassword))
            m_keptSealed.insert(passSlot(r.id), m_keptSealed.value(SlotPassword));
        playlists.append(r);
        activePlaylistId = r.id;
        return;
    }
    if (!playlists.isEmpty() && !activePlaylist())
        activePlaylistId = playlists.first().id;
}

// --- writing ----------------------------------------------------------------------------

QCoro::Task<void> AppSettings::_write()
{
    registerSecrets();
    if (m_writeGuard && !isConfigured())
        co_return; // a damaged file is never overwritten by defaults
    m_writeGuard = false;
    if (!m_file)
        co_return;
    const QString file = *m_file;
    if (anySecretSet()) {
        auto box = m_box;
        co_await box->ensureKey();
    }
    // The singleton is never destroyed; the queue encodes the state as it
    // is when this write's turn comes, so the last write carries the newest.
    AppSettings *self = this;
    co_await writeSafe(file, std::function<QString()>([self] { return self->encode(); }));
}

// --- save operations ---------------------------------------------------------------------

QCoro::Task<void> AppSettings::saveTmdbKey(QString key)
{
    tmdbApiKey = key.trimmed();
    m_keptSealed.remove(SlotTmdb);
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveRecordingsDir(std::optional<QString> path)
{
    if (!path || path->trimmed().isEmpty())
        recordingsPath.reset();
    else
        recordingsPath = path->trimmed();
    co_await _write();
}

QCoro::Task<void> AppSettings::saveControls(std::optional<bool> bundle, std::optional<bool> tv)
{
    if (tv) {
        tvMode = *tv;
        tvModeChosen = true;
    }
    if (bundle)
        bundleChannels = *bundle;
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveTvErkannt()
{
    tvMode = true;
    tvModeChosen = true;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveBuffer(bool autoBuffer, int seconds)
{
    bufferSecs = std::clamp(seconds, 3, 120);
    bufferAuto = autoBuffer;
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveLearnedBuffer(bool live, int seconds)
{
    const int value = std::clamp(seconds, 3, 120);
    int &field = live ? bufferLearnedLive : bufferLearnedVod;
    if (field == value)
        co_return;
    field = value;
    co_await _write();
}

QCoro::Task<void> AppSettings::resetLearnedBuffer()
{
    bufferLearnedLive = 0;
    bufferLearnedVod = 0;
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveKeymap(QMap<QString, int> map)
{
    keymap = std::move(map);
    co_await _write();
}

QCoro::Task<void> AppSettings::saveRadio(bool on)
{
    radio = on;
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveBetaUpdates(bool on)
{
    betaUpdates = on;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveSafeLiveDecoder(bool on)
{
    safeLiveDecoder = on;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveSafeFilmDecoder(bool on)
{
    safeFilmDecoder = on;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveVideoScale(double scale)
{
    if (!std::isfinite(scale))
        co_return;
    videoScale = scale == 0.0 ? 0.0 : std::clamp(scale, 0.4, 1.0);
    co_await _write();
}

QCoro::Task<void> AppSettings::savePlayerVolume(double volume)
{
    if (!std::isfinite(volume))
        co_return;
    playerVolume = std::clamp(volume, 0.0, 100.0);
    co_await _write();
}

QCoro::Task<void> AppSettings::saveTmdbHintShown()
{
    tmdbHintShown = true;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveAutoStart() { co_await _write(); }

QCoro::Task<void> AppSettings::saveSupportName(QString name)
{
    supportName = name.trimmed();
    co_await _write();
}

QCoro::Task<void> AppSettings::saveLeistungsStufe(int level)
{
    leistungsStufe = level;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveBildwegTextur()
{
    bildwegTextur = true;
    co_await _write();
}

QCoro::Task<void> AppSettings::setzeExoPlayerFilmeAusErkennung(bool value)
{
    if (exoPlayerFilmeConfigured || value == exoPlayerFilme)
        co_return;
    exoPlayerFilme = value;
    co_await _write();
}

QCoro::Task<void> AppSettings::saveLearnedPixelRate(QString key, double rate)
{
    if (!(rate > 0) || !std::isfinite(rate))
        co_return;
    learnedPixelRates.insert(key, rate);
    co_await _write();
}

// --- sources and playlists ------------------------------------------------------------------

QCoro::Task<void> AppSettings::saveAccess(QString host, QString pass, QString user)
{
    xtreamHost = trimTrailingSlashes(host);
    xtreamUsername = user.trimmed();
    xtreamPassword = pass.trimmed();
    sourceKind = SourceKind::xtream;
    m3uUrl.clear();
    m_keptSealed.remove(SlotPassword);
    if (PlaylistRecord *p = activePlaylistMutable()) {
        m_keptSealed.remove(passSlot(p->id));
        p->host = xtreamHost;
        p->user = xtreamUsername;
        p->pass = xtreamPassword;
        p->kind = QStringLiteral("xtream");
        p->url.clear();
        p->hasKindAndUrl = true;
    } else if (!xtreamHost.isEmpty()) {
        PlaylistRecord r;
        r.id = newPlaylistId();
        r.name = _hostLabel(xtreamHost, int(playlists.size()));
        r.host = xtreamHost;
        r.user = xtreamUsername;
        r.pass = xtreamPassword;
        r.hasKindAndUrl = false;
        playlists.append(r);
        activePlaylistId = r.id;
    }
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveStalker(QString mac, QString portal)
{
    xtreamHost = trimTrailingSlashes(portal);
    xtreamUsername = mac.trimmed().toUpper();
    xtreamPassword.clear();
    sourceKind = SourceKind::stalker;
    m3uUrl.clear();
    m_keptSealed.remove(SlotPassword);
    if (PlaylistRecord *p = activePlaylistMutable()) {
        m_keptSealed.remove(passSlot(p->id));
        p->kind = QStringLiteral("stalker");
        p->host = xtreamHost;
        p->user = xtreamUsername;
        p->pass.clear();
        p->url.clear();
        p->hasKindAndUrl = true;
    } else if (!xtreamHost.isEmpty()) {
        PlaylistRecord r;
        r.id = newPlaylistId();
        r.name = _hostLabel(xtreamHost, int(playlists.size()));
        r.host = xtreamHost;
        r.user = xtreamUsername;
        r.kind = QStringLiteral("stalker");
        playlists.append(r);
        activePlaylistId = r.id;
    }
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveM3u(QString url)
{
    m3uUrl = url.trimmed();
    sourceKind = SourceKind::m3u;
    xtreamHost.clear();
    xtreamUsername.clear();
    xtreamPassword.clear();
    m_keptSealed.remove(SlotPassword);
    if (PlaylistRecord *p = activePlaylistMutable()) {
        m_keptSealed.remove(passSlot(p->id));
        p->kind = QStringLiteral("m3u");
        p->url = m3uUrl;
        p->host.clear();
        p->user.clear();
        p->pass.clear();
        p->hasKindAndUrl = true;
    } else if (!m3uUrl.isEmpty()) {
        PlaylistRecord r;
        r.id = newPlaylistId();
        r.name = _hostLabel(m3uUrl, int(playlists.size()));
        r.kind = QStringLiteral("m3u");
        r.url = m3uUrl;
        playlists.append(r);
        activePlaylistId = r.id;
    }
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::saveArd()
{
    sourceKind = SourceKind::ard;
    xtreamHost.clear();
    xtreamUsername.clear();
    xtreamPassword.clear();
    m3uUrl.clear();
    m_keptSealed.remove(SlotPassword);
    if (PlaylistRecord *p = activePlaylistMutable()) {
        m_keptSealed.remove(passSlot(p->id));
        p->kind = QStringLiteral("ard");
        p->host.clear();
        p->user.clear();
        p->pass.clear();
        p->url.clear();
        p->name = QString::fromLatin1(ArdName);
        p->hasKindAndUrl = true;
    } else {
        PlaylistRecord r;
        r.id = newPlaylistId();
        r.name = QString::fromLatin1(ArdName);
        r.kind = QStringLiteral("ard");
        playlists.append(r);
        activePlaylistId = r.id;
    }
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::addSourcePlaylist(QString host, SourceKind kind, QString name, QString pass,
                                                 QString url, QString user)
{
    PlaylistRecord r;
    r.id = newPlaylistId();
    r.host = trimTrailingSlashes(host);
    r.user = kind == SourceKind::stalker ? user.trimmed().toUpper() : user.trimmed();
    r.pass = pass.trimmed();
    r.kind = sourceKindWord(kind);
    r.url = url.trimmed();
    const QString trimmedName = name.trimmed();
    if (!trimmedName.isEmpty())
        r.name = trimmedName;
    else if (kind == SourceKind::ard)
        r.name = QString::fromLatin1(ArdName);
    else
        r.name = _hostLabel(kind == SourceKind::m3u ? r.url : r.host, int(playlists.size()));
    playlists.append(r);
    co_await switchPlaylist(r.id);
}

QCoro::Task<void> AppSettings::switchPlaylist(QString id)
{
    const PlaylistRecord *found = nullptr;
    for (const PlaylistRecord &p : std::as_const(playlists))
        if (p.id == id) {
            found = &p;
            break;
        }
    if (!found)
        co_return;
    const PlaylistRecord r = *found;
    activePlaylistId = id;
    xtreamHost = r.host;
    xtreamUsername = r.user;
    xtreamPassword = r.pass;
    sourceKind = r.sourceKind();
    m3uUrl = r.url;
    // A password this key could not open stays kept for the active fields.
    if (m_keptSealed.contains(passSlot(id)))
        m_keptSealed.insert(SlotPassword, m_keptSealed.value(passSlot(id)));
    else
        m_keptSealed.remove(SlotPassword);
    forgetSourceCaches();
    co_await _write();
    bumpRevision();
}

QCoro::Task<void> AppSettings::deletePlaylist(QString id)
{
    const bool wasActive = activePlaylistId == id;
    playlists.removeIf([&id](const PlaylistRecord &p) { return p.id == id; });
    m_keptSealed.remove(passSlot(id));
    if (wasActive) {
        if (!playlists.isEmpty()) {
            co_await switchPlaylist(playlists.first().id);
            co_return;
        }
        activePlaylistId.clear();
        xtreamPassword.clear();
        xtreamUsername.clear();
        xtreamHost.clear();
        // Without any stored playlist the deleted address must not stay
        // active either.
        m3uUrl.clear();
        m_keptSealed.remove(SlotPassword);
        forgetSourceCaches();
    }
    co_await _write();
    bumpRevision();
}

QCoro::Task<bool> AppSettings::renamePlaylist(QString id, QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    PlaylistRecord *target = nullptr;
    for (PlaylistRecord &p : playlists)
        if (p.id == id) {
            target = &p;
            break;
        }
    if (!target)
        co_return false;
    target->name = trimmed;
    co_await _write();
    bumpRevision();
    co_return true;
}

} // namespace vyl
