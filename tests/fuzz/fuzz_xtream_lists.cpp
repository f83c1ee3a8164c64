// Answers to the three list requests of any shape: the parsers never crash
// and never throw (a type error comes back as ParsedList::error), and every
// record they build has an address on the host.

#include "core/xtream/xtream_parsers.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

using namespace vyl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ParseJob job;
    job.json = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    job.host = QStringLiteral("http://example.invalid:8080");
    job.username = QStringLiteral("anna");
    job.password = QStringLiteral("p/w?#ü");
    const QString base = job.host + QLatin1Char('/');

    const auto live = parseLiveList(job);
    for (const auto &c : live.items) {
        FUZZ_CHECK(!c->name.isEmpty());
        FUZZ_CHECK(c->url.startsWith(base + QLatin1String("live/")));
    }
    const auto vod = parseVodList(job);
    for (const auto &m : vod.items)
        FUZZ_CHECK(m->url.startsWith(base + QLatin1String("movie/")));
    (void)parseSeriesList(job);

    // The same answer in a buffer that begins behind free room (as after
    // cutting off a leading part) and has none after its end: the parser
    // must read neither before nor past it.
    ParseJob shifted = job;
    constexpr qsizetype Front = 128;
    shifted.json = QByteArray(Front, ' ') + job.json;
    shifted.json.squeeze();
    shifted.json.remove(0, Front);
    FUZZ_CHECK(shifted.json == job.json);
    FUZZ_CHECK(parseLiveList(shifted).items.size() == live.items.size());
    return 0;
}
