#pragma once

// The pure parts of the Stalker portal source: the derived values of the
// connection record, the pseudo-addresses, the logo rule and the decoders of
// the portal's answers. They touch no shared state and never throw.

#include "core/models/catalogue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace vyl::stalker {

// The portal root: trimmed, without trailing slashes and without a final
// "/c" (the address of the portal's client page leads to the root).
QString baseOf(const QString &host);
// The MAC address as the portal expects it: trimmed, upper case, its groups
// joined by colons (also when typed with hyphens).
QString macOf(const QString &username);

// "stalker://" + URL-safe Base64 (padded) of command, or of command + "|" +
// episode when an episode is given.
QString wrap(const QString &command, const QString &episode = {});
bool isWrapped(const QString &address);
struct Command {
    QString command;
    QString episode; // null when the address names no episode
};
// The command of a pseudo-address; nothing when it is not one or does not
// decode (Base64 or UTF-8).
std::optional<Command> unwrap(const QString &address);

// The logo rule: empty gives none; an http(s) address is kept; any other
// value becomes base + "/misc/logos/320/" + the value's percent-encoded path
// segments. Values with another scheme or a ".." segment give none.
QString logo(const QString &base, const QString &value);

// Whether the answer is a JSON object (an absent body counts as "{}"):
// anything else counts as a failed request.
bool isObjectAnswer(const QByteArray &body);
// The token of a handshake answer; null when there is none.
QString parseToken(const QByteArray &body);
// get_genres / get_categories: nothing when the payload is neither a list
// nor an object with a "data" list (then nothing is kept).
std::optional<VodCategoryList> parseCategories(const QByteArray &body);
// get_all_channels: nothing when the payload has no "data" list.
std::optional<LiveChannelList> parseChannels(const QByteArray &body, const QString &base);

// One page of get_ordered_list: the items were appended; whether to read
// the next page follows from total and perPage.
struct Page {
    int total = 0;
    int perPage = 14;
    bool hasNext(int page) const { return total > 0 && qint64(page) * perPage < total; }
};
// Nothing when the payload is not an object with a non-empty "data" list.
std::optional<Page> parseMoviePage(const QByteArray &body, const QString &base, VodItemList &out);
std::optional<Page> parseSeriesPage(const QByteArray &body, const QString &base, SeriesItemList &out,
                                    QHash<int, EpisodeList> &episodes);

// create_link: the playable part of the payload's "cmd" (a player prefix
// before a blank falls away); empty when there is none.
QString parseLink(const QByteArray &body);

} // namespace vyl::stalker
