// Pages of the broadcaster library's gateway of any shape through every
// reader of the library source: nothing throws or crashes, every item carries
// a pseudo-address, and a pseudo-address reads back only into a web address.

#include "core/source/ard_answers.h"
#include "fuzz_check.h"

#include <QUrl>
#include <cstddef>
#include <cstdint>

using namespace vyl;

namespace {

void checkAddress(const QString &address)
{
    FUZZ_CHECK(ard::isWrapped(address));
    const QString page = ard::unwrap(address);
    if (page.isEmpty())
        return;
    const QUrl url(page);
    FUZZ_CHECK(url.isValid() && !url.host().isEmpty());
    const QString scheme = url.scheme().toLower();
    FUZZ_CHECK(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ard::PagePtr page = ard::parsePage(body);
    FUZZ_CHECK(!page || page->root().is_object());
    (void)ard::isEmptyPage(page);

    for (const char *kind : {"live", "vod", "series"})
        for (const auto &c : ard::categories(page, QString::fromLatin1(kind)))
            FUZZ_CHECK(!c->id.isEmpty() && !c->name.isEmpty());
    for (const auto &c : ard::liveChannels(page))
        checkAddress(c->url);
    for (const auto &m : ard::movies(page))
        checkAddress(m->url);
    QHash<int, QString> hrefs;
    const SeriesItemList shows = ard::shows(page, &hrefs);
    for (const auto &s : shows)
        FUZZ_CHECK(hrefs.contains(s->seriesId));
    int number = 0;
    for (const auto &e : ard::episodes(page)) {
        checkAddress(e->url);
        FUZZ_CHECK(e->episodeNum == ++number);
    }
    (void)ard::bestStream(page);

    // The same bytes as a pseudo-address and as a page address.
    const QString text = QString::fromUtf8(body);
    checkAddress(ard::wrap(text));
    if (ard::isWrapped(text))
        checkAddress(text);
    (void)ard::mediaPageAddress(text);
    return 0;
}
