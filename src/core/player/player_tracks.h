#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace vyl {

// One audio or subtitle track of the engine. Subtitle tracks carry no codec
// or channel facts.
struct MediaTrackInfo {
    QString id; // the engine's track id; handed back to select the track
    std::optional<QString> title;
    std::optional<QString> language;
    std::optional<QString> codec;
    std::optional<QString> channels; // channel layout text, e.g. "5.1(side)"
    std::optional<int> channelsCount;

    // The text the track menus show, e.g. "Deutsch · Dolby Digital+ 5.1".
    // originalText is the localised word for the language codes "und",
    // "orig" and "original".
    QString label(const QString &originalText = QStringLiteral("Original")) const;

    static QString languageName(const QString &code); // empty when unknown
    static QString codecName(const QString &codec);
    static QString channelsLabel(const std::optional<QString> &layout, std::optional<int> count);

    bool operator==(const MediaTrackInfo &) const = default;
};

// The track state of a player: the selectable tracks (the engine's pseudo
// entries "auto" and "no" are never listed) and the current selection
// (none when nothing is selected).
struct PlayerTracks {
    QList<MediaTrackInfo> audio;
    QList<MediaTrackInfo> subtitles;
    std::optional<QString> currentAudio;
    std::optional<QString> currentSubtitle;

    bool operator==(const PlayerTracks &) const = default;
};

} // namespace vyl

Q_DECLARE_METATYPE(vyl::MediaTrackInfo)
Q_DECLARE_METATYPE(vyl::PlayerTracks)
