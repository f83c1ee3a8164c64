/*
 * Holds the decisions of the radio pages that need no network or widgets: which stream addresses
 * are acceptable, how a directory answer becomes stations, and which stations a list shows in what
 * order. The functions keep no state beyond the fixed category table, which rubrikFor searches and
 * zielGruppe uses to name the group of added stations.
 */
#include "core/radio/radio_list_rules.h"

#include "core/radio/my_radio_stations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <algorithm>

namespace vyl {

bool isNetworkStreamAddress(const QString &url)
{
    const QUrl u(url.trimmed());
    const QString scheme = u.scheme().toLower();
    // The host test rejects an address that has the right scheme but names no server.
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

} // namespace vyl

namespace vyl::radio {

RadioStationList stationsOfAnswer(const QByteArray &body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.isEmpty() ? QByteArrayLiteral("[]") : body, &err);
    RadioStationList list;
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return list;
    for (const QJsonValue &v : doc.array()) {
        // The try sits inside the loop so that one malformed element costs only itself; around the
        // loop it would lose the stations after it.
        try {
            if (auto s = RadioStation::fromJson(v))
                list.append(*s);
        } catch (const std::exception &) {
            // an element of the wrong shape gives nothing
        }
    }
    return list;
}

QString effectiveGroup(const QString &selected, const QStringList &groups)
{
    return groups.contains(selected) ? selected : alleGruppen();
}

RadioStationList shownStations(const RadioStationList &all, const QString &group, const QString &sortKey)
{
    RadioStationList list;
    // Stations without a group carry an empty gruppe, not the label the user picks, so the label
    // is translated once here and tested against the empty field below.
    const bool ohne = group == MyRadioStations::ohneRubrik();
    for (const RadioStation &s : all) {
        if (group == alleGruppen() || (s.gruppe.isEmpty() ? ohne : s.gruppe == group))
            list.append(s);
    }
    if (sortKey == QLatin1String("alpha")) {
        // Stable, so names that differ only in case keep their list order.
        std::stable_sort(list.begin(), list.end(), [](const RadioStation &a, const RadioStation &b) {
            return a.name.toLower() < b.name.toLower();
        });
    } else if (sortKey == QLatin1String("qualitaet")) {
        std::stable_sort(list.begin(), list.end(), [](const RadioStation &a, const RadioStation &b) {
            // Bit rates 128 "C", 320 "B", 128 "A" come out as B, A, C. Names are compared with
            // case here, unlike under "alpha".
            if (a.bitrate != b.bitrate)
                return a.bitrate > b.bitrate;
            return a.name < b.name;
        });
    }
    return list;
}

const QList<Rubrik> &rubriken()
{
    // Each entry fills either the country code or the tag. The tag is the directory's word and may
    // differ from id and label: "klassik" searches for "classical".
    static const QList<Rubrik> list = {
        {QStringLiteral("de"), QStringLiteral("Deutschland"), QStringLiteral("DE"), {}},
        {QStringLiteral("at"), QStringLiteral("Österreich"), QStringLiteral("AT"), {}},
        {QStringLiteral("ch"), QStringLiteral("Schweiz"), QStringLiteral("CH"), {}},
        {QStringLiteral("pop"), QStringLiteral("Pop"), {}, QStringLiteral("pop")},
        {QStringLiteral("rock"), QStringLiteral("Rock"), {}, QStringLiteral("rock")},
        {QStringLiteral("schlager"), QStringLiteral("Schlager"), {}, QStringLiteral("schlager")},
        {QStringLiteral("news"), QStringLiteral("Nachrichten"), {}, QStringLiteral("news")},
        {QStringLiteral("klassik"), QStringLiteral("Klassik"), {}, QStringLiteral("classical")},
        {QStringLiteral("jazz"), QStringLiteral("Jazz"), {}, QStringLiteral("jazz")},
        {QStringLiteral("elektro"), QStringLiteral("Elektronisch"), {}, QStringLiteral("electronic")},
        {QStringLiteral("oldies"), QStringLiteral("Oldies"), {}, QStringLiteral("oldies")},
        {QStringLiteral("country"), QStringLiteral("Country"), {}, QStringLiteral("country")},
        {QStringLiteral("hiphop"), QStringLiteral("Hip-Hop"), {}, QStringLiteral("hip hop")},
    };
    return list;
}

const Rubrik &rubrikFor(const QString &id)
{
    for (const Rubrik &r : rubriken())
        if (r.id == id)
            return r;
    // The reference stays valid because rubriken returns a static list.
    return rubriken().first();
}

QString zielGruppe(const QString &searchText, const QString &rubrikId)
{
    // A one-character text is no search yet and gives the category's label; " ab " gives "Suche:
    // ab".
    if (isSearch(searchText))
        return QStringLiteral("Suche: ") + searchText.trimmed();
    return rubrikFor(rubrikId).label;
}

} // namespace vyl::radio
