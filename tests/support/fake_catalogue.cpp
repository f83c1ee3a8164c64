/*
 * Computes the JSON lists, detail answers and playlists of a made-up TV provider from item indexes
 * instead of stored data. mix() turns an index into a scattered number, from which words() and
 * yearOf() make titles and years, so the lists, the detail answers and FakeCatalogue::m3u name the
 * same item alike. The JSON is put together as bytes: field() and fieldRaw() each leave a comma
 * behind, and closeObject() takes the last one away. Detail answers turn an id back into its index
 * by subtracting the id of index 0. generateVodStreams() and generateM3u() build bodies of a
 * chosen length, the latter with a layout of its own.
 */
#include "support/fake_catalogue.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

namespace vyl::test {

namespace {

// The names are drawn from here by position, so adding, removing or moving a word changes
// generated titles. The bytes are read as UTF-8, and the umlauts give the titles non-ASCII
// characters.
const char *const Words[] = {"Nacht", "Stadt", "Schatten", "Über", "Café", "Reise", "Fluss", "Sommer", "Grenze",
                             "Licht", "Spiel", "Berg", "Jäger", "Stern", "Zeit", "Meer", "König", "Wolf",
                             "Geheimnis", "Insel", "Spur", "Feuer", "Herz", "Dunkel", "Brücke", "Sturm"};
constexpr int WordCount = int(sizeof(Words) / sizeof(Words[0]));

// Scatters neighbouring indexes without any random state, so an index gives the same value on each
// run. The multiplications wrap at 32 bits, which is well defined for unsigned numbers. 0 stays 0,
// so index 0 picks the first entry of a table.
quint32 mix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Word k depends on i and k but not on n, so words(i, 1) is the first word of words(i, 3).
// words(0, 1) is "Nacht", since mix(0) % 26 is 0. Different indexes often share a word; callers
// that need distinct names add a number.
QString words(int i, int n)
{
    QStringList parts;
    for (int k = 0; k < n; ++k)
        parts << QString::fromUtf8(Words[mix(quint32(i * 7 + k * 131)) % WordCount]);
    return parts.join(QLatin1Char(' '));
}

// JSON string the way PHP's json_encode writes it: "/" escaped, non-ASCII
// either raw or as \u escapes.
void str(QByteArray &out, const QString &s, bool unicodeEscapes = false)
{
    out += '"';
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u == '"' || u == '\\' || u == '/') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20) {
            out += "\\u00";
            out += QByteArray::number(u, 16).rightJustified(2, '0');
        } else if (u < 0x80) {
            out += char(u);
        } else if (unicodeEscapes) {
            out += "\\u";
            out += QByteArray::number(u, 16).rightJustified(4, '0');
        } else {
            out += QString(c).toUtf8();
        }
    }
    out += '"';
}

// The key is written without escaping, so it must not contain quotes or backslashes.
void key(QByteArray &out, const char *k)
{
    out += '"';
    out += k;
    out += "\":";
}

// Leaves a comma after the value. The object has to be ended with closeObject(), or another member
// has to follow.
void field(QByteArray &out, const char *k, const QString &v, bool unicodeEscapes = false)
{
    key(out, k);
    str(out, v, unicodeEscapes);
    out += ',';
}

// raw goes in as it stands and must be a complete JSON value: a number, or text that already has
// its quotes.
void fieldRaw(QByteArray &out, const char *k, const QByteArray &raw)
{
    key(out, k);
    out += raw;
    out += ',';
}

// Takes away the comma of the last member, as JSON allows none before the brace. An object without
// members has no such comma and closes as {}. No comma follows the brace; the caller adds one
// where more is to come.
void closeObject(QByteArray &out)
{
    if (out.endsWith(','))
        out.chop(1);
    out += '}';
}

// The remainder runs from 0 to 74, so the years run from 1950 to 2024.
int yearOf(int i) { return 1950 + int(mix(quint32(i) + 99) % 75); }

// Ids count up from firstId, and the id also picks the word of the name. Two ids in three are
// quoted text: with firstId 1 the list starts "1", "2", 3.
QByteArray categories(int count, int firstId, const char *prefix)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += '{';
        // Some panels send the id as a number.
        fieldRaw(out, "category_id", i % 3 == 2 ? QByteArray::number(firstId + i) : '"' + QByteArray::number(firstId + i) + '"');
        field(out, "category_name", QStringLiteral("%1 %2").arg(QLatin1String(prefix), words(firstId + i, 1)));
        fieldRaw(out, "parent_id", "0");
        closeObject(out);
    }
    out += ']';
    return out;
}

} // namespace

// The running number keeps names apart when two channels draw the same word: index 0 is "DE: Nacht
// 1 HD".
QString FakeCatalogue::channelName(int i) const { return QStringLiteral("DE: %1 %2 HD").arg(words(i, 1)).arg(i + 1); }

// The first three names differ only in the quality at the end, so they read as one channel in
// three versions. Index 3 has neither quality nor number, and index 4 is "DE: HLS Kanal 5".
QString FakeCatalogue::hlsChannelName(int i) const
{
    static const char *const Bundle[] = {"FHD", "HD", "SD"};
    if (i < 3)
        return QStringLiteral("DE: Hafen HLS %1").arg(QLatin1String(Bundle[i]));
    if (i == 3)
        return QStringLiteral("DE: Welle HLS");
    return QStringLiteral("DE: HLS Kanal %1").arg(i + 1);
}

// The way back from a stream id to its index, or -1 when the id is not one of the HLS channels. It
// relies on their ids running on without a gap from hlsChannelId(0).
int FakeCatalogue::hlsIndex(int streamId) const
{
    const int i = streamId - hlsChannelId(0);
    return i >= 0 && i < m_sizes.hlsChannels ? i : -1;
}

// Titles of two or three words, most with the year; every twentieth title
// is listed twice more in other qualities ("… HD", "… 4K"), as providers do,
// so a movie has a few variants at most.
QString FakeCatalogue::movieTitle(int i) const
{
    // Indexes 11 and 12 of each twenty are copies of index 10: subtracting copy gives work = 10
    // for all three. Words and year come from work, so the titles differ only in the " HD" or "
    // 4K" before the year.
    const int copy = i % 20 == 11 ? 1 : i % 20 == 12 ? 2 : 0;
    const int work = i - copy;
    // An even work gets two words, an odd one three. The offset of 500 keeps the draw apart from
    // that of the channel names.
    QString t = words(work + 500, 2 + work % 2);
    if (copy > 0)
        t += copy == 1 ? QStringLiteral(" HD") : QStringLiteral(" 4K");
    // Works whose last digit is 7, 8 or 9 go without a year.
    return work % 10 < 7 ? QStringLiteral("%1 (%2)").arg(t).arg(yearOf(work)) : t;
}

QString FakeCatalogue::seriesTitle(int i) const { return QStringLiteral("%1 %2").arg(words(i + 900, 2)).arg(i + 1); }

// The first ids 1, 101 and 201 keep the three lists free of shared ids as long as the live and
// film lists hold at most 100 categories each.
QByteArray FakeCatalogue::liveCategories() const { return categories(m_sizes.liveCategories, 1, "Live"); }
QByteArray FakeCatalogue::vodCategories() const { return categories(m_sizes.vodCategories, 101, "Filme"); }
QByteArray FakeCatalogue::seriesCategories() const { return categories(m_sizes.seriesCategories, 201, "Serien"); }

// An empty categoryId means the whole list. HLS channels come first and "num" counts on through
// both kinds; it is the place in the full list, so a filtered answer has gaps in it.
QByteArray FakeCatalogue::liveStreams(const QString &categoryId) const
{
    QByteArray out = "[";
    out.reserve((m_sizes.hlsChannels + m_sizes.channels) * 330);
    auto channel = [&](int num, int id, const QString &name, const QString &cat, const QString &epgId, qint64 added,
                       bool archive) {
        if (!categoryId.isEmpty() && cat != categoryId)
            return;
        // Asks whether anything follows the opening bracket yet. The index could not tell, because
        // the filter may have skipped the entries before.
        if (out.size() > 1)
            out += ',';
        out += '{';
        fieldRaw(out, "num", QByteArray::number(num));
        field(out, "name", name);
        field(out, "stream_type", QStringLiteral("live"));
        fieldRaw(out, "stream_id", QByteArray::number(id));
        field(out, "stream_icon", QStringLiteral("%1logos/%2.png").arg(m_imageBase).arg(id));
        field(out, "epg_channel_id", epgId);
        field(out, "added", QString::number(added));
        field(out, "is_adult", QStringLiteral("0"));
        field(out, "category_id", cat);
        field(out, "custom_sid", QString());
        fieldRaw(out, "tv_archive", archive ? "1" : "0");
        field(out, "direct_source", QString());
        field(out, "tv_archive_duration", archive ? QStringLiteral("7") : QStringLiteral("0"));
        closeObject(out);
    };
    // All HLS channels sit in the first category and have no archive. Their EPG ids equal the
    // tvg-id values in m3u(), so both sources lead to the same programme.
    for (int i = 0; i < m_sizes.hlsChannels; ++i)
        channel(i + 1, hlsChannelId(i), hlsChannelName(i), liveCategoryId(0),
                QStringLiteral("hls%1.de").arg(hlsChannelId(i)), 1'640'000'000 + i * 60, false);
    // qMax keeps the remainder from dividing by zero when no categories are configured. Every
    // fourth channel, from index 0 on, has an archive with a duration of 7.
    for (int i = 0; i < m_sizes.channels; ++i)
        channel(m_sizes.hlsChannels + i + 1, channelId(i), channelName(i),
                liveCategoryId(i % qMax(1, m_sizes.liveCategories)), QStringLiteral("kanal%1.de").arg(i + 1),
                1'650'000'000 + i * 60, i % 4 == 0);
    out += ']';
    return out;
}

// With newestAddedSecs set, the last movie gets exactly that time and each one before it is three
// hours older: of 100 movies, index 99 is the newest and index 91 is a day older. Otherwise the
// times rise by 37 seconds from a fixed start. The 64-bit cast matters for long lists: 200000 *
// 10800 no longer fits an int.
qint64 FakeCatalogue::addedSecs(int movie) const
{
    if (m_sizes.newestAddedSecs > 0)
        return m_sizes.newestAddedSecs - qint64(m_sizes.movies - 1 - movie) * 3 * 3600;
    return 1'600'000'000 + qint64(movie) * 37;
}

QByteArray FakeCatalogue::vodStreams(const QString &categoryId) const
{
    QByteArray out = "[";
    out.reserve(qint64(m_sizes.movies) * 330);
    for (int i = 0; i < m_sizes.movies; ++i) {
        const QString cat = vodCategoryId(i % qMax(1, m_sizes.vodCategories));
        if (!categoryId.isEmpty() && cat != categoryId)
            continue;
        if (out.size() > 1)
            out += ',';
        out += '{';
        fieldRaw(out, "num", QByteArray::number(i + 1));
        field(out, "name", movieTitle(i), i % 5 == 0);
        field(out, "stream_type", QStringLiteral("movie"));
        // Now and then the id arrives as text.
        fieldRaw(out, "stream_id", i % 20 == 7 ? '"' + QByteArray::number(movieId(i)) + '"' : QByteArray::number(movieId(i)));
        field(out, "stream_icon",
              QStringLiteral("%1posters/w600_and_h900/%2-%3.jpg")
                  .arg(m_imageBase)
                  .arg(movieId(i))
                  .arg(mix(i), 8, 16, QLatin1Char('0')));
        // The remainder 0 to 89 gives ratings from 1.0 to 9.9. The next line repeats the formula
        // and halves it, so 9.9 goes with 4.95; change both together.
        field(out, "rating", QString::number(1 + (mix(i) % 90) / 10.0, 'f', 1));
        fieldRaw(out, "rating_5based", QByteArray::number((1 + (mix(i) % 90) / 10.0) / 2, 'f', 2));
        field(out, "added", QString::number(addedSecs(i)));
        field(out, "is_adult", QStringLiteral("0"));
        field(out, "category_id", cat);
        field(out, "container_extension", i % 3 == 0 ? QStringLiteral("mp4") : QStringLiteral("mkv"));
        field(out, "custom_sid", QString());
        field(out, "direct_source", QString());
        closeObject(out);
    }
    out += ']';
    return out;
}

// Filters and separates entries as vodStreams() does. Name, plot, cast, rating, date and run time
// are written again in seriesInfo(), so a change here belongs there too.
QByteArray FakeCatalogue::seriesList(const QString &categoryId) const
{
    QByteArray out = "[";
    for (int i = 0; i < m_sizes.series; ++i) {
        const QString cat = seriesCategoryId(i % qMax(1, m_sizes.seriesCategories));
        if (!categoryId.isEmpty() && cat != categoryId)
            continue;
        if (out.size() > 1)
            out += ',';
        out += '{';
        fieldRaw(out, "num", QByteArray::number(i + 1));
        field(out, "name", seriesTitle(i));
        fieldRaw(out, "series_id", QByteArray::number(seriesId(i)));
        field(out, "cover", QStringLiteral("%1covers/%2.jpg").arg(m_imageBase).arg(seriesId(i)));
        field(out, "plot", QStringLiteral("Eine Serie über %1.").arg(words(i, 3)));
        field(out, "cast", QStringLiteral("Anna Beispiel, Bert Muster"));
        field(out, "genre", QStringLiteral("Drama"));
        field(out, "releaseDate", QStringLiteral("%1-03-01").arg(yearOf(i)));
        field(out, "last_modified", QString::number(1'690'000'000 + i));
        field(out, "rating", QStringLiteral("8.1"));
        fieldRaw(out, "rating_5based", "4.05");
        field(out, "episode_run_time", QStringLiteral("45"));
        field(out, "category_id", cat);
        closeObject(out);
    }
    out += ']';
    return out;
}

QByteArray FakeCatalogue::seriesInfo(int id) const
{
    const int i = id - seriesId(0);
    // An unknown id still gets well-formed JSON, but "episodes" is an empty array there, while a
    // known series has an object with the season numbers as keys.
    if (i < 0 || i >= m_sizes.series)
        return "{\"seasons\":[],\"info\":{},\"episodes\":[]}";
    QByteArray out = "{\"seasons\":[],\"info\":{";
    field(out, "name", seriesTitle(i));
    field(out, "plot", QStringLiteral("Eine Serie über %1.").arg(words(i, 3)));
    field(out, "cast", QStringLiteral("Anna Beispiel, Bert Muster"));
    field(out, "rating", QStringLiteral("8.1"));
    field(out, "releaseDate", QStringLiteral("%1-03-01").arg(yearOf(i)));
    field(out, "episode_run_time", QStringLiteral("45"));
    closeObject(out);
    out += ",\"episodes\":{";
    for (int s = 1; s <= m_sizes.seasons; ++s) {
        if (s > 1)
            out += ',';
        out += '"' + QByteArray::number(s) + "\":[";
        // Listed in reverse order: the client sorts them.
        for (int e = m_sizes.episodesPerSeason; e >= 1; --e) {
            // The loop counts down, so the first entry written is the highest episode; each later
            // one needs the comma.
            if (e < m_sizes.episodesPerSeason)
                out += ',';
            out += '{';
            field(out, "id", QString::number(episodeId(i, s, e)));
            fieldRaw(out, "episode_num", QByteArray::number(e));
            field(out, "title", QStringLiteral("%1 S%2E%3 - Folge %4")
                                    .arg(seriesTitle(i))
                                    .arg(s, 2, 10, QLatin1Char('0'))
                                    .arg(e, 2, 10, QLatin1Char('0'))
                                    .arg(e));
            field(out, "container_extension", QStringLiteral("mkv"));
            out += "\"info\":{";
            // The fixed digits keep the date valid: months run from 01 to 09 and days from 10 to
            // 19. Season 1, episode 3 gives "-02-13" after the year.
            field(out, "releasedate", QStringLiteral("%1-0%2-1%3").arg(yearOf(i)).arg(s % 9 + 1).arg(e % 10));
            fieldRaw(out, "duration_secs", "2700");
            field(out, "duration", QStringLiteral("00:45:00"));
            closeObject(out);
            // closeObject() has just ended "info" and left no comma, but "season" still follows in
            // the episode.
            out += ",";
            fieldRaw(out, "season", QByteArray::number(s));
            closeObject(out);
        }
        out += ']';
    }
    out += "}}";
    return out;
}

QByteArray FakeCatalogue::vodInfo(int id) const
{
    const int i = id - movieId(0);
    // For an unknown id "info" is an empty array instead of an object, so a client has to check
    // the type before it reads members.
    if (i < 0 || i >= m_sizes.movies)
        return "{\"info\":[],\"movie_data\":{}}";
    QByteArray out = "{\"info\":{";
    fieldRaw(out, "tmdb_id", QByteArray::number(movieTmdbId(i)));
    field(out, "name", movieTitle(i));
    field(out, "plot", QStringLiteral("Ein Film über %1.").arg(words(i, 3)));
    field(out, "genre", QStringLiteral("Drama, Krimi"));
    field(out, "releasedate", QStringLiteral("%1-05-17").arg(yearOf(i)));
    // 5405 seconds are 1 h 30 min 5 s, the same length as the text below; keep the two in step.
    fieldRaw(out, "duration_secs", "5405");
    field(out, "duration", QStringLiteral("01:30:05"));
    closeObject(out);
    out += ",\"movie_data\":{";
    fieldRaw(out, "stream_id", QByteArray::number(id));
    field(out, "container_extension", QStringLiteral("mkv"));
    closeObject(out);
    out += '}';
    return out;
}

// Programmes of half an hour without gaps, each ending where the next begins. A limit of zero or
// less gives an empty list.
QByteArray FakeCatalogue::shortEpg(int streamId, int limit, qint64 nowSecs) const
{
    QByteArray out = "{\"epg_listings\":[";
    // Rounds down to the half hour, so the first programme is the one running now: 1700000100
    // leaves a remainder of 900 and starts at 1699999200.
    const qint64 start0 = nowSecs - nowSecs % 1800;
    for (int k = 0; k < qMax(0, limit); ++k) {
        if (k)
            out += ',';
        out += '{';
        const qint64 start = start0 + k * 1800;
        // The ids of neighbouring streams stay apart for up to 100 entries per stream.
        field(out, "id", QString::number(streamId * 100 + k));
        // Title and description are sent as Base64 of their UTF-8 bytes, so a client has to decode
        // them before showing them.
        field(out, "title", QString::fromLatin1(QStringLiteral("Sendung %1 – Teil %2").arg(streamId).arg(k + 1).toUtf8().toBase64()));
        field(out, "description", QString::fromLatin1(QStringLiteral("Beschreibung %1").arg(k + 1).toUtf8().toBase64()));
        // This text is in the local time zone of the process; the timestamps below do not depend
        // on the zone.
        field(out, "start", QDateTime::fromSecsSinceEpoch(start).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        field(out, "start_timestamp", QString::number(start));
        field(out, "stop_timestamp", QString::number(start + 1800));
        closeObject(out);
    }
    out += "]}";
    return out;
}

// The account is active whatever the time, since the expiry is set 30 days after the nowSecs
// passed in. "auth" is a number, the other members are text.
QByteArray FakeCatalogue::account(qint64 nowSecs) const
{
    QByteArray out = "{\"user_info\":{";
    field(out, "username", QStringLiteral("anna"));
    fieldRaw(out, "auth", "1");
    field(out, "status", QStringLiteral("Active"));
    field(out, "exp_date", QString::number(nowSecs + 30 * 86400));
    field(out, "is_trial", QStringLiteral("0"));
    field(out, "active_cons", QStringLiteral("1"));
    field(out, "max_connections", QStringLiteral("2"));
    closeObject(out);
    out += ",\"server_info\":{";
    field(out, "url", QStringLiteral("127.0.0.1"));
    field(out, "timezone", QStringLiteral("Europe/Berlin"));
    closeObject(out);
    out += '}';
    return out;
}

QByteArray FakeCatalogue::m3u(const QString &base, const QString &user, const QString &pass) const
{
    QByteArray out = "#EXTM3U\n";
    // User and password become parts of a path, so a "/" or a space in them must be encoded to
    // keep the address whole.
    const QString u = QString::fromLatin1(QUrl::toPercentEncoding(user));
    const QString p = QString::fromLatin1(QUrl::toPercentEncoding(pass));
    // Same ids and names as in liveStreams(), with .m3u8 as the ending; the ordinary channels
    // below end in .ts.
    for (int i = 0; i < m_sizes.hlsChannels; ++i)
        out += QStringLiteral("#EXTINF:-1 tvg-id=\"hls%1.de\" tvg-name=\"%2\" tvg-logo=\"%3logos/%1.png\" group-title=\"Live %4\",%2\n%5/live/%6/%7/%1.m3u8\n")
                   .arg(hlsChannelId(i)).arg(hlsChannelName(i)).arg(m_imageBase).arg(liveCategoryId(0))
                   .arg(base, u, p).toUtf8();
    for (int i = 0; i < m_sizes.channels; ++i)
        out += QStringLiteral("#EXTINF:-1 tvg-id=\"kanal%1.de\" tvg-name=\"%2\" tvg-logo=\"%3logos/%4.png\" group-title=\"Live %5\",%2\n%6/live/%7/%8/%4.ts\n")
                   .arg(i + 1).arg(channelName(i)).arg(m_imageBase).arg(channelId(i))
                   .arg(liveCategoryId(i % qMax(1, m_sizes.liveCategories))).arg(base, u, p).toUtf8();
    for (int i = 0; i < m_sizes.movies; ++i)
        out += QStringLiteral("#EXTINF:-1 tvg-name=\"%1\" tvg-logo=\"%2posters/%3.jpg\" group-title=\"Filme %4\",%1\n%5/movie/%6/%7/%3.mkv\n")
                   .arg(movieTitle(i)).arg(m_imageBase).arg(movieId(i))
                   .arg(vodCategoryId(i % qMax(1, m_sizes.vodCategories))).arg(base, u, p).toUtf8();
    // A playlist has no series level, so each episode is an entry of its own: 10 series with 2
    // seasons of 5 episodes make 100 entries. They are listed in rising order, unlike in
    // seriesInfo().
    for (int i = 0; i < m_sizes.series; ++i)
        for (int s = 1; s <= m_sizes.seasons; ++s)
            for (int e = 1; e <= m_sizes.episodesPerSeason; ++e)
                out += QStringLiteral("#EXTINF:-1 tvg-logo=\"%1covers/%2.jpg\" group-title=\"Serien %3\",%4 S%5E%6\n%7/series/%8/%9/%10.mkv\n")
                           .arg(m_imageBase).arg(seriesId(i))
                           .arg(seriesCategoryId(i % qMax(1, m_sizes.seriesCategories))).arg(seriesTitle(i))
                           .arg(s, 2, 10, QLatin1Char('0')).arg(e, 2, 10, QLatin1Char('0'))
                           .arg(base, u, p).arg(episodeId(i, s, e)).toUtf8();
    return out;
}

QByteArray generateVodStreams(int count)
{
    CatalogueSizes sizes;
    sizes.movies = count;
    sizes.vodCategories = 40;
    return FakeCatalogue(sizes).vodStreams();
}

QByteArray generateM3u(int count, const QString &base)
{
    // About 125 bytes an entry, the size of a typical provider playlist.
    QByteArray out = "#EXTM3U x-tvg-url=\"http://127.0.0.1:8080/epg.xml\"\r\n";
    // Reserves a little more than the average entry needs, so a long list seldom has to be moved
    // while it grows.
    out.reserve(qint64(count) * 140);
    const QByteArray host = base.toUtf8();
    for (int i = 0; i < count; ++i) {
        // Taken from the mixed index, so the kinds alternate irregularly; about half are live,
        // three in ten movies and two in ten episodes.
        const int kind = int(mix(quint32(i)) % 10); // 0-4 live, 5-7 movie, 8-9 episode
        // Every seventh entry ends its lines with \r\n, the others with \n, so a parser meets both
        // in one list.
        const QByteArray crlf = i % 7 == 0 ? "\r\n" : "\n";
        const QByteArray n = QByteArray::number(i);
        if (kind < 5) {
            const QByteArray name = words(i, 1).toUtf8() + " " + n;
            // Live addresses have neither a /live/ part nor a file ending, while movies and
            // episodes have both a path word and an ending.
            out += "#EXTINF:-1 tvg-logo=\"http://127.0.0.1/l/" + n +
                   ".png\" group-title=\"DE | Sender\"," + name + crlf + host + "/u/p/" + n + crlf;
        } else if (kind < 8) {
            out += "#EXTINF:-1 tvg-logo=\"http://127.0.0.1/p/" + n + ".jpg\" group-title=\"Filme " +
                   QByteArray::number(i % 30) + "\"," + words(i, 2).toUtf8() + " (" + QByteArray::number(yearOf(i)) +
                   ")" + crlf + host + "/movie/u/p/" + n + ".mkv" + crlf;
        } else {
            // Entry 2003 belongs to show 3 and becomes S04E13: 1 + 2003 % 5 and 10 + 2003 % 20.
            // Seasons run from 1 to 5 and episodes from 10 to 29, so the single "0" in front of
            // the season is enough for two digits.
            const int show = i % 2000;
            out += "#EXTINF:-1 tvg-logo=\"http://127.0.0.1/c/" + QByteArray::number(show) +
                   ".jpg\" group-title=\"Serien\"," + words(show, 2).toUtf8() + " S0" + QByteArray::number(1 + i % 5) +
                   "E" + QByteArray::number(10 + i % 20) + crlf + host + "/series/u/p/" + n + ".mp4" + crlf;
        }
    }
    return out;
}

} // namespace vyl::test
