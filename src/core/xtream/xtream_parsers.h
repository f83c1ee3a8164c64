#pragma once

#include "core/models/live_channel.h"
#include "core/models/series_item.h"
#include "core/models/vod_item.h"
#include "core/shell/caused_error.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

namespace vyl {

// The input of one list parse: the answer text and what stream addresses
// are built from. Crosses to the worker by value.
struct ParseJob {
    QByteArray json; // the answer body ("[]" when the provider sent none)
    QString host;
    QString username;
    QString password;
};

// A parse result. The parsers run on a worker and never throw: a type error
// in the answer comes back as error (the caller raises it on its thread).
template<typename List>
struct ParsedList {
    List items;
    QString error; // empty on success
    FailureCause cause = FailureCause::Other;
};

// Pure functions: same job, same list, in the provider's order. Text that is
// not JSON, or JSON that is not an array, gives an empty list; the provider's
// refusal of the login ({"user_info":{"auth":0}}) gives an error. Ill-formed
// UTF-8 costs one character per bad sequence, not the list.
ParsedList<LiveChannelList> parseLiveList(const ParseJob &job);
ParsedList<VodItemList> parseVodList(const ParseJob &job);
ParsedList<SeriesItemList> parseSeriesList(const ParseJob &job);

// "Inception (2010)" -> ("Inception", 2010); a name without a plausible
// trailing year (1881..2099) comes back unchanged without a year.
std::pair<QString, std::optional<int>> _splitTitleYear(const QString &name);

// Stream addresses. User name and password are each written as one path
// segment (percent-encoded where needed; plain alphanumeric values stay as
// they are), so a password holding "/", "?" or "#" cannot change the
// address' structure.
namespace stream {
QString segment(const QString &value);
// The provider's container extension when it is a plain short word
// (letters and digits, at most 8), else "mp4".
QString safeExtension(const QString &extension);
// "<host>/<kind>/<user>/<pass>/"
QString prefix(const QString &host, const char *kind, const QString &username, const QString &password);
} // namespace stream

} // namespace vyl
