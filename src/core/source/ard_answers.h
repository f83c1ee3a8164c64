#pragma once

// The pure parts of the broadcaster library source: pseudo-addresses and
// the readers of the gateway's pages. They touch no shared state and never
// throw; a "widgets" or "teasers" value that is not a list counts as absent.

#include "core/models/catalogue.h"
#include "core/text/json_dom.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace vyl::ard {

// "ard://" + URL-safe Base64 (padded) of the page address.
QString wrap(const QString &pageAddress);
bool isWrapped(const QString &address);
// The page address of a pseudo-address; null when it is not one, does not
// decode or is not an http(s) address.
QString unwrap(const QString &address);

// A decoded gateway page: a JSON object (nothing when the answer is not one).
using PagePtr = std::shared_ptr<const jsondom::Document>;
PagePtr parsePage(const QByteArray &body);
// No page, or a page without any member.
bool isEmptyPage(const PagePtr &page);

// The resolve step's page address: "embedded=false&mcV6=true" appended
// with "&" or "?".
QString mediaPageAddress(const QString &pageAddress);

VodCategoryList categories(const PagePtr &home, const QString &kind);
LiveChannelList liveChannels(const PagePtr &home);
VodItemList movies(const PagePtr &home);
// The shows, and the page address of each (by series id).
SeriesItemList shows(const PagePtr &home, QHash<int, QString> *hrefs);
// The "ondemand" teasers of a show page, numbered from 1 in page order.
EpisodeList episodes(const PagePtr &showPage);
// The widest progressive stream of a media page, else its first HLS
// stream; null when there is neither.
QString bestStream(const PagePtr &mediaPage);

} // namespace vyl::ard
