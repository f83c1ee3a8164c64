/*
 * Turns the provider's small JSON answers into records. Each decoder hands its work as a lambda to
 * decode, which turns a JsonError or a thrown Refused into the error of the result, so callers
 * look at error before they use value. An empty answer is read as an empty container, and one of
 * the wrong shape gives a default value instead of an error. Single list elements that lack an
 * essential field are skipped, and the rest of the list is kept.
 */
#include "core/xtream/xtream_answers.h"

#include "core/text/json_dom.h"
#include "core/text/json_reader.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <limits>

namespace vyl {

using namespace jsondom;

namespace {

// The answers these decoders expect are small; a refusal is a few bytes.
constexpr qsizetype RefusalCheckLimit = 64 * 1024;
// Seconds a real number may give before its conversion to an integer would
// be undefined (far beyond any date an account can carry).
constexpr double MaxSeconds = 9.0e15;

// An answer without "auth" is no refusal: the missing number compares unequal to 0.
bool refuses(Element root)
{
    const auto info = member(root, "user_info");
    return root.is_object() && isObject(info) && readInt(member(*info, "auth")) == 0;
}

// What a decoder throws when the answer is the provider's refusal.
struct Refused {};

// Runs a decoder: the errors of the JSON reader and a refusal become the
// result's error.
template<typename T, typename Decode>
Decoded<T> decode(Decode decodeIt)
{
    Decoded<T> out;
    try {
        out.value = decodeIt();
    } catch (const JsonError &e) {
        // A failed decoder leaves a default value, never a half-filled one. For parseVodDetails
        // this means that the result does not hold the item passed in.
        out.value = T();
        out.error = e.message();
    } catch (const Refused &) {
        out.value = T();
        out.error = loginRefusedMessage();
        out.cause = FailureCause::LoginRefused;
    }
    return out;
}

// Without this an empty answer would reach the JSON parser as text that is not JSON and come back
// as an error.
QByteArray orEmpty(const QByteArray &json, const char *empty)
{
    return json.isEmpty() ? QByteArray(empty) : json;
}

} // namespace

QString loginRefusedMessage() { return QStringLiteral("Der Anbieter hat Benutzername oder Passwort abgelehnt."); }

bool isLoginRefusal(const QByteArray &json)
{
    // The size is tested first, so trimmed() copies at most 64 KiB, and a long list answer is
    // turned away without being parsed.
    if (json.size() > RefusalCheckLimit || !json.trimmed().startsWith('{'))
        return false;
    try {
        const Document doc(json);
        return refuses(doc.root());
    } catch (const JsonError &) {
        // Not JSON: no refusal, the caller's parser reports the answer.
        return false;
    }
}

// --- categories ---------------------------------------------------------

ParsedList<VodCategoryList> parseCategoryList(const QByteArray &json)
{
    const auto d = decode<VodCategoryList>([&] {
        VodCategoryList out;
        const Document doc(orEmpty(json, "[]"));
        // Has to come before the array test: a refusal is an object and would otherwise pass as an
        // empty list.
        if (refuses(doc.root()))
            throw Refused();
        if (!doc.root().is_array())
            return out;
        for (Element e : simdjson::dom::array(doc.root())) {
            if (!e.is_object())
                continue;
            const auto id = member(e, "category_id");
            const QString name = text(member(e, "category_name"), "category_name").trimmed();
            // A category needs both an id and a name that is not blank; one without them is left
            // out and the loop goes on.
            if (!id || name.isEmpty())
                continue;
            out.append(VodCategory::make({.id = textForm(id),
                                          .name = name,
                                          .count = readInt32(member(e, "stream_count")),
                                          .isAdult = readInt(member(e, "is_adult")).value_or(0) == 1}));
        }
        return out;
    });
    return {d.value, d.error, d.cause};
}

// --- series details -----------------------------------------------------

namespace {

// Builds one episode, or gives null when it has no usable id, since the address cannot be formed
// without one; the caller drops the null.
EpisodePtr parseEpisode(Element e, int season, const QString &prefix)
{
    const auto id = readInt32(member(e, "id"));
    if (!id)
        return nullptr;
    QString title = text(member(e, "title"), "title").trimmed();
    // Cuts off everything up to the episode tag: "Dark - S01E02 - Pilot" becomes "Pilot". Without
    // a dash and some text after the tag there is no match and the title stays whole.
    static const QRegularExpression tagged(QStringLiteral("S\\d+\\s*E\\d+\\s*-\\s*(.+)$"));
    const auto m = tagged.match(title);
    if (m.hasMatch())
        title = m.captured(1).trimmed();
    const QString extension = stream::safeExtension(text(member(e, "container_extension"), "container_extension"));
    Episode ep;
    if (const auto info = member(e, "info"); isObject(info)) {
        ep.releaseDate = readDate(member(*info, "releasedate"), "releasedate");
        ep.durationSecs = readInt32(member(*info, "duration_secs"));
        // Only a missing number falls back to the "duration" text; a given 0 counts as known and
        // is kept.
        if (!ep.durationSecs)
            ep.durationSecs = readHms(member(*info, "duration"), "duration");
    }
    // Runs after the tag was cut off, so that only a title with nothing in it is replaced:
    // episode_num 5 gives "Episode 5".
    if (title.isEmpty())
        title = QStringLiteral("Episode ") + textForm(member(e, "episode_num"));
    ep.id = *id;
    ep.title = title;
    ep.season = season;
    // An episode without a readable number gets 0 and so sorts ahead of episode 1.
    ep.episodeNum = readInt32(member(e, "episode_num")).value_or(0);
    // The prefix already ends in a slash, so id 42 with extension "mkv" adds "42.mkv". An
    // extension that safeExtension does not accept has become "mp4" by now.
    ep.url = prefix + QString::number(*id) + QLatin1Char('.') + extension;
    return Episode::make(std::move(ep));
}

} // namespace

// Reads the seasons from "episodes", an object whose keys are season numbers and whose values are
// arrays, and the descriptive fields from "info". The two parts are independent: either may be
// missing and the other is still read.
Decoded<SeriesDetails> parseSeriesDetails(const ParseJob &job)
{
    return decode<SeriesDetails>([&] {
        SeriesDetails d;
        const Document doc(orEmpty(job.json, "{}"));
        if (!doc.root().is_object())
            return d;
        const QString prefix = stream::prefix(job.host, "series", job.username, job.password);
        if (const auto episodes = member(doc.root(), "episodes"); isObject(episodes)) {
            for (auto [key, value] : simdjson::dom::object(*episodes)) {
                const auto season = json::parseDecimalInt(key);
                // The range is tested before the casts to int below, which would otherwise turn an
                // oversized key into some other season number.
                if (!season || *season < std::numeric_limits<int>::min() ||
                    *season > std::numeric_limits<int>::max() || !value.is_array())
                    continue;
                EpisodeList list;
                for (Element e : simdjson::dom::array(value))
                    if (e.is_object())
                        if (auto ep = parseEpisode(e, int(*season), prefix))
                            list.append(std::move(ep));
                // The sort must be stable: episodes with the same number, such as several that
                // fell back to 0, keep the order of the answer.
                std::stable_sort(list.begin(), list.end(), [](const EpisodePtr &a, const EpisodePtr &b) {
                    return a->episodeNum < b->episodeNum;
                });
                if (list.isEmpty())
                    continue;
                // A season key met twice (the text "01" and "1") continues the first.
                auto it = std::find_if(d.episodes.begin(), d.episodes.end(),
                                       [&](const SeriesDetails::Season &x) { return x.number == int(*season); });
                if (it != d.episodes.end())
                    it->episodes = list;
                else
                    d.episodes.append({int(*season), list});
            }
        }
        if (const auto info = member(doc.root(), "info"); isObject(info)) {
            auto plot = member(*info, "plot");
            // "description" is read only when there is no "plot" member; a plot that is present
            // but blank does not fall back. The field name passed along follows the same choice.
            d.plot = text(plot ? plot : member(*info, "description"), plot ? "plot" : "description").trimmed();
            // A blank plot becomes the null string, so that absent and blank look the same to the
            // reader of the record.
            if (d.plot.isEmpty())
                d.plot = QString();
            d.cast = text(member(*info, "cast"), "cast");
            d.rating = readReal(member(*info, "rating"));
            d.releaseDate = readDate(member(*info, "releaseDate"), "releaseDate");
            d.episodeRunTime = readInt32(member(*info, "episode_run_time"));
        }
        return d;
    });
}

// --- movie info ---------------------------------------------------------

namespace {

QDateTime releaseDateOf(Element info)
{
    const auto a = member(info, "releasedate");
    // A "releasedate" that is present decides alone, even when it yields no valid date; the other
    // spelling is tried only when it is absent.
    return a ? readDate(a, "releasedate") : readDate(member(info, "release_date"), "release_date");
}

QString trimmedOrNull(const QString &t)
{
    const QString v = t.trimmed();
    return v.isEmpty() ? QString() : v;
}

} // namespace

Decoded<QVariantMap> parseVodInfo(const QByteArray &json)
{
    return decode<QVariantMap>([&] {
        const Document doc(orEmpty(json, "{}"));
        return doc.root().is_object() ? toVariant(doc.root()).toMap() : QVariantMap();
    });
}

// Completes a listed movie with its details. item must not be null, as its fields are read as soon
// as the answer has an "info" object.
Decoded<VodDetailsAnswer> parseVodDetails(const QByteArray &json, VodItemPtr item)
{
    return decode<VodDetailsAnswer>([&] {
        VodDetailsAnswer out{item, false, {}};
        const Document doc(orEmpty(json, "{}"));
        const auto info = member(doc.root(), "info");
        if (!isObject(info))
            return out;
        VodItem::Changes c;
        c.releaseDate = releaseDateOf(*info);
        out.hasInfo = true;
        out.releaseDate = c.releaseDate;
        const auto plot = member(*info, "plot");
        c.plot = trimmedOrNull(text(plot ? plot : member(*info, "description"), plot ? "plot" : "description"));
        c.genre = trimmedOrNull(text(member(*info, "genre"), "genre"));
        // The id and the year already on the listed movie win over the details. A movie without a
        // year takes it from the release date, if that is valid.
        c.tmdbId = item->tmdbId ? item->tmdbId : readInt32(member(*info, "tmdb_id"));
        c.year = item->year;
        if (!c.year && c.releaseDate.isValid())
            c.year = c.releaseDate.date().year();
        c.durationSecs = readInt32(member(*info, "duration_secs"));
        if (!c.durationSecs)
            c.durationSecs = readHms(member(*info, "duration"), "duration");
        out.item = item->copyWith(c);
        return out;
    });
}

Decoded<VodMeta> parseVodMeta(const QByteArray &json)
{
    return decode<VodMeta>([&] {
        VodMeta meta;
        const Document doc(orEmpty(json, "{}"));
        const auto info = member(doc.root(), "info");
        if (!isObject(info))
            return meta;
        meta.genre = trimmedOrNull(text(member(*info, "genre"), "genre"));
        meta.releaseDate = releaseDateOf(*info);
        meta.tmdbId = readInt32(member(*info, "tmdb_id"));
        // Some answers carry the number under the shorter key, which is consulted only when the
        // first gives none.
        if (!meta.tmdbId)
            meta.tmdbId = readInt32(member(*info, "tmdb"));
        return meta;
    });
}

// --- guide --------------------------------------------------------------

namespace {

// Standard Base64, then UTF-8; a text that does not decode stays as it is.
QString base64Text(const QString &raw)
{
    if (raw.isEmpty())
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(raw.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    bool latin = true;
    for (QChar c : raw)
        latin = latin && c.unicode() < 0x80;
    if (!latin || !decoded)
        return raw;
    // Stateless, so that a sequence cut off at the end of the bytes counts as an error instead of
    // being held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        return raw;
    return text;
}

} // namespace

Decoded<EpgEntryList> parseShortEpg(const QByteArray &json)
{
    return decode<EpgEntryList>([&] {
        EpgEntryList out;
        const Document doc(orEmpty(json, "{}"));
        const auto listings = member(doc.root(), "epg_listings");
        if (!doc.root().is_object() || !listings || !listings->is_array())
            return out;
        for (Element e : simdjson::dom::array(*listings)) {
            if (!e.is_object())
                continue;
            const auto start = readInt(member(e, "start_timestamp"));
            const auto stop = readInt(member(e, "stop_timestamp"));
            // Both ends are needed to place a programme in time; an entry that lacks either is
            // skipped.
            if (!start || !stop)
                continue;
            EpgEntry entry;
            const QString title = base64Text(text(member(e, "title"), "title"));
            // An empty title comes back from base64Text as null and leaves the default title of
            // EpgEntry in place.
            if (!title.isNull())
                entry.title = title;
            entry.description = base64Text(text(member(e, "description"), "description"));
            entry.start = QDateTime::fromSecsSinceEpoch(*start);
            entry.stop = QDateTime::fromSecsSinceEpoch(*stop);
            out.append(EpgEntry::make(std::move(entry)));
        }
        return out;
    });
}

// --- account ------------------------------------------------------------

Decoded<XtreamAccount> parseAccount(const QByteArray &json)
{
    return decode<XtreamAccount>([&] {
        XtreamAccount a;
        const Document doc(orEmpty(json, "{}"));
        const auto info = member(doc.root(), "user_info");
        if (!doc.root().is_object() || !isObject(info))
            return a;
        if (refuses(doc.root()))
            throw Refused();
        const auto exp = member(*info, "exp_date");
        std::optional<qint64> expSecs;
        // The expiry may be a real number, a whole number or text. Reals are tested first because
        // is_number() holds for them as well; their fraction is dropped, so 86400.7 gives 86400.
        if (exp && exp->is_double()) {
            const double d = double(*exp);
            if (d >= -MaxSeconds && d <= MaxSeconds) // also false for NaN
                expSecs = qint64(d);
        } else if (exp && exp->is_number()) {
            expSecs = readInt(exp);
        }
        else if (exp)
            expSecs = json::parseDecimalInt(textForm(exp).toStdString());
        // Zero and negative seconds mean no expiry date here, not a date in or before 1970.
        if (expSecs && *expSecs >= 1)
            a.expiry = QDateTime::fromSecsSinceEpoch(*expSecs);
        a.status = text(member(*info, "status"), "status");
        // Only the text form "1" marks a trial; any other value, or none, does not.
        a.trial = textForm(member(*info, "is_trial")) == QLatin1String("1");
        auto textInt = [&](const char *key) -> std::optional<int> {
            const QString t = textForm(member(*info, key));
            if (t.isNull())
                return std::nullopt;
            const auto n = json::parseDecimalInt(t.toStdString());
            // A count outside the range of int is treated as unknown instead of being cut down:
            // "3000000000" gives none.
            if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
                return std::nullopt;
            return int(*n);
        };
        a.activeConnections = textInt("active_cons");
        a.maxConnections = textInt("max_connections");
        return a;
    });
}

} // namespace vyl
