// A WebDAV multistatus answer of any shape: reading it never crashes, every
// length read is a length, and every entry built from it lies inside the
// listed folder.

#include "core/library/library_listing.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

using namespace vyl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString base = QStringLiteral("http://nas:8080/dav/filme/");

    const QList<liblisting::DavItem> items = liblisting::webDavItems(QString::fromUtf8(body));
    QStringList names;
    QList<std::optional<qint64>> sizes;
    for (const liblisting::DavItem &item : items) {
        FUZZ_CHECK(!item.name.isEmpty() && !item.name.contains(QLatin1Char('/')));
        FUZZ_CHECK(!item.size || *item.size >= 0);
        names.append(item.name);
        sizes.append(item.size);
    }
    for (PrivateKind kind : {PrivateKind::Video, PrivateKind::Image}) {
        const QList<MediaEntry> entries = liblisting::httpEntries(base, names, kind, "Basic eDp5", "s", sizes);
        FUZZ_CHECK(entries.size() <= names.size());
        for (const MediaEntry &e : entries) {
            FUZZ_CHECK(e.url && e.url->startsWith(base) && e.url->size() > base.size());
            FUZZ_CHECK(libfiles::passesKind(e.name, kind));
            FUZZ_CHECK(liblisting::insideFolder(base, e.url->mid(base.size())).has_value());
        }
    }
    return 0;
}
