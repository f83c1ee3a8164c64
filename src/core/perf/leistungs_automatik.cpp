/*
 * Moves the stored performance level up or down by what the measurements say. Frame and memory
 * figures end in beanstanden or entwarnung, which apply the waiting times and pass the new level
 * to setze; that saves it, adapts the image cache and signals the listeners. The level itself
 * lives in AppSettings, while the times of the last complaint and change start empty in each
 * process.
 */
#include "core/perf/leistungs_automatik.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/perf/memory_janitor.h"
#include "core/images/image_cache.h"
#include "core/utils/clock.h"

#include <algorithm>

namespace vyl {

namespace {

struct State {
    std::optional<qint64> lastComplaint;
    std::optional<qint64> lastChange;
    int aenderung = 0;
};

State &st()
{
    static State s;
    return s;
}

// False while nothing has happened yet, so a first complaint is not held back.
bool innerhalb(const std::optional<qint64> &since, qint64 ms)
{
    return since && Clock::instance().nowMs() - *since < ms;
}

} // namespace

int LeistungsAutomatik::stufe() { return AppSettings::instance().leistungsStufe; }
bool LeistungsAutomatik::kleinerBildspeicher() { return stufe() >= 2; }
int LeistungsAutomatik::aenderung() { return st().aenderung; }

LeistungsAutomatikNotifier &LeistungsAutomatik::notifier()
{
    static LeistungsAutomatikNotifier *n = new LeistungsAutomatikNotifier;
    return *n;
}

void LeistungsAutomatik::bilder(int frames, const QString &lage, int zaehProzent)
{
    if (frames < MinFrames)
        return;
    // 39 percent gives the all-clear, 40 percent already complains.
    if (zaehProzent < SluggishLimitPercent)
        entwarnung();
    else
        beanstanden(QStringLiteral("%1% zaehe Bilder in %2").arg(zaehProzent).arg(lage));
}

void LeistungsAutomatik::speicher(int pssMb, int limitMb)
{
    // 410 of 512 MB complains, 409 does not. Low use gives no all-clear here; that comes from
    // bilder alone.
    if (limitMb > 0 && double(pssMb) / double(limitMb) >= 0.8)
        beanstanden(QStringLiteral("Speicher %1 von %2 MB").arg(pssMb).arg(limitMb));
}

void LeistungsAutomatik::beanstanden(const QString &reason)
{
    // Noted before the checks, so a complaint that is held back, or comes at the top level, still
    // restarts the quiet time entwarnung waits for.
    st().lastComplaint = Clock::instance().nowMs();
    if (stufe() >= MaxStufe || innerhalb(st().lastChange, SperreMs))
        return;
    setze(stufe() + 1, reason);
}

void LeistungsAutomatik::entwarnung()
{
    if (stufe() <= 0 || innerhalb(st().lastComplaint, QuietMs) || innerhalb(st().lastChange, QuietMs))
        return;
    setze(stufe() - 1, QStringLiteral("seit einer Viertelstunde ruhig"));
}

QCoro::Task<void> LeistungsAutomatik::setze(int level, QString reason)
{
    const int n = std::clamp(level, 0, MaxStufe);
    const int alt = stufe();
    if (n == alt)
        co_return;
    CrashLog::note(QStringLiteral("AUTOMATIK Leistungsstufe %1 \u2192 %2 (%3)").arg(alt).arg(n).arg(reason));
    // Set before the save can suspend, so a complaint that arrives meanwhile is held back by
    // SperreMs.
    st().lastChange = Clock::instance().nowMs();
    co_await AppSettings::instance().saveLeistungsStufe(n);
    // Must follow the save, because the cache size depends on stufe(), which reads the setting.
    bildspeicherAnpassen();
    ++st().aenderung;
    Q_EMIT notifier().aenderungChanged(st().aenderung);
}

void LeistungsAutomatik::bildspeicherAnpassen()
{
    MemoryJanitor::stufeGeaendert();
    if (kleinerBildspeicher())
        ImageCache::instance().clear();
}

void LeistungsAutomatik::anwenden()
{
    if (stufe() > 0)
        CrashLog::note(QStringLiteral("AUTOMATIK startet auf Leistungsstufe %1").arg(stufe()));
    bildspeicherAnpassen();
}

QCoro::Task<void> LeistungsAutomatik::ausAbsturzLernen(std::optional<QString> exitLine)
{
    if (!exitLine)
        co_return;
    const QString line = *exitLine;
    if (!line.contains(QLatin1String("CRASH_NATIVE")) && !line.contains(QLatin1String("LOW_MEMORY"))
        && !line.contains(QLatin1String("EXCESSIVE_RESOURCE")))
        co_return;
    const QString prefix = QStringLiteral("AUTOMATIK letztes Ende war \u201E") + line + QLatin1Char('"');
    if (!AppSettings::instance().bildwegTextur) {
        CrashLog::note(prefix + QStringLiteral(" \u2014 schneller Bildweg zurueckgenommen"));
        co_await AppSettings::instance().saveBildwegTextur();
    }
    // Calls setze directly, past the 120 s wait, but lifts the level to 2 at most: 0 becomes 1, 1
    // becomes 2, and 2 or 3 stays.
    if (stufe() < 2) {
        CrashLog::note(prefix + QStringLiteral(" \u2014 Stufe ") + QString::number(stufe() + 1));
        co_await setze(stufe() + 1, QStringLiteral("Absturz davor"));
    }
}

void LeistungsAutomatik::resetForTest() { st() = State{}; }

} // namespace vyl
