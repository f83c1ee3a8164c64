// The service configuration: build defaults, the file that overrides them,
// and the token that is never kept in clear.
#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/config/service_config.h"
#include "core/utils/redact.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vyl;

class TstServiceConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Both classes are reached through static calls, so what one case loads would still be there
    // for the next. Qt Test calls init before each test function and each data row, which gives
    // every row a fresh start.
    void init()
    {
        ServiceConfig::resetForTest();
        AppSettings::resetForTest();
    }
    void cleanup() { ServiceConfig::resetForTest(); }

    void defaultsWithoutAFile()
    {
        // Has to exist before load() and stay in scope until the end, because the configuration is
        // read from this folder.
        test::TempAppFolder app;
        test::await(ServiceConfig::load());
        const ServiceConfig &c = ServiceConfig::current();
        const ServiceConfig d = ServiceConfig::defaults();
        QCOMPARE(c.backendUrl, d.backendUrl);
        QCOMPARE(c.appToken, d.appToken);
        // The comparisons above only set the loaded values against the same defaults, so an empty
        // or shortened default would pass them. The fixed lengths catch that.
        QCOMPARE(d.appToken.size(), 48);
        QCOMPARE(d.syncAccountTag.size(), 9);
        QCOMPARE(d.syncEncTag.size(), 9);
        QCOMPARE(d.syncLegacyTag.size(), 8);
        // Both tags have nine characters, so the length checks cannot notice one being used for
        // both.
        QVERIFY(d.syncAccountTag != d.syncEncTag);
    }

    void fileOverridesAndTheTokenIsSealedInPlace()
    {
        test::TempAppFolder app;
        const QString token = QStringLiteral("cd").repeated(24);
        // syncAccountTag is left out on purpose of the check below: keys in the file win, and a
        // missing key keeps its default.
        app.put("service.json", QStringLiteral("{\"backendUrl\":\"http://127.0.0.1:8090\",\"appToken\":\"%1\",\"syncEncTag\":\"other-tag\"}")
                                    .arg(token)
                                    .toUtf8());
        test::await(ServiceConfig::load());
        const ServiceConfig &c = ServiceConfig::current();
        QCOMPARE(c.backendUrl, QUrl("http://127.0.0.1:8090"));
        QCOMPARE(c.appToken, token);
        QCOMPARE(c.syncEncTag, QStringLiteral("other-tag"));
        QCOMPARE(c.syncAccountTag, ServiceConfig::defaults().syncAccountTag);
        QVERIFY(!Redact::text("token " + token).contains(token));

        // load() also writes. The file held the token in clear when it was put there, and by the
        // time load() has finished the same key holds the sealed form.
        const QByteArray stored = app.read("service.json");
        QVERIFY2(!stored.contains(token.toUtf8()), stored.constData());
        const QString sealed = QJsonDocument::fromJson(stored).object().value("appToken").toString();
        QVERIFY(SecretBox::isSealed(sealed));
        QCOMPARE(AppSettings::instance().secretBox()->open(sealed).value, token);

        // The next start opens the sealed form.
        ServiceConfig::resetForTest();
        // Only ServiceConfig was reset. The rewritten file and AppSettings, whose secret box opens
        // the value, are still in place.
        test::await(ServiceConfig::load());
        QCOMPARE(ServiceConfig::current().appToken, token);
    }

    void brokenValuesKeepTheDefaults_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("not JSON") << QByteArray("{backendUrl");
        QTest::newRow("no http address") << QByteArray("{\"backendUrl\":\"file:///etc/passwd\"}");
        // Spoils three values in one file; the test compares all three fields for every row.
        QTest::newRow("wrong types") << QByteArray(R"({"backendUrl":5,"appToken":[],"syncEncTag":""})");
        // The token and the account keys would travel readable to anyone
        // on the way: plain http only to this machine.
        QTest::newRow("plain http elsewhere") << QByteArray("{\"backendUrl\":\"http://backend.example\"}");
        QTest::newRow("plain http to a LAN address") << QByteArray("{\"backendUrl\":\"http://192.168.1.5:8090\"}");
    }

    void trustedBackendAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("https") << "https://backend.example/api" << true;
        QTest::newRow("loopback v4") << "http://127.0.0.1:8090" << true;
        QTest::newRow("loopback v6") << "http://[::1]:8090" << true;
        QTest::newRow("localhost") << "http://localhost:8090" << true;
        QTest::newRow("plain http elsewhere") << "http://backend.example" << false;
        // The host must match as a whole. A check for a leading "localhost" would let this remote
        // name through.
        QTest::newRow("local-looking host name") << "http://localhost.example.com" << false;
        // The scheme alone is not enough: the third slash leaves the host part empty.
        QTest::newRow("no host") << "https:///x" << false;
    }
    void trustedBackendAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QCOMPARE(ServiceConfig::trustedBackendUrl(QUrl(url)), trusted);
    }
    void brokenValuesKeepTheDefaults()
    {
        QFETCH(QByteArray, file);
        test::TempAppFolder app;
        app.put("service.json", file);
        // Must finish normally even when the file cannot be parsed at all.
        test::await(ServiceConfig::load());
        const ServiceConfig d = ServiceConfig::defaults();
        QCOMPARE(ServiceConfig::current().backendUrl, d.backendUrl);
        QCOMPARE(ServiceConfig::current().appToken, d.appToken);
        QCOMPARE(ServiceConfig::current().syncEncTag, d.syncEncTag);
    }
};

QTEST_GUILESS_MAIN(TstServiceConfig)
#include "tst_service_config.moc"
