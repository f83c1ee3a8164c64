#pragma once

#include "core/config/app_settings.h"
#include "core/shell/setup_form.h"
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

// --- buffer page ----------------------------------------------------------
inline constexpr int BufferSliderMin = 4;
inline constexpr int BufferSliderMax = 60;
// The preset chips, in seconds.
QList<int> bufferPresets();
// The hint below the fixed amount: tight up to 6 s, balanced up to 15 s,
// calm up to 35 s, large above.
QString bufferHint(int seconds, const L &tx);
// A row of the learned card: "<n> s" when something was learned, else the
// effective starting value.
QString bufferLearnedValue(int learned, int effective, const L &tx);

// --- video scale page -----------------------------------------------------
struct VideoScaleOption {
    double value = 0.0;
    QString title;
    QString subtitle;
};
// Automatic, full, 75 % and 50 %, in this order.
QList<VideoScaleOption> videoScaleOptions(const L &tx);
// The learned-rate block shown while the automatic choice is stored: the
// safe-path line (megapixels per second and 1080p frames per second), the
// fast-path line and the closing hint; empty when the choice is fixed or
// nothing was learned.
QStringList videoScaleRateLines(double scale, double copyRate, double directRate, const L &tx);

// --- TMDB page ------------------------------------------------------------
// The key the activate button stores: the field's text trimmed; none when
// that is empty or the placeholder of an unset key.
std::optional<QString> tmdbKeyToApply(const QString &fieldText);

// The TMDB pages the user is sent to. Configuration values: the public
// addresses unless the environment names others (VYL_TMDB_SIGNUP_URL,
// VYL_TMDB_API_SETTINGS_URL); tests set them directly.
struct TmdbAddresses {
    QString signUp;
    QString apiSettings;
};
inline constexpr const char *DefaultTmdbSignUpUrl = "https://www.themoviedb.org/signup";
inline constexpr const char *DefaultTmdbApiSettingsUrl = "https://www.themoviedb.org/settings/api";
TmdbAddresses tmdbAddresses();
void setTmdbAddresses(const TmdbAddresses &addresses);
// An address as the QR card shows it under the code: without its scheme.
QString withoutScheme(const QString &address);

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

// --- access page: the access fields ---------------------------------------
// The page shows and saves the kind of the active playlist (a locked domain
// knows only Xtream), so a save never turns a playlist into another kind.
SetupKind accessKindFor(SourceKind active, const SetupLock &lock);
// The heading above the fields: "Xtream Codes access", else the kind's name
// as the playlist rows show it ("Portal", "M3U", "ARD Mediathek").
QString accessHeading(SetupKind kind, const L &tx);

// --- access page: the dialog that adds a playlist -------------------------
// The fields the dialog shows for a kind. A portal asks for its address in
// the server field and for the MAC address in the user field.
struct AddPlaylistFields {
    bool ardNote = false;
    bool url = false;
    bool host = false;
    bool user = false;
    bool pass = false;
    bool portal = false;
};
AddPlaylistFields addPlaylistFieldsFor(SetupKind kind);
// The one message the dialog shows for a list that cannot work: the first
// refused field in the order of the form (URL, server, MAC, user, password).
std::optional<SetupMessage> firstSetupMessage(const SetupErrors &errors);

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
