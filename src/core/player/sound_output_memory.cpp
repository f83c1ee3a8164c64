#include "core/player/sound_output_memory.h"

namespace vyl {

namespace {
const QString NoDevice = QStringLiteral("null");
}

SoundOutputMemory &SoundOutputMemory::instance()
{
    static SoundOutputMemory memory;
    return memory;
}

QString SoundOutputMemory::optionAt(qint64 nowMs) const
{
    if (m_driver.isEmpty())
        return {};
    if (m_driver == NoDevice)
        return nowMs - m_learnedAt < NoDeviceKeptMs ? NoDevice : QString();
    // The known output first; the trailing comma lets the engine go on
    // through its usual order when that output no longer opens.
    return m_driver + QLatin1Char(',');
}

void SoundOutputMemory::learn(const QString &driver, qint64 nowMs)
{
    if (driver.isEmpty())
        return;
    m_driver = driver;
    m_learnedAt = nowMs;
}

void SoundOutputMemory::forget()
{
    m_driver.clear();
    m_learnedAt = 0;
}

} // namespace vyl
