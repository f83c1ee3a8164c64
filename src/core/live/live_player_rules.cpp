/*
 * Holds the decisions of the live player as functions without state: which channel or quality
 * variant comes next, which programmes and labels are shown, and what a key or swipe means. The
 * variant choices return positions in the list they were given, or nothing when no candidate is
 * left. What was already tried, and which variant ran last, is kept by the caller and passed in on
 * each call.
 */
#include "core/live/live_player_rules.h"

#include "core/config/key_bindings.h"
#include "core/search/quality_variants.h"
#include "l10n/app_localizations.h"

#include <algorithm>
#include <cmath>

namespace vyl::liveplayer {

int wrapIndex(int index, int step, int count)
{
    if (count <= 0)
        return 0;
    // The remainder keeps the sign of the dividend: from index 0 with step -1 and count 5 it is
    // -1, and adding 5 gives 4. One addition is enough for any step, as the remainder is always
    // above -count.
    const int next = (index + step) % count;
    return next < 0 ? next + count : next;
}

LiveChannelList variantsOf(const LiveChannelPtr &channel, const LiveChannelList &allChannels)
{
    if (!channel)
        return {};
    const QString key = QualityVariants::baseKey(channel->name);
    LiveChannelList matches;
    for (const LiveChannelPtr &c : allChannels) {
        if (c && QualityVariants::baseKey(c->name) == key)
            matches.append(c);
    }
    if (matches.isEmpty())
        return {channel};
    // Bundling the matches again yields the variants in the order the list's bundles use. If it
    // gives nothing, the matches stay in provider order.
    const QList<ChannelBundle> bundles = QualityVariants::bundle(matches);
    if (!bundles.isEmpty() && !bundles.first().variants().isEmpty())
        return bundles.first().variants();
    return matches;
}

LiveChannelPtr middleVariant(const LiveChannelList &variants)
{
    if (variants.size() < 2)
        return nullptr;
    // Two variants give index 1, the second; three also give index 1, the true middle.
    return variants.at(variants.size() / 2);
}

std::optional<int> downSwitchChoice(const QList<RankedVariant> &variants, int currentId, int currentRank,
                                    const QSet<int> &tried)
{
    // The first lower and the last higher rank are kept, which are the nearest ones when the list
    // runs from high to low. With ranks 3, 2, 1, 0 and current rank 2 the choice is rank 1, then
    // rank 0 once 1 is tried, then rank 3. Negative ranks come last.
    std::optional<int> lower, higher, raw;
    for (int i = 0; i < variants.size(); ++i) {
        const RankedVariant &v = variants.at(i);
        if (v.id == currentId || tried.contains(v.id))
            continue;
        if (v.rank >= 0 && v.rank < currentRank && !lower)
            lower = i;
        if (v.rank > currentRank)
            higher = i;
        if (v.rank < 0 && !raw)
            raw = i;
    }
    if (lower)
        return lower;
    if (higher)
        return higher;
    return raw;
}

std::optional<int> upgradeChoice(const QList<RankedVariant> &variants, int currentRank)
{
    std::optional<int> last;
    for (int i = 0; i < variants.size(); ++i) {
        // Overwritten on each match, so in a list from high to low the result is the smallest step
        // up: ranks 3, 2, 1 with current rank 1 give the entry of rank 2.
        if (variants.at(i).rank > currentRank)
            last = i;
    }
    return last;
}

std::optional<int> failoverChoice(const QList<RankedVariant> &variants, const QSet<int> &tried)
{
    for (int i = 0; i < variants.size(); ++i) {
        if (!tried.contains(variants.at(i).id))
            return i;
    }
    return std::nullopt;
}

std::optional<int> bundleRetryChoice(const QList<int> &variantIds, int chosenId, std::optional<int> lastId)
{
    if (variantIds.isEmpty())
        return std::nullopt;
    // The round: the chosen variant (the first when it is not among them),
    // then the others in their order.
    const int chosen = std::max(0, int(variantIds.indexOf(chosenId)));
    QList<int> round{chosen};
    for (int i = 0; i < variantIds.size(); ++i) {
        if (i != chosen)
            round << i;
    }
    // Variants 10, 20, 30 with 20 chosen make the round of positions 1, 0, 2. After 20 comes
    // position 0, after 30 the round wraps to position 1. A missing or unknown lastId leaves
    // inRound at -1, so the round starts with the chosen variant.
    const int at = lastId ? int(variantIds.indexOf(*lastId)) : -1;
    const int inRound = at < 0 ? -1 : int(round.indexOf(at));
    return round.at((inRound + 1) % round.size());
}

NowAndNext nowAndNext(const EpgEntryList &programmes, const QDateTime &at)
{
    NowAndNext out;
    if (programmes.isEmpty())
        return out;
    for (const EpgEntryPtr &e : programmes) {
        if (e && e->isNowAt(at)) {
            out.now = e;
            break;
        }
    }
    // When nothing runs at that moment the first programme stands in, and next is then sought
    // after its start, not after the given time.
    if (!out.now)
        out.now = programmes.first();
    for (const EpgEntryPtr &e : programmes) {
        if (e && e->start > out.now->start) {
            out.next = e;
            break;
        }
    }
    return out;
}

QString timeRange(const EpgEntry &entry)
{
    const QString format = QStringLiteral("HH:mm");
    return l10n::leftToRight(*L::of(), entry.start.toLocalTime().toString(format) + QChar(0x2013) +
                                           entry.stop.toLocalTime().toString(format));
}

QString chipLabel(int level)
{
    return QualityVariants::levelLabel(level);
}

QString measurementText(const std::optional<StreamQuality> &quality)
{
    if (!quality)
        return {};
    QStringList parts;
    for (const QString &part : {quality->resolution(), quality->rateLabel()}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

KeyAction keyAction(int key, const QMap<QString, int> &learned)
{
    // Learned keys are looked at before the fixed ones, so they can override them.
    for (auto it = learned.constBegin(); it != learned.constEnd(); ++it) {
        if (it.value() != key)
            continue;
        // An unknown action name is treated like a seek: the break leaves only the switch, the
        // search goes on, and the key may still get its fixed meaning below.
        switch (KeyBindings::actionNamed(it.key()).value_or(PlayerAction::seekBack)) {
        case PlayerAction::playPause:
            return KeyAction::togglePause;
        case PlayerAction::showControls:
            return KeyAction::showControls;
        case PlayerAction::exitFullscreen:
            return KeyAction::back;
        case PlayerAction::seekBack:
        case PlayerAction::seekForward:
            break; // nothing to seek in live
        }
    }
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_ChannelUp:
        return KeyAction::zapNext;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_ChannelDown:
        return KeyAction::zapPrevious;
    case Qt::Key_Left:
    case Qt::Key_Escape:
    case Qt::Key_Back:
        return KeyAction::back;
    case Qt::Key_Right:
        return KeyAction::guide;
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        return KeyAction::showControls;
    default:
        return KeyAction::none;
    }
}

int swipeStep(double dx, qint64 ms)
{
    if (ms <= 0 || dx == 0)
        return 0;
    // Speed in distance per second: dx -60 in 300 ms is 200 and steps +1, while 20 in 400 ms is
    // 50, too slow to count.
    const double speed = std::abs(dx) * 1000.0 / double(ms);
    if (speed < 100.0)
        return 0;
    return dx > 0 ? -1 : +1;
}

} // namespace vyl::liveplayer
