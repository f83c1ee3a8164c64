/*
 * Supplies the movie page with its quality variants and its label texts. Variants are library
 * movies sharing a base key, ranked by name and category; the label functions turn missing or
 * unusable values into a fallback text or no value.
 */
#include "core/vod/movie_detail_rules.h"

#include "core/search/quality_variants.h"
#include "l10n/app_localizations.h"

#include <algorithm>

namespace vyl::moviedetail {

QString qualityLabel(int rank)
{
    return QualityVariants::levelLabel(rank);
}

int rankOf(const VodItem &item, const CategoryNames &categoryNames)
{
    // Stays empty for an unknown category, and the name alone then decides the rank.
    QString category;
    if (!item.categoryId.isEmpty())
        category = categoryNames.value(item.categoryId);
    return QualityVariants::rank(item.name, category);
}

bool yearsMatch(std::optional<int> a, std::optional<int> b)
{
    // Not transitive: 1999 and 2001 both match 2000 but not each other, so candidates are compared
    // with the requested year only.
    return !a || !b || std::abs(*a - *b) <= 1;
}

VodItemList candidatesFor(const QString &title, std::optional<int> year, const VodItemList &library,
                          const CategoryNames &categoryNames, const KidsFilter &kids)
{
    const QString base = QualityVariants::baseKey(title);
    // An empty key would group all movies whose names also reduce to nothing.
    if (base.isEmpty())
        return {};
    QList<std::pair<int, VodItemPtr>> ranked;
    for (const VodItemPtr &m : library) {
        if (!m || QualityVariants::baseKey(m->name) != base || !yearsMatch(m->year, year))
            continue;
        ranked.append({rankOf(*m, categoryNames), m});
    }
    // Equal ranks keep their library order, so the list does not change between calls with the
    // same input.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    VodItemList out;
    out.reserve(ranked.size());
    for (const auto &r : ranked)
        out.append(r.second);
    return kids.movies(out);
}

VodItemList variantsOf(const VodItem &item, const VodItemList &library, const CategoryNames &categoryNames,
                       const KidsFilter &kids)
{
    VodItemList found = candidatesFor(item.name, item.year, library, categoryNames, kids);
    // A single hit is normally the item itself, which leaves nothing to choose from.
    return found.size() > 1 ? found : VodItemList{};
}

QString releaseLabel(const VodItem &details, const L &texts)
{
    if (details.releaseDate.isValid())
        return texts.vsPublishedOn(details.releaseDate.date().toString(QStringLiteral("dd.MM.yyyy")));
    if (details.year)
        return QString::number(*details.year);
    return texts.vsYearUnknown();
}

std::optional<QString> runtimeLabel(std::optional<int> seconds)
{
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    // Seconds are cut off, not rounded: 5400 gives "1 Std. 30 Min.", 3599 gives "59 Min." and 45
    // gives "0 Min.".
    const int hours = *seconds / 3600;
    const int minutes = (*seconds % 3600) / 60;
    if (hours == 0)
        return QStringLiteral("%1 Min.").arg(minutes);
    return QStringLiteral("%1 Std. %2 Min.").arg(hours).arg(minutes);
}

std::optional<QString> ratingLabel(std::optional<double> rating)
{
    if (!rating || *rating <= 0)
        return std::nullopt;
    return QString::number(*rating, 'f', 1);
}

std::optional<qint64> storedPositionMs(const std::optional<MediaProgress> &progress)
{
    if (!progress || progress->isFinished())
        return std::nullopt;
    return progress->pos;
}

} // namespace vyl::moviedetail
