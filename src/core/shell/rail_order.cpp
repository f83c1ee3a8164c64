/*
 * Orders the rail, steps along it and lists focus targets. Sections behind the more page are
 * absent from shownSections(), so railStep() finds Radio there only after railEintragFuer() has
 * turned it into Weitere.
 */
#include "core/shell/rail_order.h"

namespace vyl {

QList<Section> shownSections(bool dropStart)
{
    QList<Section> order{Section::Start,  Section::Search,  Section::Live,    Section::Vod,
                         Section::Series, Section::Weitere, Section::Settings};
    // Relies on Start being the first entry above.
    if (dropStart)
        order.removeFirst();
    return order;
}

Section railEintragFuer(Section s)
{
    return reachedThroughMore(s) ? Section::Weitere : s;
}

std::optional<Section> railStep(const QList<Section> &list, Section s, int step)
{
    const qsizetype at = list.indexOf(s);
    // Without this test an absent section (-1) and a step of +1 would yield entry 0.
    if (at < 0)
        return std::nullopt;
    const qsizetype next = at + step;
    if (next < 0 || next >= list.size())
        return std::nullopt;
    return list.at(next);
}

QList<Ziel> zieleBeimBetreten(bool moreTries, const QString &key)
{
    if (!moreTries)
        return {Ziel::kategorien, Ziel::inhalt, Ziel::symbolleiste, Ziel::richtungssuche};
    if (key == QLatin1String("live") || key == QLatin1String("vod") || key == QLatin1String("series")
        || key == QLatin1String("radio"))
        return {Ziel::kategorien};
    return {Ziel::kategorien, Ziel::inhalt, Ziel::symbolleiste};
}

} // namespace vyl
