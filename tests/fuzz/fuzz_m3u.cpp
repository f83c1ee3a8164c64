// Playlist text of any shape: cutting it into entries and sorting those into
// the catalogue never crashes, and every entry lands in exactly one place.

#include "core/source/m3u_source.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

using namespace vyl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A real copy: the parser may look at the buffer's own bytes only.
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));

    const QList<M3uEntry> entries = parseM3uEntries(text);
    for (const M3uEntry &e : entries)
        FUZZ_CHECK(!e.title.isEmpty());

    const M3uContent content = parseM3u(text);
    qsizetype episodes = 0;
    for (auto it = content.episodes.cbegin(); it != content.episodes.cend(); ++it) {
        FUZZ_CHECK(!it.value().isEmpty());
        episodes += it.value().size();
    }
    FUZZ_CHECK(content.series.size() == content.episodes.size());
    FUZZ_CHECK(content.live.size() + content.movies.size() + episodes == entries.size());
    for (const auto &c : content.live)
        FUZZ_CHECK(c->id != 0);
    for (const auto &m : content.movies)
        FUZZ_CHECK(m->streamId != 0);

    (void)_clean(QString::fromUtf8(text));
    return 0;
}
