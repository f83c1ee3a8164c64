#pragma once

#include "core/config/app_settings.h"
#include "core/source/catalogue_source.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace vyl {

class L;

// The rules of the settings pages: what each row says, kept apart from the
// widgets so they are checked without a screen.
namespace settings_rules {

inline constexpr const char *VersionName = "1.19.213";
inline constexpr int VersionCode = 285;
inline constexpr const char *RecordingsFolderName = "IPTV-Aufnahmen";
// The public community list of freely receivable channels (legal playlists).
inline constexpr const char *LegalPlaylistsUrl = "https://github.com/iptv-org/iptv";

// "Vyl · <default tagline>": the footer's and the licences page's title.
QString productTitle();
// "Installiert: 1.19.213 (285)".
QString installedVersionLine();

// --- menu -----------------------------------------------------------------
QString recordingsSummary(const std::optional<QString> &path, const L &tx);
// The switched-on extra sections joined by " · ", else "alles aus".
QString extraContentSummary(bool radio);

// --- playback group -------------------------------------------------------
QString controlsSummary(bool tvMode, const L &tx);
QString videoScaleLabel(double scale, const L &tx);
QString bufferSummary(bool automatic, int seconds, const L &tx);
QString startSummary(bool onBoot, bool onWake, const L &tx);

// --- access group ---------------------------------------------------------
// One stored playlist as the access group lists it.
struct AccessGroupEntry {
    QString id;
    bool active = false;
    QString title;        // name, else host
    QString subtitle;     // "Active · <host>" or the host (secrets masked)
    QString supportLabel; // name, else host (for the support row)
};
QList<AccessGroupEntry> accessGroupEntries(const QList<PlaylistRecord> &playlists, const QString &activeId,
                                           const L &tx);

// --- access page: playlists card -----------------------------------------
// An address as the pages show it: user-info and password values masked.
QString displayAddress(const QString &address);

struct PlaylistRow {
    QString id;
    bool active = false;
    QString title;          // name, else the untitled text
    QString subtitle;       // by kind: "M3U · url", "Portal · host", "ARD Mediathek", host
    bool deletable = false; // only while two or more playlists are stored
};
QList<PlaylistRow> playlistRows(const QList<PlaylistRecord> &playlists, const QString &activeId, const L &tx);

// --- access page: account card --------------------------------------------
// DD.MM.YYYY (day and month with two digits).
QString formatDate(const QDate &date);
// Whole days from now to the expiry, cut toward zero (negative when past).
int daysLeft(const QDateTime &expiry, const QDateTime &now);

struct AccountCard {
    bool shown = false;
    bool expired = false;
    QString expiryLine;      // empty: no expiry
    QString statusLine;      // empty: no status
    QString connectionsLine; // empty: no maximum known
};
AccountCard accountCardFor(const std::optional<XtreamAccount> &account, const QDateTime &now, const L &tx);

} // namespace settings_rules

} // namespace vyl
