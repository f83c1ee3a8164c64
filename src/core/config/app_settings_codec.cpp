// settings.json: the file's text and its reading, key by key.
#include "core/config/app_settings.h"
#include "core/config/app_settings_detail.h"

#include "core/config/secret_box.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace vyl {

using namespace settings_detail;

namespace {

// --- reading with type rules --------------------------------------------------

bool present(const QJsonObject &o, const char *key)
{
    // A key holding null counts as missing, so the readers below leave the field's default in
    // place.
    const auto it = o.constFind(QLatin1String(key));
    return it != o.constEnd() && !it->isNull() && !it->isUndefined();
}

// The typed readers share one rule: a missing key or a value of another type leaves the field
// untouched instead of emptying it. A number where a text belongs therefore keeps the default.
void readText(const QJsonObject &o, const char *key, QString &field)
{
    if (!present(o, key))
        return;
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        field = v.toString();
}

// Takes real JSON booleans; 1 or "true" leave the field as it was.
void readBool(const QJsonObject &o, const char *key, bool &field)
{
    if (!present(o, key))
        return;
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isBool())
        field = v.toBool();
}

// JSON numbers arrive as doubles. 30.0 passes as 30, while 30.5 and 3000000000 are refused: the
// first would lose its fraction, and converting a double outside the range of int is undefined
// behaviour. On failure the output is not written.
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

// The lenient counterpart of readText, used for playlist records: an id stored as the number 42
// becomes "42" and is not lost. Null and missing values give an empty text, arrays and objects
// their compact JSON.
QString asText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Below this bound a double holds whole numbers exactly and fits into qint64, so they are
        // printed without a fraction or exponent.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        // 17 significant digits are enough to get the same double back when the text is read
        // again.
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
    // Writes a quoted JSON string. Quotes, backslashes and control characters must be escaped or
    // the file would no longer parse; other characters, umlauts included, go out as they are.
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
    // JSON has no form for NaN or infinity, so the fallback takes their place.
    if (!std::isfinite(d))
        d = fallback;
    // Qt formats a number only inside a document, so it is wrapped in an array and the brackets
    // are cut off: "[0.5]" has five characters, and the three from index 1 are "0.5".
    const QByteArray a = QJsonDocument(QJsonArray{d}).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(a.mid(1, a.size() - 2));
}

// Appends one JSON object straight to the caller's string, which must outlive the writer. The
// constructor opens the brace, but end() has to be called by hand, as there is no destructor to
// close it. key() returns the string itself so the value can be appended to it, and exactly one
// value must follow before the next key. A nested writer may share the string if it ends before
// the outer one goes on.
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
        // The comma goes before a key, not after a value, so none is left hanging before the
        // closing brace.
        if (!m_first)
            m_out += QLatin1Char(',');
        m_first = false;
        putString(m_out, QLatin1String(k));
        m_out += QLatin1Char(':');
        return m_out;
    }
    // For names known only at run time, such as those of the key map; they are escaped like the
    // fixed ones.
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

using SecretText = std::function<QString(const QString &slot, const QString &value)>;

// The saved sources; protect seals (or keeps sealed) a secret of a slot.
void writePlaylists(QString &o, const QList<PlaylistRecord> &playlists, const SecretText &protect)
{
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
        // The slot is built from the record's id, not its position, so a kept sealed value stays
        // with its record when others are deleted.
        r.text("pass", protect(passSlot(p.id), p.pass));
        // A record without these two is written short. Reading it back gives kind "xtream", an
        // empty address and a set flag, so the next write carries both keys.
        if (p.hasKindAndUrl) {
            r.text("kind", p.kind);
            r.text("url", protect(urlSlot(p.id), p.url));
        }
        r.end();
    }
    o += QLatin1Char(']');
}

// The saved sources; openSecret opens a stored secret of a slot.
void readPlaylists(const QJsonObject &o, const SecretText &openSecret, QList<PlaylistRecord> &playlists)
{
    if (!o.value(QLatin1String("playlists")).isArray())
        return;
    for (const QJsonValue &v : o.value(QLatin1String("playlists")).toArray()) {
        // An entry that is not an object is skipped, and the remaining ones are still read.
        if (!v.isObject())
            continue;
        const QJsonObject po = v.toObject();
        PlaylistRecord r;
        // The id has to be read before the secrets, because their slots are built from it.
        r.id = asText(po.value(QLatin1String("id")));
        r.name = asText(po.value(QLatin1String("name")));
        r.host = asText(po.value(QLatin1String("host")));
        r.user = asText(po.value(QLatin1String("user")));
        r.pass = openSecret(passSlot(r.id), asText(po.value(QLatin1String("pass"))));
        r.kind = asText(po.value(QLatin1String("kind")));
        // A record without a kind counts as an xtream source.
        if (r.kind.isEmpty())
            r.kind = QStringLiteral("xtream");
        r.url = openSecret(urlSlot(r.id), asText(po.value(QLatin1String("url"))));
        r.hasKindAndUrl = true;
        playlists.append(r);
    }
}

// The learned decoding rates, and the single rate of older files as "copy".
void readPixelRates(const QJsonObject &o, QMap<QString, double> &learnedPixelRates)
{
    if (o.value(QLatin1String("learnedPixelRates")).isObject()) {
        const QJsonObject rates = o.value(QLatin1String("learnedPixelRates")).toObject();
        // Each entry is judged alone: one that is not a number is dropped, and the others are
        // kept.
        for (auto it = rates.constBegin(); it != rates.constEnd(); ++it)
            if (it->isDouble() && std::isfinite(it->toDouble()))
                learnedPixelRates.insert(it.key(), it->toDouble());
    }
    // Looked at after the map, so a "copy" rate found there wins over the single value.
    const QJsonValue legacy = o.value(QLatin1String("learnedPixelRate"));
    if (legacy.isDouble() && legacy.toDouble() > 0 && std::isfinite(legacy.toDouble())
        && !learnedPixelRates.contains(QStringLiteral("copy")))
        learnedPixelRates.insert(QStringLiteral("copy"), legacy.toDouble());
}

// The key map: whole numbers within int only.
void readKeymap(const QJsonObject &o, QMap<QString, int> &keymap)
{
    if (!o.value(QLatin1String("keymap")).isObject())
        return;
    const QJsonObject km = o.value(QLatin1String("keymap")).toObject();
    for (auto it = km.constBegin(); it != km.constEnd(); ++it) {
        if (!it->isDouble())
            continue;
        // Unlike readInt, a fraction is cut off and not refused: 12.9 is taken as 12. A value
        // outside int, such as 3000000000, is skipped.
        const double d = std::trunc(it->toDouble());
        if (!std::isfinite(d) || d < double(std::numeric_limits<int>::min())
            || d > double(std::numeric_limits<int>::max()))
            continue;
        keymap.insert(it.key(), int(d));
    }
}

} // namespace

// Looks at the raw JSON, because load() must know whether to fetch the key before decode() opens
// anything. It has to cover the same places decode() hands to openSecret: three top-level keys,
// and "pass" and "url" of each playlist. A new secret must be added in both, or it could be opened
// without a key.
bool AppSettings::holdsSealedValue(const QJsonObject &o)
{
    auto sealedAt = [](const QJsonValue &v) { return v.isString() && SecretBox::isSealed(v.toString()); };
    if (sealedAt(o.value(QLatin1String("xtreamPassword"))) || sealedAt(o.value(QLatin1String("tmdbApiKey")))
        || sealedAt(o.value(QLatin1String("m3uUrl"))))
        return true;
    if (o.value(QLatin1String("playlists")).isArray())
        for (const QJsonValue &p : o.value(QLatin1String("playlists")).toArray())
            if (p.isObject()
                && (sealedAt(p.toObject().value(QLatin1String("pass")))
                    || sealedAt(p.toObject().value(QLatin1String("url")))))
                return true;
    return false;
}

bool AppSettings::sourceSecretKeptForThisRun() const
{
    // With a lasting key the values are sealed and written, so nothing is limited to this run.
    if (!m_box || !m_box->keyIsTemporary())
        return false;
    // storedFormOf writes a value of the file in the form it had there; any
    // other value is not written.
    auto notStored = [this](const QString &value) { return !value.isEmpty() && !m_formOfValue.contains(value); };
    return notStored(xtreamPassword) || notStored(m3uUrl);
}

// Chooses the text the file gets for a secret. An empty value yields the sealed text that could
// not be opened, or nothing. A lasting key seals the value. With a temporary key the file keeps
// what it held: if the slot held A as "s1" and the user now enters B, "s1" is written again and
// the next start finds A.
QString AppSettings::storedFormOf(const QString &slot, const QString &value) const
{
    const SecretBox *box = m_box.get();
    if (value.isEmpty())
        return m_keptSealed.value(slot);
    if (box && box->keyIsTemporary()) {
        // Never sealed with a key the next start will not have: a value
        // read from the file keeps the form it had there (a value set
        // anew in this session the slot's old one); a new one is kept
        // for this session only.
        const auto known = m_formOfValue.constFind(value);
        return known != m_formOfValue.constEnd() ? *known : m_storedForms.value(slot);
    }
    // Without a box the slot is written empty and not in the clear.
    return box ? box->seal(value) : QString();
}

// Builds the whole file text from memory without waiting, so one call gives one consistent state.
// Secrets pass through storedFormOf(), which expects the key to have been fetched before. A new
// field needs a line here and one in decode(), otherwise it is lost at the next start.
QString AppSettings::encode() const
{
    auto protect = [this](const QString &slot, const QString &value) { return storedFormOf(slot, value); };

    QString out;
    out.reserve(2048);
    ObjectWriter w(out);
    w.text("xtreamHost", xtreamHost);
    w.text("xtreamUsername", xtreamUsername);
    w.text("xtreamPassword", protect(SlotPassword, xtreamPassword));
    w.text("tmdbApiKey", protect(SlotTmdb, tmdbApiKey));
    w.text("sourceKind", sourceKindWord(sourceKind));
    w.text("m3uUrl", protect(SlotM3u, m3uUrl));
    // The missing path is written as null, not left out; decode() reads null as the default
    // folder.
    if (recordingsPath)
        w.text("recordingsPath", *recordingsPath);
    else
        w.key("recordingsPath") += QLatin1String("null");
    // tvModeChosen is not written; decode() derives it from the presence of a boolean "tvMode".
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
        // This is the same string that w writes to, so km must end before w takes the next key.
        // QMap runs in key order, so equal maps give equal text.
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
    writePlaylists(w.key("playlists"), playlists, protect);
    w.text("activePlaylistId", activePlaylistId);
    // Written only when changed, so files without them stay as they were.
    const SettingsValues defaults;
    if (libraryFtpAnonymousUser != defaults.libraryFtpAnonymousUser)
        w.text("libraryFtpAnonymousUser", libraryFtpAnonymousUser);
    if (libraryFtpAnonymousPassword != defaults.libraryFtpAnonymousPassword)
        w.text("libraryFtpAnonymousPassword", libraryFtpAnonymousPassword);
    w.end();
    return out;
}

// Expects the fields at their defaults, as load() leaves them, since keys that are missing or of
// the wrong type change nothing. The order of the keys in the file does not matter. openSecret is
// called during the reading, so the key must be ready when the file holds sealed values.
void AppSettings::decode(const QJsonObject &o, const SecretOpener &openSecret)
{
    QString text;
    readText(o, "xtreamHost", xtreamHost);
    readText(o, "xtreamUsername", xtreamUsername);
    text.clear();
    readText(o, "xtreamPassword", text);
    if (!text.isEmpty())
        xtreamPassword = openSecret(SlotPassword, text);
    // readText leaves its target alone when the key is missing. Without clearing, the stored
    // password would be taken for the TMDB key.
    text.clear();
    readText(o, "tmdbApiKey", text);
    // An empty text is not handed to the opener, so the slot leaves no entry among the stored
    // forms.
    if (!text.isEmpty())
        tmdbApiKey = openSecret(SlotTmdb, text);
    {
        QString kind;
        readText(o, "sourceKind", kind);
        sourceKind = sourceKindFromWord(kind);
    }
    text.clear();
    readText(o, "m3uUrl", text);
    if (!text.isEmpty())
        m3uUrl = openSecret(SlotM3u, text);
    // Asks contains() and not present(), because null carries a meaning here: it resets the path
    // to the default folder. Other types leave the path alone.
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
    // The number is taken without a range check; effectiveBufferSecs() limits it to 3 to 120 when
    // it is used.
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
    readPixelRates(o, learnedPixelRates);
    readBool(o, "exoPlayerLive", exoPlayerLive);
    readBool(o, "exoPlayerFilme", exoPlayerFilme);
    // Without the flag, the presence of "exoPlayerFilme" decides: a file with just that key counts
    // as configured, so detection leaves its value alone. A file with neither key stays open to
    // detection.
    if (present(o, "exoPlayerFilmeConfigured"))
        readBool(o, "exoPlayerFilmeConfigured", exoPlayerFilmeConfigured);
    else
        exoPlayerFilmeConfigured = o.contains(QLatin1String("exoPlayerFilme"));
    readBool(o, "tunneling", tunneling);
    readBool(o, "afr", afr);
    readBool(o, "bildwegTextur", bildwegTextur);
    readInt(o, "leistungsStufe", leistungsStufe);
    readBool(o, "pufferAufFilmgroesse", pufferAufFilmgroesse);

    // Appends to the list, with the opener noting each record's secrets under the slots of its own
    // id.
    readPlaylists(o, openSecret, playlists);
    readText(o, "activePlaylistId", activePlaylistId);
    readText(o, "libraryFtpAnonymousUser", libraryFtpAnonymousUser);
    readText(o, "libraryFtpAnonymousPassword", libraryFtpAnonymousPassword);

    // Inserts into the map entry by entry, so entries with unusable values are missing from it
    // while the rest still apply.
    readKeymap(o, keymap);
}

} // namespace vyl
