#pragma once

#include "core/storage/store_write.h"
#include "core/radio/radio_list_rules.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// What the radio player needs of an engine, so the session runs against a
// stand-in in tests.
class RadioPlayerEngine {
public:
    virtual ~RadioPlayerEngine();
    virtual QCoro::Task<void> init() = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    virtual QCoro::Task<void> open(QString url) = 0;
};

// The radio player without its widgets: one station of a list plays;
// previous and next step through the list without wrapping around. The
// screen feeds the engine's reports (stream title, buffering, playing,
// fatal errors) into on...() and rebuilds on changed(). A station counts as
// starting until the engine reports it playing: an engine that is not
// waiting for data yet (before the stream has even opened) is no station
// that sends no track info.
class RadioPlayerSession : public QObject {
    Q_OBJECT
public:
    using Reporter = std::function<void(const QString &stationId)>;

    // engine must outlive the session. reporter: the directory's play
    // report (default: RadioBrowser::klickMelden, not awaited).
    RadioPlayerSession(RadioStationList stations, int index, RadioPlayerEngine *engine, Reporter reporter = {},
                       QObject *parent = nullptr);

    const RadioStationList &stations() const { return m_stations; }
    int index() const { return m_index; }
    const RadioStation &current() const { return m_stations.at(m_index); }
    bool hasPrevious() const { return m_index > 0; }
    bool hasNext() const { return m_index < m_stations.size() - 1; }

    // View state.
    std::optional<QString> nowPlaying() const { return m_title; }
    bool buffering() const { return m_buffering; }
    std::optional<QString> error() const { return m_error; }
    enum class Status { Error, Title, Buffering, NoTitle };
    // What the status line shows: an error, else a non-blank title, else
    // the spinner while the station starts or buffers, else "no track info".
    Status status() const;

    // Init, the settings' volume, then the current station.
    QCoro::Task<void> start();
    // One station back (-1) or on (+1); nothing at the ends.
    void wechsle(int step);
    // Marks the page as closing: late answers do nothing.
    void setLeaving() { m_leaving = true; }

    // The active profile's list.
    bool inList() const;
    // Removes the current station when listed, else adds it (it keeps its
    // own group). A change the list file did not take is taken back.
    [[nodiscard]] QCoro::Task<StoreWrite> toggleInList();

    void onNowPlaying(const QString &title);
    void onBuffering(bool buffering);
    void onPlaying(bool playing);
    void onError(const QString &text);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> oeffnen();

    RadioStationList m_stations;
    int m_index = 0;
    RadioPlayerEngine *m_engine;
    Reporter m_reporter;
    bool m_ready = false;
    bool m_leaving = false;
    std::optional<QString> m_title;
    bool m_buffering = true;
    bool m_played = false; // the current station has played since it was opened
    std::optional<QString> m_error;
    quint64 m_opening = 0;
};

} // namespace vyl
