#pragma once

#include "core/models/live_channel.h"
#include "core/models/series_item.h"
#include "core/models/vod_category.h"
#include "core/models/vod_item.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace vyl {

class Profile;

// The section keys under which a profile stores its allowed categories.
namespace kids_section {
inline const QString live = QStringLiteral("live");
inline const QString movies = QStringLiteral("vod");
inline const QString series = QStringLiteral("series");
} // namespace kids_section

// What an unknown age rating means for a kids profile: the normal lists, the
// counts, the search and the start page leave the title out; the resume,
// watch-list and new lists count it as 99 (so it shows only for a limit of
// 99 or more).
enum class UnknownRating { excludes, counts99 };

// One catalogue record as the kids filter sees it.
struct KidsRecord {
    QString section;        // kids_section::live, ::movies or ::series
    QString categoryId;     // empty: none
    std::optional<int> fsk; // none or negative: unknown; channels carry none
    QString name;
    bool adult = false; // the provider's adult mark, or an adult name

    static KidsRecord movie(const VodItem &m, std::optional<int> fsk);
    static KidsRecord series(const SeriesItem &s, std::optional<int> fsk);
    static KidsRecord channel(const LiveChannel &c);
};

// What a kids profile may see of the catalogue, the same for every place
// that lists titles or channels: only titles of allowed categories (none
// while a section allows none), nothing marked or named as adult, and movies
// and series only with a known age rating within the limit. A filter of a
// profile that is not a kids profile lets everything through.
class KidsFilter {
public:
    // Where the age ratings come from; the age-rating cache by default.
    struct Ratings {
        std::function<std::optional<int>(int streamId)> movie;
        std::function<std::optional<int>(int seriesId)> series;
    };

    // Lets everything through.
    KidsFilter() = default;
    // A kids profile's limits: allowed category ids per section key.
    KidsFilter(QMap<QString, QSet<QString>> allowed, int maxFsk, QString profileId = {});

    static KidsFilter of(const Profile &profile);
    // The active profile's filter.
    static KidsFilter active();

    bool isKids() const { return m_kids; }
    const QString &profileId() const { return m_profileId; }
    QSet<QString> allowed(const QString &section) const { return m_allowed.value(section); }

    // The one rule for every record.
    bool allows(const KidsRecord &record, UnknownRating unknown = UnknownRating::excludes) const;
    bool allowsMovie(const VodItem &m, std::optional<int> fsk, UnknownRating unknown = UnknownRating::excludes) const;
    bool allowsSeries(const SeriesItem &s, std::optional<int> fsk,
                      UnknownRating unknown = UnknownRating::excludes) const;
    bool allowsChannel(const LiveChannel &c) const;
    // A category of a section: allowed and not adult.
    bool allowsCategory(const QString &section, const VodCategory &category) const;
    // A recording or download: a kids profile sees only its own, and none
    // whose known age rating lies above its limit.
    bool allowsRecording(const std::optional<QString> &owner, std::optional<int> fsk) const;

    // The titles and channels of a list that pass, in list order; the
    // ratings are read from ratings (the age-rating cache when not given).
    VodItemList movies(const VodItemList &list, UnknownRating unknown = UnknownRating::excludes,
                       const Ratings &ratings = {}) const;
    SeriesItemList seriesList(const SeriesItemList &list, UnknownRating unknown = UnknownRating::excludes,
                              const Ratings &ratings = {}) const;
    LiveChannelList channels(const LiveChannelList &list) const;
    VodCategoryList categories(const QString &section, const VodCategoryList &list) const;

    // A text that differs whenever what the filter lets through differs
    // (for memo keys).
    QString key() const;

private:
    bool m_kids = false;
    QMap<QString, QSet<QString>> m_allowed;
    int m_maxFsk = 12;
    QString m_profileId;
};

} // namespace vyl
