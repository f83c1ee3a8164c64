/*
 * Keeps each profile's radio stations in memory and mirrors them to one JSON file. A change edits
 * the current lists, raises the revision and then waits for the write. A second copy records what
 * the file holds: it follows a successful write and is put back after a failed one. Because writes
 * overlap, a change compares its result with that copy before reporting success. Until init has
 * set the file name, changes stay in memory only.
 */
#include "core/radio/my_radio_stations.h"

#include "core/diagnostics/crash_log.h"
#include "core/radio/radio_browser.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/json_map.h"

#include <QFile>
#include <QPointer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace vyl {

namespace {

// Valid JSON is not enough: an array at the top level fails as well, because the stations are
// stored under profile ids.
bool isObjectText(const QString &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    return err.error == QJsonParseError::NoError && doc.isObject();
}

} // namespace

MyRadioStations &MyRadioStations::instance()
{
    static MyRadioStations *s = new MyRadioStations(); // lives for the process
    return *s;
}

QCoro::Task<void> MyRadioStations::init()
{
    // This flag is set when the load starts, not when it ends, so a second caller also has to look
    // at the loading flag. It then waits for the signal that both outcomes of the load send.
    if (m_loaded) {
        if (m_loading) // a load is under way: complete with it
            co_await qCoro(this, &MyRadioStations::revisionChanged);
        co_return;
    }
    m_loaded = true;
    m_loading = true;
    // A reset raises the generation. If that happens while the file is being read, the comparison
    // below no longer matches and the result is dropped.
    const quint64 generation = m_generation;
    const QString file = AppPaths::supportFile(QLatin1String(FileName));
    m_file = file;
    // A file that exists but is not readable is kept aside, so the next
    // save (of empty or partial lists) does not replace every profile's
    // stations for good.
    const bool damaged = co_await QtConcurrent::run([file] {
        if (!QFileInfo::exists(file))
            return false;
        const auto text = safefile::readCandidateText(file);
        if (text && isObjectText(*text))
            return false;
        const QString aside = file + QLatin1String(UnreadableSuffix);
        // QFile::copy does not overwrite an existing file, so an earlier copy has to go first.
        QFile::remove(aside);
        QFile::copy(file, aside);
        return true;
    });
    const SafeRead read = co_await readSafe(file, isObjectText);
    if (generation != m_generation)
        co_return;
    // Cleared before the signal goes out, so that a slot which calls init again returns at once
    // instead of waiting for another signal.
    m_loading = false;
    if (damaged)
        CrashLog::note(QStringLiteral("RADIO: radio_stations.json unlesbar, Kopie unter radio_stations.json")
                       + QLatin1String(UnreadableSuffix));
    if (read.text) {
        load(*read.text);
        // What was just loaded is what the file holds. If the first write fails, the lists go back
        // to this state.
        m_storedOrder = m_order;
        m_storedLists = m_lists;
        bump();
    } else {
        // Wakes callers that wait for the load, without a change.
        Q_EMIT revisionChanged(m_revision);
    }
}

void MyRadioStations::load(const QString &text)
{
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isArray())
            continue;
        RadioStationList list;
        QSet<QString> seen;
        for (const QJsonValue &v : it.value().toArray()) {
            std::optional<RadioStation> s;
            // A station that cannot be parsed is skipped and the rest of the list is kept. Of two
            // stations with the same id the first stays, which keeps ids unique within a profile.
            try {
                s = RadioStation::fromJson(v);
            } catch (const std::exception &) {
                continue;
            }
            if (s && !seen.contains(s->stationuuid)) {
                seen.insert(s->stationuuid);
                list.append(*s);
            }
        }
        if (!m_lists.contains(it.key()))
            m_order.append(it.key());
        m_lists.insert(it.key(), list);
    }
}

RadioStationList MyRadioStations::fuerProfil(const QString &profileId) const
{
    return m_lists.value(profileId);
}

QStringList MyRadioStations::gruppenFuerProfil(const QString &profileId) const
{
    QStringList groups;
    // Stations without a group are only noted here, so that their heading can be added after the
    // sort and stands last whatever its spelling.
    bool without = false;
    for (const RadioStation &s : m_lists.value(profileId)) {
        if (s.gruppe.isEmpty())
            without = true;
        else if (!groups.contains(s.gruppe))
            groups << s.gruppe;
    }
    // By UTF-16 code units: capitals before small letters.
    std::sort(groups.begin(), groups.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    if (without)
        groups << ohneRubrik();
    return groups;
}

bool MyRadioStations::enthaelt(const QString &profileId, const QString &stationId) const
{
    const auto it = m_lists.constFind(profileId);
    if (it == m_lists.constEnd())
        return false;
    return std::any_of(it->cbegin(), it->cend(), [&](const RadioStation &s) { return s.stationuuid == stationId; });
}

// A new profile is also entered in the order list, because encode walks that list and would leave
// the profile out otherwise. The reference may become invalid when the lists change, so callers
// use it only before their first wait.
RadioStationList &MyRadioStations::listFor(const QString &profileId)
{
    if (!m_lists.contains(profileId))
        m_order.append(profileId);
    return m_lists[profileId];
}

QCoro::Task<RadioListChange> MyRadioStations::hinzufuegen(QString profileId, RadioStation station, QString gruppe)
{
    RadioStationList &list = listFor(profileId);
    for (const RadioStation &s : std::as_const(list))
        if (s.stationuuid == station.stationuuid)
            co_return RadioListChange{0, StoreWrite::unchanged()};
    list.append(gruppe.isEmpty() ? station : station.inGruppe(gruppe));
    bump();
    const StoreWrite write = co_await sichern();
    // An earlier write that failed meanwhile may have taken the station back
    // before this write ran: what counts is what the file holds.
    if (write.wasWritten() && !storedHolds(profileId, station.stationuuid))
        co_return RadioListChange{0, m_lastFailure};
    co_return RadioListChange{write.ok() ? 1 : 0, write};
}

QCoro::Task<RadioListChange> MyRadioStations::uebernehmen(QString profileId, RadioStationList stations, QString gruppe)
{
    RadioStationList &list = listFor(profileId);
    // The set starts with the listed ids and grows with each station taken, so duplicates in the
    // input are dropped too. With A listed and A, B, B coming in, only one B is added.
    QSet<QString> ids;
    for (const RadioStation &s : std::as_const(list))
        ids.insert(s.stationuuid);
    int added = 0;
    QStringList newIds;
    for (const RadioStation &s : std::as_const(stations)) {
        if (ids.contains(s.stationuuid))
            continue;
        ids.insert(s.stationuuid);
        list.append(gruppe.isEmpty() ? s : s.inGruppe(gruppe));
        newIds << s.stationuuid;
        ++added;
    }
    if (added == 0)
        co_return RadioListChange{0, StoreWrite::unchanged()};
    bump();
    const StoreWrite write = co_await sichern();
    if (!write.wasWritten())
        co_return RadioListChange{write.ok() ? added : 0, write};
    // An earlier failed write may have undone the addition while this one waited. If three
    // stations were added and the file holds none of them, the result is 0 with that earlier
    // failure.
    int stored = 0;
    for (const QString &id : std::as_const(newIds))
        stored += storedHolds(profileId, id) ? 1 : 0;
    co_return RadioListChange{stored, stored == added ? write : m_lastFailure};
}

QCoro::Task<RadioListChange> MyRadioStations::importLegacyFavourites(QString profileId, QStringList ids, QObject *owner)
{
    if (ids.isEmpty() || !fuerProfil(profileId).isEmpty())
        co_return RadioListChange{};
    const QPointer<QObject> guard(owner);
    // The guard is null both when no owner was given and when the owner has been destroyed. This
    // flag tells the cases apart, and only the second one stops the import.
    const bool owned = owner != nullptr;
    const RadioStationList found = co_await RadioBrowser::instance().nachIds(std::move(ids), owner);
    if (found.isEmpty() || (owned && !guard))
        co_return RadioListChange{};
    co_return co_await uebernehmen(std::move(profileId), found, QStringLiteral("Favoriten"));
}

QCoro::Task<StoreWrite> MyRadioStations::entfernen(QString profileId, QString stationId)
{
    auto it = m_lists.find(profileId);
    if (it == m_lists.end())
        co_return StoreWrite::unchanged();
    it->removeIf([&](const RadioStation &s) { return s.stationuuid == stationId; });
    bump();
    const StoreWrite write = co_await sichern();
    // Here the check is reversed: a station that is still in the stored lists means that an
    // earlier failure brought it back before this write ran.
    if (write.wasWritten() && storedHolds(profileId, stationId))
        co_return m_lastFailure;
    co_return write;
}

bool MyRadioStations::storedHolds(const QString &profileId, const QString &stationId) const
{
    // The stored lists are asked, not the current ones, which may already contain changes that
    // have not reached the file.
    const RadioStationList list = m_storedLists.value(profileId);
    return std::any_of(list.cbegin(), list.cend(), [&](const RadioStation &s) { return s.stationuuid == stationId; });
}

QString MyRadioStations::encode() const
{
    JsonMap root;
    // The order list is walked because a QHash has no dependable order; this keeps the profiles in
    // a steady sequence from one write to the next.
    for (const QString &id : m_order) {
        QStringList items;
        for (const RadioStation &s : m_lists.value(id))
            items << s.toJson().toText();
        root.insertRaw(id, QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    return root.toText();
}

void MyRadioStations::bump()
{
    // The number rises before the signal, so a slot that reads revision() sees the new value.
    ++m_revision;
    Q_EMIT revisionChanged(m_revision);
}

QCoro::Task<StoreWrite> MyRadioStations::sichern()
{
    if (!m_file)
        co_return StoreWrite::unchanged();
    // The singleton lives for the process; the text is made when this
    // write's turn comes, so the last write holds the newest lists. The
    // lists it wrote become the stored ones once the write has landed (a
    // write that a newer one covered writes nothing of its own).
    MyRadioStations *self = this;
    const quint64 generation = m_generation;
    struct Written {
        bool encoded = false;
        QStringList order;
        QHash<QString, RadioStationList> lists;
    };
    // The callback and this coroutine share the record. Its flag stays false when the callback
    // does not run, which tells a covered write from one that produced text.
    auto written = std::make_shared<Written>();
    try {
        // The lists are copied in the same call that encodes them, so the record matches the text
        // even if the lists change while the write is under way.
        co_await writeSafe(*m_file, std::function<QString()>([self, written] {
                               *written = Written{true, self->m_order, self->m_lists};
                               return self->encode();
                           }));
    } catch (const std::exception &e) {
        CrashLog::note(QStringLiteral("RADIO: radio_stations.json nicht gespeichert: ") + QString::fromUtf8(e.what()));
        if (generation == m_generation) {
            // Back to what the file holds: no page shows a list that a
            // restart would not bring back.
            m_order = m_storedOrder;
            // This undoes every change since the last successful write, including those whose own
            // writes are still waiting. Their methods notice it through storedHolds and return the
            // failure kept below.
            m_lists = m_storedLists;
            bump();
        }
        m_lastFailure = StoreWrite::failedBy(e);
        co_return m_lastFailure;
    }
    // A covered write leaves the stored lists alone, and so does one begun before a reset.
    if (generation == m_generation && written->encoded) {
        m_storedOrder = written->order;
        m_storedLists = written->lists;
    }
    co_return StoreWrite::written();
}

void MyRadioStations::resetForTest()
{
    // The generation rises so that a load or write still under way does not put old lists back
    // into the cleared state.
    ++m_generation;
    m_order.clear();
    m_lists.clear();
    m_storedOrder.clear();
    m_storedLists.clear();
    m_lastFailure = StoreWrite();
    m_revision = 0;
    m_loaded = false;
    m_loading = false;
    m_file.reset();
}

} // namespace vyl
