/*
 * Checks whether the stations saved in the profiles still answer and keeps the result in
 * radio.json. init loads the last result; vielleichtPruefen decides from it whether a check is
 * due, waits on a timer and then on the workload gate, and pruefe probes the stations and saves
 * through sichern. Loading has to finish first, or a check counts as due for want of a date.
 * m_generation ties these steps together: resetForTest raises it, and a coroutine that finds
 * another number than it started with gives up.
 */
#include "core/radio/radio_upkeep.h"

#include "core/diagnostics/crash_log.h"
#include "core/metadata/workload_gate.h"
#include "core/profiles/profile_manager.h"
#include "core/radio/my_radio_stations.h"
#include "core/radio/radio_browser.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/json_map.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <memory>

namespace vyl {

namespace {

QMap<QString, qint64> countsOf(const QJsonValue &v, const char *key)
{
    QMap<QString, qint64> map;
    if (json::isNone(v))
        return map;
    // The exception ends RadioBefund::fromJson as a whole and is caught in init; key only names
    // the culprit in the log.
    if (!v.isObject())
        throw JsonTypeError(std::string("radio.json: ") + key + " is no object");
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!json::isNone(it.value()) && !it.value().isDouble())
            throw JsonTypeError(std::string("radio.json: ") + key + " holds no number");
        map.insert(it.key(), json::truncated(it.value()));
    }
    return map;
}

JsonMap countsJson(const QMap<QString, qint64> &map)
{
    JsonMap m;
    for (auto it = map.begin(); it != map.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// Returned by reference so that setProbeLimitsForTest can overwrite the one static copy. Probes
// read it when they start, so new limits reach only later ones.
StationProbe::Limits &probeLimits()
{
    static StationProbe::Limits limits{RadioUpkeep::ConnectTimeoutMs, RadioUpkeep::FirstChunkMs,
                                       RadioUpkeep::FirstChunkMs};
    return limits;
}

RadioUpkeep::Probe &probeOverride()
{
    static RadioUpkeep::Probe probe;
    return probe;
}

QCoro::Task<StationProbe::Outcome> probeStation(QString url)
{
    // An empty function means no override, and the real probe runs.
    if (probeOverride())
        co_return co_await probeOverride()(std::move(url));
    co_return co_await StationProbe::probe(std::move(url), probeLimits());
}

bool isObjectText(const QString &text)
{
    QJsonParseError err{};
    // The order of the two tests matters: fromJson on the left fills err before the right side
    // reads it.
    return QJsonDocument::fromJson(text.toUtf8(), &err).isObject() && err.error == QJsonParseError::NoError;
}

} // namespace

// Anything but an object gives an empty result, while a field of the wrong type throws. Fields are
// gathered in a local value, so a throw halfway leaves the caller's result as it was.
RadioBefund RadioBefund::fromJson(const QJsonValue &value)
{
    RadioBefund b;
    if (!value.isObject())
        return b;
    const QJsonObject o = value.toObject();
    const QJsonValue at = o.value(QLatin1String("geprueftAm"));
    if (!json::isNone(at)) {
        if (!at.isDouble())
            throw JsonTypeError("radio.json: geprueftAm is no number");
        b.geprueftAm = QDateTime::fromMSecsSinceEpoch(json::truncated(at));
    }
    const QJsonValue tot = o.value(QLatin1String("tot"));
    if (!json::isNone(tot)) {
        if (!tot.isArray())
            throw JsonTypeError("radio.json: tot is no array");
        // An id that is no string is turned into text instead of rejecting the file.
        for (const QJsonValue &id : tot.toArray())
            b.tot << (id.isString() ? id.toString() : JsonMap::valueText(id));
    }
    b.dazu = countsOf(o.value(QLatin1String("dazu")), "dazu");
    b.weg = countsOf(o.value(QLatin1String("weg")), "weg");
    return b;
}

JsonMap RadioBefund::toJson() const
{
    JsonMap m;
    // A result without a check date is written with an explicit null.
    m.insert(QStringLiteral("geprueftAm"), geprueftAm ? QJsonValue(geprueftAm->toMSecsSinceEpoch()) : QJsonValue());
    m.insert(QStringLiteral("tot"), QJsonArray::fromStringList(tot));
    m.insert(QStringLiteral("dazu"), countsJson(dazu));
    m.insert(QStringLiteral("weg"), countsJson(weg));
    return m;
}

RadioUpkeep &RadioUpkeep::instance()
{
    static RadioUpkeep *s = new RadioUpkeep(); // lives for the process
    return *s;
}

QString RadioUpkeep::file() const
{
    return AppPaths::supportFile(QLatin1String(FileName));
}

QCoro::Task<void> RadioUpkeep::init()
{
    const quint64 generation = m_generation;
    const SafeRead read = co_await readSafe(file(), isObjectText);
    // A reset during the read makes the file's content stale, so it is dropped along with an
    // unreadable file. The object itself needs no guard, as it lives for the process.
    if (generation != m_generation || !read.text)
        co_return;
    const QJsonObject root = QJsonDocument::fromJson(read.text->toUtf8()).object();
    try {
        // The assignment happens only after parsing succeeded; on an exception m_befund keeps its
        // value and no signal goes out.
        m_befund = RadioBefund::fromJson(root.value(QLatin1String("befund")));
        Q_EMIT befundChanged();
    } catch (const std::exception &e) {
        CrashLog::note(QStringLiteral("RADIO-PFLEGE: radio.json nicht lesbar: ") + QString::fromUtf8(e.what()));
    }
}

bool RadioUpkeep::faellig() const
{
    // Without a recorded check there is nothing to measure from, so one is due at once.
    if (!m_befund.geprueftAm)
        return true;
    const qint64 elapsed = Clock::instance().nowMs() - m_befund.geprueftAm->toMSecsSinceEpoch();
    return elapsed >= DueAfterMs;
}

QCoro::Task<void> RadioUpkeep::vielleichtPruefen()
{
    if (m_autoConsidered)
        co_return;
    // Set before the due test, so one call per run decides: if nothing is due then, later calls do
    // not ask again.
    m_autoConsidered = true;
    if (!faellig())
        co_return;
    // A timer, not a suspended coroutine, waits the 120 s: a process that
    // ends before leaves nothing behind.
    const quint64 generation = m_generation;
    m_startDelay.start(StartDelayMs, [this, generation] {
        // Guards against a reset between arming the timer and its firing. The returned task is not
        // awaited; afterTheWait runs on by itself.
        if (generation == m_generation)
            afterTheWait(generation);
    });
}

QCoro::Task<void> RadioUpkeep::afterTheWait(quint64 generation)
{
    co_await WorkloadGate::waitUntilFree([this, generation] { return generation != m_generation; });
    // The wait may have ended because of the reset and not because the gate was free, so the
    // number is compared again before probing.
    if (generation != m_generation)
        co_return;
    co_await pruefe();
}

QCoro::Task<void> RadioUpkeep::pruefe()
{
    const quint64 generation = m_generation;
    // The station lists must be loaded before fuerProfil is read below, or there might be nothing
    // to probe.
    co_await MyRadioStations::instance().init();
    QSet<QString> probed;
    QStringList tot;
    bool networkReached = false;
    // Lists are copied before the first probe, because probing suspends and the user may add or
    // remove stations meanwhile; the loops then walk fixed data.
    QList<RadioStationList> snapshots;
    for (const Profile &p : std::as_const(ProfileManager::instance().profiles))
        snapshots << MyRadioStations::instance().fuerProfil(p.id);
    for (const RadioStationList &list : std::as_const(snapshots)) {
        for (const RadioStation &s : list) {
            // A station saved in two profiles is probed once and appears at most once in tot.
            if (probed.contains(s.stationuuid))
                continue;
            probed.insert(s.stationuuid);
            const StationProbe::Outcome outcome = co_await probeStation(s.url);
            if (!outcome.answered)
                tot << s.stationuuid;
            // One station that reached the network is enough to make the silent ones count as
            // dead.
            networkReached = networkReached || outcome.networkReached;
            if (generation != m_generation)
                co_return;
        }
    }
    // With five stations and no network, the old result and its date stay, so faellig is not reset
    // by a failed round. With no stations at all, the test is skipped and an empty result is
    // recorded, which counts as a check.
    if (!probed.isEmpty() && !networkReached) {
        // Not one server was reached: the stations were not asked at all.
        CrashLog::note(QStringLiteral("RADIO-PFLEGE: %1 eigene Sender nicht erreichbar, kein Netz: nichts vermerkt")
                           .arg(probed.size()));
        co_return;
    }
    // Starts from an empty result, so the counts in dazu and weg from the previous one are not
    // carried over.
    RadioBefund befund;
    befund.geprueftAm = Clock::instance().now();
    befund.tot = tot;
    // Published before saving, so listeners see the new result even if the write fails.
    m_befund = befund;
    Q_EMIT befundChanged();
    // A result that is not stored holds for this run; the next start checks again.
    const StoreWrite stored = co_await sichern();
    Q_UNUSED(stored);
    CrashLog::note(QStringLiteral("RADIO-PFLEGE: %1 eigene Sender geprueft, %2 antworten nicht")
                       .arg(probed.size())
                       .arg(tot.size()));
}

QCoro::Task<bool> RadioUpkeep::antwortet(QString url)
{
    // Goes straight to StationProbe with the limits in force; a probe set by setProbeForTest
    // applies only to probeStation.
    co_return co_await StationProbe::antwortet(std::move(url), probeLimits());
}

void RadioUpkeep::setProbeLimitsForTest(StationProbe::Limits limits)
{
    probeLimits() = limits;
}

void RadioUpkeep::setProbeForTest(Probe probe)
{
    probeOverride() = std::move(probe);
}

QCoro::Task<StoreWrite> RadioUpkeep::sichern()
{
    RadioUpkeep *self = this;
    try {
        // The text is built when writeSafe calls the function, so it holds m_befund as it is at
        // that moment. An exception from building or writing becomes a failed StoreWrite and does
        // not reach pruefe.
        co_await writeSafe(file(), std::function<QString()>([self] {
                               JsonMap root;
                               root.insert(QStringLiteral("befund"), self->m_befund.toJson());
                               return root.toText();
                           }));
    } catch (const std::exception &e) {
        CrashLog::note(QStringLiteral("RADIO-PFLEGE: radio.json nicht gespeichert: ") + QString::fromUtf8(e.what()));
        co_return StoreWrite::failedBy(e);
    }
    co_return StoreWrite::written();
}

void RadioUpkeep::resetForTest()
{
    // Running coroutines are not stopped here; they notice the new number at their next
    // comparison. Probe override and limits stay as set.
    ++m_generation;
    m_befund = RadioBefund();
    m_autoConsidered = false;
    m_startDelay.stop();
}

} // namespace vyl
