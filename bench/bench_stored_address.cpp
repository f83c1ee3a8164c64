// The stored form of a planned recording's address, on hostile addresses
// of repeated login pairs of an M3U playlist that carries the login in its
// path: one address of 1 MiB side by side with sixteen of 64 KiB (the same
// number of characters). Storing that takes one pass over the address
// gives a ratio near 1 (somewhat more: the large address and its copies do
// not stay in the caches, and its memory comes fresh from the system); a
// pass per login pair gives about 16. The goal of 4 lies between the two.
#include "core/config/app_settings.h"
#include "core/recording/scheduled_recording_service.h"
#include "ratio.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QCoreApplication>

#include <cstdio>

using namespace vyl;

namespace {

constexpr const char *Server = "http://tv.example:8080";

// An address of about the given number of characters: the playlist's
// server, "/hls", then login pairs.
QString addressOf(int chars)
{
    const QString pair = QStringLiteral("/anna/geheim");
    return QString::fromLatin1(Server) + QStringLiteral("/hls") + pair.repeated(chars / int(pair.size())) +
           QStringLiteral("/3.ts");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::TempAppFolder folder;
    test::await(
        AppSettings::instance().saveM3u(QString::fromLatin1(Server) + QStringLiteral("/anna/geheim/playlist.m3u")));

    const QString small = addressOf(64 * 1024);
    const QString large = addressOf(1024 * 1024);
    std::string failures;
    auto check = [&failures](const QString &stored) {
        if (!stored.startsWith(QLatin1String(ScheduledRecording::AccountScheme)) ||
            stored.contains(QLatin1String("geheim")))
            failures = "an address was not stored as the account's reference";
    };
    const PairedRatio p = pairedRatio(
        [&] {
            for (int i = 0; i < 16; ++i)
                check(ScheduledRecording::storedAddress(small, nullptr));
        },
        [&] { check(ScheduledRecording::storedAddress(large, nullptr)); }, 11);
    printPaired("stored address, 16 x 64 KiB (base) against 1 x 1 MiB (ours)", p);
    reportRatio("stored_address_1mib_vs_16x64kib", p.ratio, 4, failures);
    return 0;
}
