/*
 * Passes a stream address to the system's address handler, after checks that reject anything but a
 * well-formed network address. A refusal is logged and gives false, while an accepted address
 * gives whatever the handler answers. Both function-local statics live for the whole process, so a
 * replaced opener stays until it is set again.
 */
#include "player/externer_player.h"

#include "core/diagnostics/crash_log.h"
#include "core/utils/redact.h"

#include <QDesktopServices>
#include <QUrl>
#include <optional>

namespace vyl {

namespace {

ExternerPlayer::Opener &testOpener()
{
    static ExternerPlayer::Opener opener;
    return opener;
}

std::optional<int> &cachedCount()
{
    static std::optional<int> count;
    return count;
}

} // namespace

bool ExternerPlayer::isAllowedScheme(const QString &scheme)
{
    // The scheme is lowered first, so "RTSP" matches "rtsp"; an empty scheme matches nothing.
    static const QStringList allowed = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtsp"),
                                        QStringLiteral("rtmp"), QStringLiteral("rtmps"), QStringLiteral("ftp")};
    return allowed.contains(scheme.toLower());
}

void ExternerPlayer::setOpenerForTest(Opener opener) { testOpener() = std::move(opener); }

QCoro::Task<bool> ExternerPlayer::oeffnen(QString url, std::chrono::milliseconds position, QString label)
{
    // Whole seconds, rounded down: 1999 ms is logged as 1s. Position and label go only into this
    // note, not to the opener.
    CrashLog::note(QStringLiteral("EXTERN uebergeben an fremden Player (%1s, %2)").arg(position.count() / 1000).arg(label));
    QString failure;
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.trimmed().isEmpty() || !parsed.isValid() || parsed.host().isEmpty())
        failure = QStringLiteral("ungueltige Adresse %1").arg(url);
    else if (!isAllowedScheme(parsed.scheme()))
        failure = QStringLiteral("Schema \"%1\" wird nicht weitergegeben: %2").arg(parsed.scheme(), url);
    else {
        // The platform's answer is the result.
        co_return testOpener() ? testOpener()(parsed.toString()) : QDesktopServices::openUrl(parsed);
    }
    // The failure text contains the address, so it goes through Redact::text before it is logged.
    CrashLog::note(QStringLiteral("EXTERN fehlgeschlagen: ") + Redact::text(failure));
    co_return false;
}

QCoro::Task<int> ExternerPlayer::anzahl()
{
    if (!cachedCount())
        cachedCount() = 1; // desktop systems always offer their address handler
    co_return *cachedCount();
}

} // namespace vyl
