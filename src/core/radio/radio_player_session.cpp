/*
 * Drives one engine through a station list and turns its reports into the state a page shows.
 * start prepares the engine and opens the current station; wechsle moves the index and opens
 * again, each time through oeffnen, which resets the view state. Since coroutines can resume after
 * the session is destroyed or a newer station was chosen, they check a QPointer, m_leaving and the
 * m_opening counter before touching members.
 */
#include "core/radio/radio_player_session.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_manager.h"
#include "core/radio/my_radio_stations.h"
#include "core/radio/radio_browser.h"

#include <QPointer>

namespace vyl {

RadioPlayerEngine::~RadioPlayerEngine() = default;

RadioPlayerSession::RadioPlayerSession(RadioStationList stations, int index, RadioPlayerEngine *engine,
                                       Reporter reporter, QObject *parent)
    : QObject(parent), m_stations(std::move(stations)), m_engine(engine), m_reporter(std::move(reporter))
{
    Q_ASSERT(!m_stations.isEmpty());
    // Pulls a stray index into the list: with three stations, 9 becomes 2 and -1 becomes 0.
    m_index = qBound(0, index, int(m_stations.size()) - 1);
    if (!m_reporter)
        m_reporter = [](const QString &id) { RadioBrowser::instance().klickMelden(id); };
}

RadioPlayerSession::Status RadioPlayerSession::status() const
{
    if (m_error)
        return Status::Error;
    if (m_title && !m_title->trimmed().isEmpty())
        return Status::Title;
    if (m_buffering || !m_played)
        return Status::Buffering;
    return Status::NoTitle;
}

QCoro::Task<void> RadioPlayerSession::start()
{
    QPointer<RadioPlayerSession> self = this;
    try {
        co_await m_engine->init();
        // self is tested first because m_leaving is itself a member and must not be read once the
        // session is gone.
        if (!self || m_leaving)
            co_return;
        co_await m_engine->setVolume(qBound(0.0, AppSettings::instance().playerVolume, 100.0));
    } catch (const std::exception &e) {
        if (!self || m_leaving)
            co_return;
        CrashLog::note(QStringLiteral("RADIO: Player nicht bereit: ") + QString::fromUtf8(e.what()));
        m_buffering = false;
        m_error = QString::fromUtf8(e.what());
        Q_EMIT changed();
        co_return;
    }
    if (!self || m_leaving)
        co_return;
    // Set only after init and volume succeeded. Until then wechsle just moves the index, and the
    // opening below takes whichever station is current by now.
    m_ready = true;
    co_await oeffnen();
}

void RadioPlayerSession::wechsle(int step)
{
    const int next = m_index + step;
    if (next < 0 || next >= m_stations.size())
        return;
    m_index = next;
    Q_EMIT changed();
    if (m_ready)
        oeffnen();
}

QCoro::Task<void> RadioPlayerSession::oeffnen()
{
    QPointer<RadioPlayerSession> self = this;
    // Numbers each opening so that a late one can tell it was overtaken: if opening 4 returns
    // while m_opening is 5, it neither sets an error nor reports a play.
    const quint64 opening = ++m_opening;
    // A copy, since wechsle can change what current() refers to while the engine opens.
    const RadioStation station = current();
    m_title.reset();
    m_error.reset();
    m_buffering = true;
    m_played = false;
    Q_EMIT changed();
    QString failure;
    if (!isNetworkStreamAddress(station.url)) {
        failure = QStringLiteral("keine Netzadresse");
    } else {
        try {
            co_await m_engine->open(station.url);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!self || m_leaving || opening != m_opening)
        co_return;
    if (!failure.isEmpty()) {
        // A failed opening shows the unreachable text instead of a spinner
        // that never ends.
        CrashLog::note(QStringLiteral("RADIO: Sender nicht geoeffnet (") + station.name + QStringLiteral("): ") + failure);
        m_buffering = false;
        m_error = failure;
        Q_EMIT changed();
        co_return;
    }
    // Reached only by the latest opening and only when it succeeded, so stations skipped over
    // quickly are not reported.
    m_reporter(station.stationuuid);
}

bool RadioPlayerSession::inList() const
{
    return MyRadioStations::instance().enthaelt(ProfileManager::instance().active().id, current().stationuuid);
}

QCoro::Task<StoreWrite> RadioPlayerSession::toggleInList()
{
    QPointer<RadioPlayerSession> self = this;
    // Profile and station are fixed before the first suspension; switching either during the write
    // does not change what is added or removed.
    const QString profile = ProfileManager::instance().active().id;
    const RadioStation station = current();
    StoreWrite write;
    if (inList())
        write = co_await MyRadioStations::instance().entfernen(profile, station.stationuuid);
    else
        write = (co_await MyRadioStations::instance().hinzufuegen(profile, station)).write;
    // The session may be gone by now, but the write result still goes to the caller.
    if (self)
        Q_EMIT changed();
    co_return write;
}

void RadioPlayerSession::onNowPlaying(const QString &title)
{
    if (m_leaving)
        return;
    // A null title clears the stored one; an empty but non-null title is kept, and status() treats
    // it as blank.
    m_title = title.isNull() ? std::nullopt : std::optional<QString>(title);
    Q_EMIT changed();
}

void RadioPlayerSession::onBuffering(bool buffering)
{
    if (m_leaving)
        return;
    m_buffering = buffering;
    Q_EMIT changed();
}

void RadioPlayerSession::onPlaying(bool playing)
{
    // Only the first playing report after an opening counts. A later false does not undo it;
    // oeffnen does.
    if (m_leaving || !playing || m_played)
        return;
    m_played = true;
    Q_EMIT changed();
}

void RadioPlayerSession::onError(const QString &text)
{
    if (m_leaving)
        return;
    // Stays until the next oeffnen clears it; later titles or buffering reports do not hide it, as
    // status() asks for an error first.
    m_error = text;
    Q_EMIT changed();
}

} // namespace vyl
