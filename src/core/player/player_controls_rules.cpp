/*
 * Holds the decisions behind the player's controls and the trailer addresses as functions without
 * state: the caller passes in the current situation and applies the result. The menu functions
 * turn the track lists into entries whose value later goes back to the player, for subtitles by
 * way of subtitleChoice(). The trailer functions check the id first and then assemble the address.
 */
#include "core/player/player_controls_rules.h"

#include <QUrlQuery>

namespace vyl {

namespace PlayerControlsRules {

namespace {

TrackMenuEntry note(const char *text)
{
    return TrackMenuEntry{QString::fromUtf8(text), std::nullopt, false, false, false};
}

TrackMenuEntry trackEntry(const MediaTrackInfo &t, const std::optional<QString> &current, const QString &original)
{
    // With no current track no entry is ticked, since the comparison needs a value.
    return TrackMenuEntry{t.label(original), t.id, true, true, current && *current == t.id};
}

} // namespace

QList<TrackMenuEntry> audioEntries(const PlayerTracks &tracks, const QString &originalText)
{
    if (tracks.audio.size() <= 1)
        return {note(NoOtherAudio)};
    QList<TrackMenuEntry> out;
    for (const MediaTrackInfo &t : tracks.audio)
        out << trackEntry(t, tracks.currentAudio, originalText);
    return out;
}

QList<TrackMenuEntry> subtitleEntries(const PlayerTracks &tracks, const QString &offText, const QString &originalText)
{
    if (tracks.subtitles.isEmpty())
        return {note(NoSubtitles)};
    QList<TrackMenuEntry> out;
    // "Off" carries a marker text instead of an empty value, because an entry without a value
    // means that there is nothing to choose.
    out << TrackMenuEntry{offText, QString::fromLatin1(SubtitlesOffValue), true, true, !tracks.currentSubtitle};
    for (const MediaTrackInfo &t : tracks.subtitles)
        out << trackEntry(t, tracks.currentSubtitle, originalText);
    return out;
}

std::optional<QString> subtitleChoice(const QString &value)
{
    if (value == QLatin1String(SubtitlesOffValue))
        return std::nullopt;
    return value;
}

VolumeSymbol volumeSymbol(double volume)
{
    if (volume <= 0)
        return VolumeSymbol::Off;
    return volume < 50 ? VolumeSymbol::Down : VolumeSymbol::Up;
}

// At volume 30 the step is {0, 30}, and the next press with (0, 30) gives back 30. If nothing
// above zero was remembered, unmuting goes to 100.
MuteStep toggleMute(double volume, double beforeMute)
{
    if (volume > 0)
        return {0.0, volume};
    return {beforeMute > 0 ? beforeMute : 100.0, beforeMute};
}

int keepAwakeDelta(std::optional<bool> applied, bool active)
{
    // A wish never applied counts as inactive, so a control that starts inactive does not take
    // away a count it never added.
    if (applied.value_or(false) == active)
        return 0;
    return active ? 1 : -1;
}

} // namespace PlayerControlsRules

namespace TrailerAddress {

namespace {

QString stripSlash(QString host)
{
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

} // namespace

// The ranges are compared as ASCII codes, so letters such as "ä" and digits of other scripts are
// refused.
bool isValidVideoId(const QString &id)
{
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

QUrl watchUrl(const QString &host, const QString &id)
{
    if (!isValidVideoId(id))
        return {};
    // Trailing slashes of the host are cut first, so "host/" and "host" do not lead to different
    // paths.
    QUrl url(stripSlash(host) + QStringLiteral("/watch"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("v"), QString::fromLatin1(QUrl::toPercentEncoding(id)));
    url.setQuery(q);
    return url;
}

QList<QPair<QString, QString>> embedParameters(const QString &origin)
{
    QList<QPair<QString, QString>> p = {
        {"autoplay", "1"},
        {"mute", "0"},
        {"cc_lang_pref", "en"},
        {"cc_load_policy", "1"},
        {"color", "white"},
        {"controls", "1"},
        {"disablekb", "1"},
        {"enablejsapi", "1"},
        {"fs", "0"},
        {"hl", "en"},
        {"iv_load_policy", "1"},
        {"loop", "0"},
        {"modestbranding", "1"},
        {"playsinline", "1"},
        {"rel", "0"},
    };
    if (!origin.isEmpty()) {
        // Index 13 is the place of "playsinline", so both entries land between "modestbranding"
        // and "playsinline". The fixed positions depend on the list above: adding or removing an
        // entry there shifts them.
        p.insert(13, {QStringLiteral("origin"), origin});
        p.insert(14, {QStringLiteral("widget_referrer"), origin});
    }
    return p;
}

QUrl embedUrl(const QString &host, const QString &id, const QString &origin)
{
    if (!isValidVideoId(id))
        return {};
    // The id goes into the path unescaped, which relies on the check above having ruled out "/",
    // "?" and "#".
    QUrl url(stripSlash(host) + QStringLiteral("/embed/") + id);
    QUrlQuery q;
    for (const auto &[k, v] : embedParameters(origin))
        q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    url.setQuery(q);
    return url;
}

} // namespace TrailerAddress

} // namespace vyl
