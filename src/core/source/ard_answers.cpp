#include "core/source/ard_answers.h"

#include "core/source/stable_id.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>

namespace vyl::ard {

using namespace jsondom;

namespace {

constexpr QLatin1String Prefix("ard://");

// The array of an element known to be one (held by value: iterating the
// result of get_array() directly would read a destroyed temporary).
simdjson::dom::array arrayOf(Element e)
{
    // The error code is dropped, so a wrong type would go unnoticed here; callers test is_array()
    // first.
    simdjson::dom::array a;
    (void)e.get_array().get(a);
    return a;
}

bool isWebAddress(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The JSON objects of a list member; none when it is absent or no list.
QList<Element> objectsOf(Element object, std::string_view key)
{
    QList<Element> out;
    const auto list = member(object, key);
    if (!list || !list->is_array())
        return out;
    for (Element e : arrayOf(*list))
        if (e.is_object())
            out.append(e);
    return out;
}

QList<Element> widgets(const PagePtr &page)
{
    return page ? objectsOf(page->root(), "widgets") : QList<Element>();
}
QList<Element> teasers(Element section)
{
    return objectsOf(section, "teasers");
}

QString sectionTitle(Element section)
{
    return textForm(member(section, "title")).trimmed();
}

QString typeOf(Element teaser)
{
    return textForm(member(teaser, "type"));
}

QString target(Element teaser)
{
    // Follows links.target.href and gives a null string as soon as a step is absent or of another
    // type. Callers treat that as a teaser that leads nowhere and skip it.
    auto links = member(teaser, "links");
    if (!isObject(links))
        return {};
    auto t = member(*links, "target");
    if (!isObject(t))
        return {};
    auto href = member(*t, "href");
    if (!href || !href->is_string())
        return {};
    const QString h = textForm(href);
    return h.isEmpty() ? QString() : h;
}

QString image(Element teaser)
{
    auto images = member(teaser, "images");
    if (!isObject(images))
        return {};
    // The order is the preference. The first format with a non-empty src decides: if that is no
    // web address, the result is null and the later formats are not tried.
    for (const char *aspect : {"aspect16x9", "aspect3x4", "aspect1x1"}) {
        auto img = member(*images, aspect);
        if (!isObject(img))
            continue;
        auto src = member(*img, "src");
        if (!src || !src->is_string())
            continue;
        QString s = textForm(src);
        if (s.isEmpty())
            continue;
        s.replace(QLatin1String("{width}"), QLatin1String("640"));
        return isWebAddress(s) ? s : QString();
    }
    return {};
}

QString titleOf(Element teaser)
{
    // The first key found wins even when its text is blank. The title is then empty, and walk()
    // and episodes() drop the teaser.
    for (const char *key : {"longTitle", "shortTitle", "title"})
        if (auto v = member(teaser, key))
            return textForm(v).trimmed();
    return {};
}

QString plotOf(Element teaser)
{
    // Trimming serves just the blank test; a plot with content keeps its outer white space.
    const QString plot = textForm(member(teaser, "synopsis"));
    return plot.trimmed().isEmpty() ? QString() : plot;
}

std::optional<int> durationOf(Element teaser)
{
    bool ok = false;
    // Text that is no whole number, such as "12.5" or an empty one, gives no duration instead of
    // 0.
    const int v = textForm(member(teaser, "duration")).toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Calls take(section title, teaser, target, title) for every teaser of the
// given types with a target and a title, each target once.
template <typename Take>
void walk(const PagePtr &home, std::initializer_list<const char *> types, Take take)
{
    // Spans the whole page, so a target repeated in a later section stays with the first section's
    // heading.
    QSet<QString> seen;
    for (Element section : widgets(home)) {
        const QString heading = sectionTitle(section);
        for (Element teaser : teasers(section)) {
            const QString type = typeOf(teaser);
            if (std::none_of(types.begin(), types.end(), [&](const char *t) { return type == QLatin1String(t); }))
                continue;
            const QString href = target(teaser);
            const QString title = titleOf(teaser);
            if (href.isEmpty() || title.isEmpty() || seen.contains(href))
                continue;
            // Recorded only after the type and title checks, so an untitled teaser does not block
            // a later titled one with the same target.
            seen.insert(href);
            take(heading, teaser, href, title);
        }
    }
}

} // namespace

QString wrap(const QString &pageAddress)
{
    return Prefix + QString::fromLatin1(pageAddress.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

bool isWrapped(const QString &address)
{
    return address.startsWith(Prefix);
}

QString unwrap(const QString &address)
{
    if (!isWrapped(address))
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(
        address.mid(Prefix.size()).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    // The decoder object is used for its hasError(); plain QString::fromUtf8 would replace bad
    // bytes without telling.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(*decoded);
    if (utf8.hasError() || !isWebAddress(text))
        return {};
    return text;
}

PagePtr parsePage(const QByteArray &body)
{
    try {
        // An empty body is read as "{}", so it gives a page that isEmptyPage() reports as empty,
        // not a null one.
        auto doc = std::make_shared<const Document>(body.isEmpty() ? QByteArrayLiteral("{}") : body);
        if (!doc->root().is_object())
            return nullptr;
        return doc;
    } catch (const JsonError &) {
        // The gateway's failures give no page; the caller answers empty.
        return nullptr;
    }
}

bool isEmptyPage(const PagePtr &page)
{
    simdjson::dom::object o;
    // get() returns an error code, which is non-zero when the root is no object; such a page
    // counts as empty.
    if (!page || page->root().get_object().get(o))
        return true;
    return o.begin() == o.end();
}

QString mediaPageAddress(const QString &pageAddress)
{
    return pageAddress + (pageAddress.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
           QStringLiteral("embedded=false&mcV6=true");
}

VodCategoryList categories(const PagePtr &home, const QString &kind)
{
    // The live category is fixed and needs no page, so home may be null here.
    if (kind == QLatin1String("live"))
        return {VodCategory::make({.id = QStringLiteral("Live"), .name = QStringLiteral("Live")})};
    // Any kind other than "live" and "series" is counted as movies.
    const QStringList counted = kind == QLatin1String("series")
                                    ? QStringList{QStringLiteral("show"), QStringLiteral("compilation")}
                                    : QStringList{QStringLiteral("ondemand")};
    VodCategoryList out;
    for (Element section : widgets(home)) {
        const QString heading = sectionTitle(section);
        if (heading.isEmpty())
            continue;
        // Counts teasers by type alone, without walk()'s checks for target, title and repeats, so
        // it can differ from the number of items listed.
        int count = 0;
        for (Element teaser : teasers(section))
            if (counted.contains(typeOf(teaser)))
                ++count;
        // The heading serves as the id because movies() and shows() file their items under the
        // same heading.
        if (count > 0)
            out.append(VodCategory::make({.id = heading, .name = heading, .count = count, .isAdult = false}));
    }
    return out;
}

LiveChannelList liveChannels(const PagePtr &home)
{
    // "Das Erste im Livestream" becomes "Das Erste"; the words are removed only at the end of the
    // title.
    static const QRegularExpression suffix(QStringLiteral("\\s*im Livestream$"));
    LiveChannelList out;
    walk(home, {"live"}, [&](const QString &, Element teaser, const QString &href, const QString &title) {
        LiveChannel c;
        // The id is derived from the target, not the title, so renaming a channel does not change
        // it. The prefix differs per kind, which keeps one address used for two kinds from feeding
        // the same text to stableId().
        c.id = stableId(QStringLiteral("ard-live:") + href);
        c.name = QString(title).remove(suffix);
        c.url = wrap(href);
        c.logo = image(teaser);
        c.categoryId = QStringLiteral("Live");
        out.append(LiveChannel::make(std::move(c)));
    });
    return out;
}

VodItemList movies(const PagePtr &home)
{
    VodItemList out;
    walk(home, {"ondemand", "poster"},
         [&](const QString &heading, Element teaser, const QString &href, const QString &title) {
             VodItem v;
             v.streamId = stableId(QStringLiteral("ard-vod:") + href);
             v.name = title;
             v.url = wrap(href);
             v.icon = image(teaser);
             v.plot = plotOf(teaser);
             v.categoryId = heading.isEmpty() ? QStringLiteral("ARD") : heading;
             v.durationSecs = durationOf(teaser);
             out.append(VodItem::make(std::move(v)));
         });
    return out;
}

SeriesItemList shows(const PagePtr &home, QHash<int, QString> *hrefs)
{
    SeriesItemList out;
    walk(home, {"show", "compilation"},
         [&](const QString &heading, Element teaser, const QString &href, const QString &title) {
             SeriesItem s;
             s.seriesId = stableId(QStringLiteral("ard-show:") + href);
             s.name = title;
             s.cover = image(teaser);
             s.plot = plotOf(teaser);
             s.categoryId = heading.isEmpty() ? QStringLiteral("ARD") : heading;
             s.lastModified = QStringLiteral("");
             // The map is optional. It gets the plain page address, not a wrapped one, because
             // episodes are read from that page.
             if (hrefs)
                 hrefs->insert(s.seriesId, href);
             out.append(SeriesItem::make(std::move(s)));
         });
    return out;
}

EpisodeList episodes(const PagePtr &showPage)
{
    EpisodeList out;
    for (Element section : widgets(showPage)) {
        for (Element teaser : teasers(section)) {
            if (typeOf(teaser) != QLatin1String("ondemand"))
                continue;
            const QString href = target(teaser);
            const QString title = titleOf(teaser);
            if (href.isEmpty() || title.isEmpty())
                continue;
            Episode e;
            e.id = stableId(QStringLiteral("ard-ep:") + href);
            e.title = title;
            e.season = 1;
            // Numbered from the episodes already kept, so skipped teasers leave no gap: after two
            // kept and one skipped, the next is 3.
            e.episodeNum = int(out.size()) + 1;
            e.url = wrap(href);
            e.durationSecs = durationOf(teaser);
            out.append(Episode::make(std::move(e)));
        }
    }
    return out;
}

QString bestStream(const PagePtr &mediaPage)
{
    if (!mediaPage)
        return {};
    const auto list = member(mediaPage->root(), "widgets");
    // The size must be checked before at(0), since value_unsafe() below does not look at the error
    // of a missing entry.
    if (!list || !list->is_array() || arrayOf(*list).size() == 0)
        return {};
    std::optional<Element> step = arrayOf(*list).at(0).value_unsafe();
    // Walks widgets[0].mediaCollection.embedded.streams. Each round checks the value from the
    // round before; the last value is checked after the loop, where a list is expected.
    for (const char *key : {"mediaCollection", "embedded", "streams"}) {
        if (!isObject(step))
            return {};
        step = member(*step, key);
    }
    if (!step || !step->is_array())
        return {};
    // The width is read from the address itself: ".../960x540.mp4" gives 960.
    static const QRegularExpression size(QStringLiteral("(\\d{3,4})x\\d{3,4}"));
    QString hls;
    QString best;
    // Starts below 0 so that an address without a size, which counts as width 0, can still be
    // chosen when nothing wider exists.
    int bestWidth = -1;
    for (Element stream : arrayOf(*step)) {
        if (!stream.is_object())
            continue;
        auto media = member(stream, "media");
        if (!media || !media->is_array())
            continue;
        for (Element m : arrayOf(*media)) {
            if (!m.is_object())
                continue;
            const QString url = textForm(member(m, "url"));
            if (url.isEmpty())
                continue;
            if (textForm(member(m, "mimeType")).contains(QLatin1String("mpegurl"))) {
                // The first HLS address is set aside and never competes on width; it is returned
                // only if no other stream was found.
                if (hls.isEmpty())
                    hls = url;
                continue;
            }
            const auto match = size.match(url);
            const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
            // A strict comparison, so the earlier of two equally wide streams stays.
            if (width > bestWidth) {
                bestWidth = width;
                best = url;
            }
        }
    }
    return best.isEmpty() ? hls : best;
}

} // namespace vyl::ard
