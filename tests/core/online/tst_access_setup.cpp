/*
 * Checks how access data become a saved source. The first test turns received pairing data into a
 * SetupSave, or into nothing when they are incomplete. The second submits a SetupSave through the
 * application's own backend and looks at the settings and at the number of pulls asked of
 * SyncService.
 */
#include "core/config/settings_fixture.h"
#include "core/online/access_setup.h"
#include "core/online/sync_service.h"
#include "support/await.h"

#include <QTest>

using namespace vyl;

// Lets QTest keep a PairData in a data column, which stores its values as QVariant. The macro has
// to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(vyl::PairData)

class TestAccessSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Received data store as the source they describe: a playlist address
    // wins, Xtream access data need all three values.
    void pairedDataBecomeTheSaveOfTheirKind_data()
    {
        QTest::addColumn<PairData>("data");
        QTest::addColumn<int>("kind"); // -1: nothing to store
        QTest::newRow("xtream") << PairData{"http://tv.example", "anna", "pw", {}, "key"} << int(SetupKind::xtream);
        QTest::newRow("m3u wins") << PairData{"http://tv.example", "anna", "pw", "http://tv.example/get.m3u", {}}
                                  << int(SetupKind::m3u);
        QTest::newRow("no password") << PairData{"http://tv.example", "anna", {}, {}, "key"} << -1;
        QTest::newRow("only a key") << PairData{{}, {}, {}, {}, "key"} << -1;
    }
    void pairedDataBecomeTheSaveOfTheirKind()
    {
        QFETCH(PairData, data);
        QFETCH(int, kind);
        const std::optional<SetupSave> save = setupSaveFromPair(data);
        // An empty optional becomes -1, so one integer column covers both the kind and the case of
        // nothing to store.
        QCOMPARE(save ? int(save->kind) : -1, kind);
        if (save && save->kind == SetupKind::xtream)
            QCOMPARE((QStringList{save->host, save->user, save->pass}), (QStringList{data.host, data.user, data.pass}));
        if (save && save->kind == SetupKind::m3u)
            QCOMPARE(save->url, data.m3u);
    }

    // The application's operations store the access data in the settings,
    // then ask for the synchronised profiles.
    void storesTheAccessDataThenPulls()
    {
        test::SettingsFixture settings;
        // The counter belongs to a shared instance and may already be above zero, so the test
        // compares the difference: exactly one more pull.
        const int pullsBefore = SyncService::instance().calls().pullAfterSetup;
        SetupSave save;
        save.kind = SetupKind::xtream;
        save.host = QStringLiteral("http://tv.example");
        save.user = QStringLiteral("anna");
        save.pass = QStringLiteral("pw");
        QCOMPARE(test::await(submitSetup(appSetupBackend(), save)), std::nullopt);
        QCOMPARE(settings.s.xtreamConfig().host, QStringLiteral("http://tv.example"));
        QCOMPARE(settings.s.xtreamConfig().username, QStringLiteral("anna"));
        QCOMPARE(SyncService::instance().calls().pullAfterSetup, pullsBefore + 1);
    }
};

QTEST_GUILESS_MAIN(TestAccessSetup)
#include "tst_access_setup.moc"
