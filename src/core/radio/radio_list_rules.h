#pragma once

#include "core/models/radio_station.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vyl {

using RadioStationList = QList<RadioStation>;

// Whether a stream address has a network scheme (http or https) and a host:
// nothing else reaches the player or the station probe.
bool isNetworkStreamAddress(const QString &url);

} // namespace vyl

namespace vyl::radio {

// The usable stations of a directory answer, in its order: elements that
// give no station are dropped; anything but a JSON array (an empty body
// counts as "[]") gives none. Never throws.
RadioStationList stationsOfAnswer(const QByteArray &body);

// The pseudo group of all stations.
inline QString alleGruppen() { return QStringLiteral("__alle__"); }

// The sort keys of the radio page, in menu order.
inline QStringList sortKeys() { return {QStringLiteral("eigene"), QStringLiteral("alpha"), QStringLiteral("qualitaet")}; }

// The group to show: selected when it is one of groups, else all.
QString effectiveGroup(const QString &selected, const QStringList &groups);
// The stations of a group ("Ohne Rubrik": those without one), sorted by key:
// "eigene" keeps the list order, "alpha" compares lower-cased names,
// "qualitaet" puts higher bit rates first and equal ones by name.
RadioStationList shownStations(const RadioStationList &all, const QString &group, const QString &sortKey);
// A group list shows only with at least two groups.
inline bool showsGroups(const QStringList &groups) { return groups.size() >= 2; }

// One category of the directory page: a country code or a tag.
struct Rubrik {
    QString id;
    QString label;
    QString countryCode;
    QString tag;
};
const QList<Rubrik> &rubriken();
// The category with this id; the first for an unknown id.
const Rubrik &rubrikFor(const QString &id);
// Searches start at two characters.
inline bool isSearch(const QString &text) { return text.trimmed().size() >= 2; }
// The group stations added from the directory page get.
QString zielGruppe(const QString &searchText, const QString &rubrikId);

} // namespace vyl::radio
