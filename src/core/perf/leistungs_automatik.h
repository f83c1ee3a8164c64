#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Tells listeners that the performance level changed.
class LeistungsAutomatikNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void aenderungChanged(int aenderung);
};

// The performance automatic: keeps a level 0..3 in the settings that lowers
// the interface's effort on weak devices. Complaints (sluggish frames,
// memory near the limit, a crash at the end of the previous run) raise it
// one step at a time, at most every 120 s; a quarter of an hour without
// complaint lowers it by one. UI thread only.
class LeistungsAutomatik {
public:
    static constexpr int MaxStufe = 3;
    static constexpr qint64 SperreMs = 120000;
    static constexpr qint64 QuietMs = 900000;
    static constexpr int MinFrames = 60;
    static constexpr int SluggishLimitPercent = 40;

    static int stufe();
    // Level 2 and above: a smaller image cache.
    static bool kleinerBildspeicher();
    // Raised by one after every level change.
    static int aenderung();
    static LeistungsAutomatikNotifier &notifier();

    // The verdict of one measurement line.
    static void bilder(int frames, const QString &lage, int zaehProzent);
    // Memory used and allowed (MiB) where the platform reports both.
    static void speicher(int pssMb, int limitMb);

    // Start-up step: notes a raised level and adapts the image cache.
    static void anwenden();
    // Learns from how the previous process ended (its exit line or none).
    static QCoro::Task<void> ausAbsturzLernen(std::optional<QString> exitLine);

    // Test hook: no complaint, no change, counter at 0.
    static void resetForTest();

private:
    LeistungsAutomatik() = delete;
    static void beanstanden(const QString &reason);
    static void entwarnung();
    static QCoro::Task<void> setze(int level, QString reason);
    static void bildspeicherAnpassen();
};

} // namespace vyl
