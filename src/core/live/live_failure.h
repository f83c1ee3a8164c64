#pragma once

#include <QString>
#include <optional>

namespace vyl {

// Why a live picture does not come. What each kind means for the stream
// (opened again or not) and for the viewer (the words over the picture)
// stands in one table (live_failure.cpp), which the full-screen player and
// the list's preview both read.
enum class LiveFailure {
    none,
    // The player itself could not start (nothing to retry).
    playerFailed,
    // The stream ended; it is opened again without a word yet.
    streamEnded,
    // The channel does not answer: it is opened again until it does.
    notAnswering,
    // No quality variant of the channel answers: the bundle is opened again,
    // variant by variant, until one does.
    noVariantAnswering,
};

// Where the picture is shown; the words of a player that could not start
// differ between the two.
enum class LivePlace {
    preview,
    fullScreen,
};

// While the failure holds, the stream is opened again (by the live retry
// rule) until its picture comes.
bool liveFailureRetried(LiveFailure failure);

// The words shown over the picture, in the current language; none for a
// failure that is not said (the picture area keeps turning meanwhile).
// playerWords: the player's own message when it could not start.
std::optional<QString> liveFailureText(LiveFailure failure, LivePlace place, const QString &playerWords = {});

} // namespace vyl
