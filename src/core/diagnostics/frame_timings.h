#pragma once

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace vyl {

// One drawn frame of the user interface, in microseconds on a monotonic
// clock: the update request was taken up at requested, the widget tree was
// painted from buildStart to buildEnd and the picture flushed to the screen
// from rasterStart to rasterEnd.
struct FrameTiming {
    qint64 requestedUs = 0;
    qint64 buildStartUs = 0;
    qint64 buildEndUs = 0;
    qint64 rasterStartUs = 0;
    qint64 rasterEndUs = 0;
    // Drawn only because the watchdog asked an idle window for a tiny frame:
    // it says nothing about how fast the interface draws.
    bool probe = false;

    // Whole milliseconds, truncated.
    int totalMs() const { return int((rasterEndUs - requestedUs) / 1000); }
    int buildMs() const { return int((buildEndUs - buildStartUs) / 1000); }
    int rasterMs() const { return int((rasterEndUs - rasterStartUs) / 1000); }
};

// Where the window's frame clock reports drawn frames and where the
// diagnostics listen to them (performance probe, watchdog heartbeat, box
// benchmark). The clock also takes requests for new frames and tells how
// long an update has been waiting to be drawn. UI thread only.
class FrameTimings : public QObject {
    Q_OBJECT
public:
    static FrameTimings &instance();

    // Reported by the frame clock (tests report synthetic frames).
    void report(const QList<FrameTiming> &frames);

    // Asks the window for a new frame: the whole window, or only a tiny
    // part of it (a probe that shows whether drawing still works). Nothing
    // happens without a window.
    void requestFrame(bool whole = true);
    void setFrameRequester(std::function<void(bool whole)> requester);

    // Since when (ms since the epoch, Clock) an update has been waiting for
    // its frame; none while nothing waits.
    std::optional<qint64> pendingSinceMs() const { return m_pendingSince; }
    void setPending(bool pending);

    // Test hook: no requester, nothing pending.
    static void resetForTest();

Q_SIGNALS:
    void reported(const QList<vyl::FrameTiming> &frames);

private:
    FrameTimings() = default;
    std::function<void(bool)> m_requester;
    std::optional<qint64> m_pendingSince;
};

} // namespace vyl
