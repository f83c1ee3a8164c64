// Stalker portal answers of any shape through every reader of the portal
// source: nothing throws or crashes, every item carries a pseudo-address that
// reads back, and pictures are either none or an http(s) address.

#include "core/source/stalker_answers.h"
#include "fuzz_check.h"

#include <climits>
#include <cstddef>
#include <cstdint>

using namespace vyl;

namespace {

const QString Base = QStringLiteral("http://portal.invalid:8080");

// A pseudo-address the source made: it reads back into a command.
void checkAddress(const QString &address)
{
    FUZZ_CHECK(stalker::isWrapped(address));
    FUZZ_CHECK(stalker::unwrap(address).has_value());
}

void checkPicture(const QString &picture)
{
    FUZZ_CHECK(picture.isEmpty() || picture.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
               || picture.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));

    (void)stalker::isObjectAnswer(body);
    (void)stalker::parseToken(body);
    (void)stalker::parseLink(body);
    if (const auto categories = stalker::parseCategories(body))
        for (const auto &c : *categories)
            FUZZ_CHECK(!c->id.isEmpty() && !c->name.isEmpty());
    if (const auto channels = stalker::parseChannels(body, Base)) {
        for (const auto &c : *channels) {
            FUZZ_CHECK(!c->name.isEmpty());
            checkAddress(c->url);
            checkPicture(c->logo);
        }
    }
    VodItemList movies;
    if (const auto page = stalker::parseMoviePage(body, Base, movies)) {
        (void)page->hasNext(1);
        (void)page->hasNext(INT_MAX);
    }
    for (const auto &m : movies) {
        checkAddress(m->url);
        checkPicture(m->icon);
    }
    SeriesItemList series;
    QHash<int, EpisodeList> episodes;
    (void)stalker::parseSeriesPage(body, Base, series, episodes);
    for (const auto &s : series)
        checkPicture(s->cover);
    for (const EpisodeList &list : std::as_const(episodes))
        for (const auto &e : list)
            checkAddress(e->url);

    // The same bytes as a value of the connection record and as a
    // pseudo-address or a picture value of the portal.
    const QString text = QString::fromUtf8(body);
    (void)stalker::baseOf(text);
    (void)stalker::macOf(text);
    (void)stalker::unwrap(text);
    checkPicture(stalker::logo(Base, text));
    if (!text.contains(QLatin1Char('|'))) {
        const auto back = stalker::unwrap(stalker::wrap(text));
        FUZZ_CHECK(back && back->command == text && back->episode.isNull());
    }
    return 0;
}
