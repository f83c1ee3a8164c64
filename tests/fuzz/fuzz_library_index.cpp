// An HTML directory index of any shape: reading it never crashes, and no
// link leads an entry (and the login sent with it) out of the listed folder.

#include "core/library/library_listing.h"
#include "fuzz_check.h"

#include <QUrl>
#include <cstddef>
#include <cstdint>

using namespace vyl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray html(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString base = QStringLiteral("http://nas/share/filme/");

    const QStringList names = liblisting::indexNames(QString::fromUtf8(html));
    for (const QString &n : names)
        FUZZ_CHECK(!n.isEmpty() && !n.startsWith(QLatin1Char('/')) && !n.endsWith(QLatin1Char('/')));
    for (PrivateKind kind : {PrivateKind::Video, PrivateKind::Image}) {
        for (const MediaEntry &e : liblisting::httpEntries(base, names, kind, "Basic eDp5", "s")) {
            FUZZ_CHECK(e.url && e.url->startsWith(base));
            // What a server makes of the address stays inside the folder.
            const QUrl resolved = QUrl(*e.url).adjusted(QUrl::NormalizePathSegments);
            FUZZ_CHECK(resolved.host() == QLatin1String("nas"));
            FUZZ_CHECK(resolved.path(QUrl::FullyDecoded).startsWith(QLatin1String("/share/filme/")));
        }
    }
    return 0;
}
