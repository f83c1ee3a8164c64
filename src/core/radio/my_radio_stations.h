#pragma once

#include "core/radio/radio_list_rules.h"
#include "core/storage/store_write.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// A change of a station list: how many stations came in, and whether the
// file was saved. A change that was not saved is taken back: the lists are
// as the file holds them.
struct [[nodiscard]] RadioListChange {
    int added = 0;
    StoreWrite write;
};

// Every profile's own radio station list ("radio_stations.json"): stations
// in the order they were added, each with an optional group. Within one
// profile's list no two stations share a directory id. Every change is
// written at once through the file's write queue (the last write carries the
// newest state); a change whose write fails is taken back, so the lists are
// always the ones the file holds. A file that exists but cannot be read is
// kept aside under "radio_stations.json.unlesbar" before anything replaces it.
class MyRadioStations : public QObject {
    Q_OBJECT
public:
    static constexpr const char *FileName = "radio_stations.json";
    static constexpr const char *UnreadableSuffix = ".unlesbar";
    // The group the stations without one are listed under.
    static QString ohneRubrik() { return QStringLiteral("Ohne Rubrik"); }

    static MyRadioStations &instance();

    // Loads the file once per process; later calls complete when that load
    // has ended.
    QCoro::Task<void> init();
    bool loaded() const { return m_loaded; }

    // Raised after every change and once after the file was loaded.
    int revision() const { return m_revision; }

    RadioStationList fuerProfil(const QString &profileId) const;
    // The distinct non-empty groups by UTF-16 code units, then "Ohne Rubrik"
    // when a station has none.
    QStringList gruppenFuerProfil(const QString &profileId) const;
    bool enthaelt(const QString &profileId, const QString &stationId) const;

    // Adds one station (with gruppe when it is not empty, else with the
    // group it carries); added 0 when it was listed already (nothing is
    // written then).
    QCoro::Task<RadioListChange> hinzufuegen(QString profileId, RadioStation station, QString gruppe = {});
    // Takes over many stations under one group; added: how many were new.
    QCoro::Task<RadioListChange> uebernehmen(QString profileId, RadioStationList stations, QString gruppe);
    [[nodiscard]] QCoro::Task<StoreWrite> entfernen(QString profileId, QString stationId);
    // The import of older favourites (directory ids): only into an empty
    // list of the profile, the stations the directory finds for the ids (at
    // most the first 60) under "Favoriten". Returns how many came in. The
    // ids are never cleared, so an emptied list takes them in again. With an
    // owner, the directory requests end when the owner goes, and nothing is
    // taken in then.
    QCoro::Task<RadioListChange> importLegacyFavourites(QString profileId, QStringList ids, QObject *owner = nullptr);

    // The file's text for the lists as they stand.
    QString encode() const;

    void resetForTest();

Q_SIGNALS:
    void revisionChanged(int revision);

private:
    MyRadioStations() = default;
    RadioStationList &listFor(const QString &profileId);
    void bump();
    // Writes the lists; when the write fails they go back to what the file
    // holds (and the revision rises, so pages show that).
    QCoro::Task<StoreWrite> sichern();
    // Whether the file holds the station in the profile's list.
    bool storedHolds(const QString &profileId, const QString &stationId) const;
    void load(const QString &text);

    QStringList m_order; // profile ids in the order their lists appeared
    QHash<QString, RadioStationList> m_lists;
    // The lists as the file holds them (loaded, or last written).
    QStringList m_storedOrder;
    QHash<QString, RadioStationList> m_storedLists;
    // The last failed write, for a change that an earlier failure took back
    // before its own write ran.
    StoreWrite m_lastFailure;
    int m_revision = 0;
    bool m_loaded = false;
    bool m_loading = false;
    std::optional<QString> m_file;
    quint64 m_generation = 0;
};

} // namespace vyl
