#include "core/player/sound_output_memory.h"

#include <QTest>

using namespace vyl;

class TestSoundOutputMemory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What a new engine is told after the process learned (or did not learn)
    // its sound output, and how long "no device" holds.
    void optionForTheNextEngine_data()
    {
        QTest::addColumn<QString>("learned");
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<QString>("option");
        QTest::newRow("nothing learned: the engine's own order") << QString() << qint64(0) << QString();
        QTest::newRow("a device: first, then the usual order") << "pulse" << qint64(3'600'000) << "pulse,";
        QTest::newRow("no device, just learned") << "null" << qint64(0) << "null";
        QTest::newRow("no device, shortly before the re-check")
            << "null" << SoundOutputMemory::NoDeviceKeptMs - 1 << "null";
        QTest::newRow("no device, re-checked later") << "null" << SoundOutputMemory::NoDeviceKeptMs << QString();
    }
    void optionForTheNextEngine()
    {
        QFETCH(QString, learned);
        QFETCH(qint64, afterMs);
        QFETCH(QString, option);
        SoundOutputMemory m;
        const qint64 t0 = 1'000'000;
        m.learn(learned, t0);
        QCOMPARE(m.optionAt(t0 + afterMs), option);
    }

    // A later answer replaces the earlier one (a device found again after
    // "no device", another output after the known one failed); an engine
    // without sound output teaches nothing.
    void laterAnswersReplaceEarlierOnes()
    {
        SoundOutputMemory m;
        m.learn(QStringLiteral("null"), 0);
        m.learn(QString(), 10);
        QCOMPARE(m.optionAt(10), QStringLiteral("null"));
        m.learn(QStringLiteral("alsa"), SoundOutputMemory::NoDeviceKeptMs + 1);
        QCOMPARE(m.optionAt(SoundOutputMemory::NoDeviceKeptMs * 10), QStringLiteral("alsa,"));
        m.learn(QStringLiteral("null"), 20);
        QCOMPARE(m.optionAt(21), QStringLiteral("null"));
        m.forget();
        QCOMPARE(m.optionAt(21), QString());
    }
};

QTEST_GUILESS_MAIN(TestSoundOutputMemory)
#include "tst_sound_output_memory.moc"
