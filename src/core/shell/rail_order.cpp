#include "core/shell/rail_order.h"

namespace vyl {

namespace section {

QString key(int index)
{
    switch (index) {
    case Start: return QStringLiteral("start");
    case Live: return QStringLiteral("live");
    case Vod: return QStringLiteral("vod");
    case Series: return QStringLiteral("series");
    case Mediathek: return QStringLiteral("mediathek");
    case Library: return QStringLiteral("library");
    case Recordings: return QStringLiteral("recordings");
    case Search: return QStringLiteral("search");
    case Weitere: return QStringLiteral("weitere");
    case Radio: return QStringLiteral("radio");
    default: return QStringLiteral("settings");
    }
}

QString pagePrefix(int index, bool tileLook)
{
    switch (index) {
    case Start: return tileLook ? QStringLiteral("kachel-") : QStringLiteral("start-");
    case Live: return QStringLiteral("live-");
    case Vod: return QStringLiteral("vod-");
    case Series: return QStringLiteral("series-");
    case Recordings: return QStringLiteral("rec-");
    default: return {};
    }
}

} // namespace section

QList<int> shownSections(bool dropStart)
{
    QList<int> order{section::Start, section::Search, section::Live, section::Vod,
                     section::Series, section::Weitere, section::Settings};
    if (dropStart)
        order.removeFirst();
    return order;
}

int railEintragFuer(int s)
{
    if (shownSections(false).contains(s))
        return s;
    if (s == section::Mediathek || s == section::Library || s == section::Recordings || s == section::Radio)
        return section::Weitere;
    return section::Start;
}

std::optional<int> railStep(const QList<int> &list, int s, int step)
{
    const qsizetype at = list.indexOf(s);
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
