#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace vyl;

class TestAppSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshStartSavesAndReloads()
    {
        test::TempAppFolder app;
        AppSettings::resetForTest();
        auto &s = AppSettings::instance();
        test::await(s.load());
        QVERIFY(!s.isConfigured());
        QSignalSpy spy(&s, &AppSettings::revisionChanged);
        test::await(s.saveAccess(QStringLiteral(" http://srv.example:8080/// "), QStringLiteral("pw"),
                                 QStringLiteral("user")));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(s.revision(), 1);
        QVERIFY(s.isConfigured());
        QCOMPARE(s.xtreamHost, QStringLiteral("http://srv.example:8080"));
        QCOMPARE(s.playlists.size(), 1);
        QCOMPARE(s.playlists.first().name, QStringLiteral("srv.example"));
        const QByteArray raw = app.read("settings.json");
        QVERIFY(!raw.contains("\"pw\""));

        auto box = s.secretBox();
        AppSettings::resetForTest(box);
        test::await(s.load());
        QCOMPARE(s.xtreamPassword, QStringLiteral("pw"));
        QCOMPARE(s.playlists.first().pass, QStringLiteral("pw"));
        QCOMPARE(s.activePlaylistId, s.playlists.first().id);
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
