#pragma once

#include <QString>
#include <QtGlobal>

namespace vyl {

// What the process learned about its sound output. A new engine otherwise
// tries every audio output in turn before its first picture (on a machine
// without a sound device that costs each engine up to seconds under load).
// Later engines start with the output that worked; when it fails there the
// engine goes on through its usual order and the memory learns what opened
// then. That no device opened is kept for a while only, so that a device
// that appears later is found again.
class SoundOutputMemory {
public:
    // How long "no device opened" holds before an engine probes again.
    static constexpr qint64 NoDeviceKeptMs = 5 * 60'000;

    // The process's memory (the UI thread's; engines are made there).
    static SoundOutputMemory &instance();

    // The engine's "ao" option for a new engine at nowMs; empty: the
    // engine's own order.
    QString optionAt(qint64 nowMs) const;
    // An engine opened the output `driver` at nowMs; "null" when no device
    // opened (the engine fell back to no sound). Empty is ignored.
    void learn(const QString &driver, qint64 nowMs);
    void forget();
    QString known() const { return m_driver; }

private:
    QString m_driver;
    qint64 m_learnedAt = 0;
};

} // namespace vyl
