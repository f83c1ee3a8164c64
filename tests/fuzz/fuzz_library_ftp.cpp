// FTP directory listings of any shape, machine (MLSD) and classic (LIST):
// reading them never crashes, every item has a name, and the entries built
// from them are files of the listed directory.

#include "core/library/library_listing.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

using namespace vyl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray listing(reinterpret_cast<const char *>(data), qsizetype(size));
    liblisting::FtpTarget target;
    target.host = QStringLiteral("nas");
    target.port = 2121;
    target.directory = QStringLiteral("/filme/");
    const QString prefix = QStringLiteral("ftp://nas:2121/filme/");

    for (const QList<liblisting::FtpItem> &items : {liblisting::parseMlsd(listing), liblisting::parseList(listing)}) {
        for (const liblisting::FtpItem &item : items) {
            FUZZ_CHECK(!item.name.contains(QLatin1Char('\n')));
        }
        for (PrivateKind kind : {PrivateKind::Video, PrivateKind::Image})
            for (const MediaEntry &e : liblisting::ftpEntries(target, items, kind, "s")) {
                FUZZ_CHECK(e.url && e.url->startsWith(prefix));
                FUZZ_CHECK(!e.url->mid(prefix.size()).contains(QLatin1Char('/')));
                FUZZ_CHECK(libfiles::passesKind(e.name, kind));
            }
    }
    return 0;
}
