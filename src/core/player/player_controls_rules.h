#pragma once

#include "core/player/player_tracks.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace vyl {

// One entry of the audio or subtitle menu.
struct TrackMenuEntry {
    QString text;
    // What choosing the entry hands to the player; none: nothing (the
    // disabled note).
    std::optional<QString> value;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;

    bool operator==(const TrackMenuEntry &) const = default;
};

// The rules of the track menus, the volume control and the keep-awake count.
namespace PlayerControlsRules {

// Fixed texts of the menus when there is nothing to choose (the same in
// every language).
inline constexpr const char *NoOtherAudio = "Keine weiteren Tonspuren vorhanden.";
inline constexpr const char *NoSubtitles = "Keine Untertitel vorhanden.";
// The value of the "Off" entry of the subtitle menu; never a track id.
inline constexpr const char *SubtitlesOffValue = "__untertitel_aus__";

// The audio menu: one disabled note for one track or none; otherwise one
// tickable entry per track, the current one ticked.
QList<TrackMenuEntry> audioEntries(const PlayerTracks &tracks, const QString &originalText);
// The subtitle menu: one disabled note without subtitles; otherwise "Off"
// (ticked when none is current) and one tickable entry per track.
QList<TrackMenuEntry> subtitleEntries(const PlayerTracks &tracks, const QString &offText, const QString &originalText);
// What a chosen subtitle entry asks of the player: none switches
// subtitles off.
std::optional<QString> subtitleChoice(const QString &value);

// The mute button's symbol for a volume.
enum class VolumeSymbol { Off, Down, Up };
VolumeSymbol volumeSymbol(double volume);

// The mute button: the volume to apply and the volume to remember.
struct MuteStep {
    double volume;
    double beforeMute;
};
MuteStep toggleMute(double volume, double beforeMute);

// A keep-awake control's wish changed from `applied` to `active`: +1, -1 or
// 0 for the process-wide count.
int keepAwakeDelta(std::optional<bool> applied, bool active);

} // namespace PlayerControlsRules

// The addresses of the video platform's trailer player.
namespace TrailerAddress {

// A video id is 1 to 64 letters, digits, "-" or "_"; nothing else reaches
// an address.
bool isValidVideoId(const QString &id);
// The watch page: <host>/watch?v=<id>. Empty for an invalid id.
QUrl watchUrl(const QString &host, const QString &id);
// The embedded player: <host>/embed/<id> with the player's standard
// parameters; origin and widget_referrer only when origin is not empty.
// Empty for an invalid id.
QUrl embedUrl(const QString &host, const QString &id, const QString &origin);
// The player's parameters in their order.
QList<QPair<QString, QString>> embedParameters(const QString &origin);

} // namespace TrailerAddress

} // namespace vyl
