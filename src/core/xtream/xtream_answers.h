#pragma once

// The decoders of the provider's small answers (categories, series details,
// movie details, short guide, account). Pure functions: they run on a
// worker, touch no shared state and never throw; an answer that cannot be
// read comes back as error (German text), which the caller raises on its
// own thread.

#include "core/source/catalogue_source.h"
#include "core/xtream/xtream_parsers.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace vyl {

template<typename T>
struct Decoded {
    T value;
    QString error; // empty on success
    FailureCause cause = FailureCause::Other;
};

// The text of a refused login.
QString loginRefusedMessage();
// Whether the answer is the provider's refusal of user name or password:
// a JSON object whose "user_info" object holds "auth" 0.
bool isLoginRefusal(const QByteArray &json);

// "get_*_categories": anything but a JSON array gives an empty list; a
// refusal is an error.
ParsedList<VodCategoryList> parseCategoryList(const QByteArray &json);
// "get_series_info"; the job's host and access data build the addresses.
Decoded<SeriesDetails> parseSeriesDetails(const ParseJob &job);
// "get_vod_info" as a whole (empty unless the answer is a JSON object).
Decoded<QVariantMap> parseVodInfo(const QByteArray &json);

// The listed movie completed from its "get_vod_info" answer.
struct VodDetailsAnswer {
    VodItemPtr item;          // the same record when the answer has no "info" object
    bool hasInfo = false;     // "info" was an object: releaseDate was read
    QDateTime releaseDate;
};
Decoded<VodDetailsAnswer> parseVodDetails(const QByteArray &json, VodItemPtr item);
Decoded<VodMeta> parseVodMeta(const QByteArray &json);

// "get_short_epg".
Decoded<EpgEntryList> parseShortEpg(const QByteArray &json);
// The answer without an action: the empty account unless it holds a
// "user_info" object; a refusal is an error.
Decoded<XtreamAccount> parseAccount(const QByteArray &json);

} // namespace vyl
