// Profiles of the synchronised accounts: found under both account variants,
// imported with their viewing data, purged from the account.
#include "core/online/sync_service.h"
#include "core/profiles/profile_manager.h"
#include "core/sync/sync_bundle.h"
#include "core/utils/app_paths.h"
#include "support/await.h"
#include "support/sync_installations.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vyl;
using test::SyncInstallations;

namespace {

SyncService &syncService() { return SyncService::instance(); }
ProfileManager &profiles() { return ProfileManager::instance(); }

QString entry(const QString &id, const QString &name, qint64 at, bool del = false)
{
    QJsonObject o{{"id", id}, {"name", name}, {"at", at}};
    if (del)
        o.insert("del", true);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString list(const QStringList &entries, const QString &active = {})
{
    QString text = QStringLiteral("{\"profiles\":[%1]").arg(entries.join(','));
    if (!active.isEmpty())
        text += QStringLiteral(",\"active\":\"%1\"").arg(active);
    return text + '}';
}

void putBundle(test::FakeBackend &backend, const SyncCrypto::Account &account, const SyncFileMap &files, qint64 rev)
{
    const QString blob = SyncCrypto::encryptWith(account.encKey, SyncBundle::encode(files, 1));
    backend.putSyncEntry(account.accountKey, {rev, blob, 1});
}

SyncFileMap bundleOf(test::FakeBackend &backend, const SyncCrypto::Account &account)
{
    const auto e = backend.syncEntry(account.accountKey);
    if (!e)
        return {};
    return SyncBundle::filesOf(SyncCrypto::decrypt(e->blob, account.encKey).value_or(QString())).value_or(SyncFileMap());
}

QJsonObject listOf(const SyncFileMap &files)
{
    return QJsonDocument::fromJson(SyncBundle::value(files, "profiles.json").value_or(QString()).toUtf8()).object();
}

QStringList idsOf(const QJsonObject &listObject, bool tombstones)
{
    QStringList out;
    for (const QJsonValue &v : listObject.value("profiles").toArray())
        if (v.toObject().value("del").toBool() == tombstones)
            out << v.toObject().value("id").toString();
    return out;
}

// This installation: "Local" (p3) alive, "Gone" (p4) deleted here, both
// changed later than anything in the accounts.
void startWithLocalProfiles(SyncInstallations &inst)
{
    inst.use(0);
    QFile f(AppPaths::supportFile("profiles.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    f.write(list({entry("p3", "Local", now), entry("p4", "Gone", now, true)}, "p3").toUtf8());
    f.close();
    test::await(profiles().init());
    QVERIFY(SyncInstallations::idle());
}

void putBothVariants(SyncInstallations &inst)
{
    putBundle(inst.backend(), syncService().lineAccount(),
              {{"profiles.json", list({entry("p1", "Zoe", 100), entry("p2", "anna", 300), entry("p3", "Local", 50),
                                       entry("p4", "Gone", 60)})},
               {"profile_p2.json", R"({"favorites":{"vod":[22]}})"}},
              1);
    putBundle(inst.backend(), syncService().legacyAccount(),
              {{"profiles.json", list({entry("p1", "Zoe", 200), entry("p2", "anna", 300), entry("p5", "Bert", 10),
                                       entry("p6", "Old", 10, true), "7", R"({"id":"p7"})"})},
               {"profile_p1.json", R"({"favorites":{"live":[11]}})"}},
              1);
}

} // namespace

class TstSyncImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An import says what it wrote: the profile list, and the history and
    // favourites of the profiles. A file that could not be written is named
    // as not written, so the page never counts such profiles as added.
    void importSaysWhatWasNotWritten_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<bool>("listOk");
        QTest::addColumn<bool>("dataOk");
        QTest::newRow("profile list") << "profiles.json" << false << true;
        QTest::newRow("viewing data") << "profile_p2.json" << true << false;
        QTest::newRow("nothing") << QString() << true << true;
    }
    void importSaysWhatWasNotWritten()
    {
        QFETCH(QString, blocked);
        QFETCH(bool, listOk);
        QFETCH(bool, dataOk);
        SyncInstallations inst;
        startWithLocalProfiles(inst);
        putBothVariants(inst);
        QList<FoundProfile> found = test::await(syncService().findProfiles());
        found.removeIf([](const FoundProfile &f) { return f.profile.name != QLatin1String("anna"); });
        QCOMPARE(found.size(), 1);
        // The temporary file cannot be made where a folder stands.
        if (!blocked.isEmpty())
            QVERIFY(QDir().mkpath(AppPaths::supportFile(blocked + ".tmp")));
        const SyncService::ProfileImport imported = test::await(syncService().importProfiles(found));
        QVERIFY(SyncInstallations::idle());
        QCOMPARE(imported.given, 1);
        QVERIFY2(imported.list.ok() == listOk, "the profile list's write was reported wrongly");
        QVERIFY2(imported.data.ok() == dataOk, "the viewing data's write was reported wrongly");
        // The list read back holds the imported profile exactly when its
        // write landed.
        QCOMPARE(profiles().profileById("p2") != nullptr, listOk);
    }

    void findsProfilesOfBothVariantsOncePerId()
    {
        SyncInstallations inst;
        startWithLocalProfiles(inst);
        putBothVariants(inst);
        const QList<FoundProfile> found = test::await(syncService().findProfiles());
        QStringList seen;
        for (const FoundProfile &f : found)
            seen << QStringLiteral("%1/%2/%3").arg(f.profile.name, f.sourceLabel, f.existsLocally ? "local" : "new");
        // Not-local first, by name; equal times keep the current account's
        // copy, a newer older-variant copy wins; tombstones (there or here)
        // and entries that are no profile are left out.
        QCOMPARE(seen, QStringList({"anna/Wiedergabeliste/new", "Bert/alte Fassung/new", "Zoe/alte Fassung/new",
                                    "Local/Wiedergabeliste/local"}));
    }

    void importsChosenProfilesWithTheirViewingData()
    {
        SyncInstallations inst;
        startWithLocalProfiles(inst);
        putBothVariants(inst);
        QList<FoundProfile> found = test::await(syncService().findProfiles());
        found.removeIf([](const FoundProfile &f) { return f.profile.name == QLatin1String("Bert"); });
        QCOMPARE(test::await(syncService().importProfiles(found)).given, 3);
        QVERIFY(SyncInstallations::idle());

        QStringList names;
        for (const Profile &p : profiles().profiles)
            names << p.name;
        names.sort();
        QCOMPARE(names, QStringList({"Local", "Zoe", "anna"}));
        // The local entry of p3 is newer than the account's: it stays.
        QVERIFY(profiles().profileById("p3")->updatedAtMs > 50);
        QCOMPARE(profiles().activeId, QStringLiteral("p3"));
        test::await(profiles().switchTo("p1"));
        QVERIFY(profiles().isFavorite("live", 11));
        test::await(profiles().switchTo("p2"));
        QVERIFY(profiles().isFavorite("vod", 22));
        // And the account now holds them too, with this installation's tombstone.
        const QJsonObject account = listOf(bundleOf(inst.backend(), syncService().lineAccount()));
        QStringList live = idsOf(account, false);
        live.sort();
        QCOMPARE(live, QStringList({"p1", "p2", "p3"}));
        QVERIFY(idsOf(account, true).contains("p4"));
    }

    void purgeReplacesTheProfileOnTheOtherInstallation()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        const Profile mia = test::await(profiles().createProfile("Mia", false));
        test::await(profiles().createProfile("Tom", false));
        test::await(profiles().switchTo(mia.id));
        profiles().toggleFavorite("live", 3);
        test::await(profiles().jetztSichern());
        test::await(syncService().flush());
        QVERIFY(SyncInstallations::idle());
        inst.use(1);
        inst.start();
        QVERIFY(profiles().profileById(mia.id));
        QVERIFY(SyncInstallations::idle());

        test::await(profiles().deleteProfile(mia.id));
        QVERIFY(SyncInstallations::idle());
        // Meanwhile an installation that had not heard of the deletion put
        // Mia back into the account, active, and moved its revision on.
        const SyncCrypto::Account account = syncService().lineAccount();
        SyncFileMap files = bundleOf(inst.backend(), account);
        QJsonObject l = listOf(files);
        QJsonArray entries;
        for (const QJsonValue &v : l.value("profiles").toArray())
            if (v.toObject().value("id").toString() != mia.id)
                entries.append(v);
        entries.append(QJsonObject{{"id", mia.id}, {"name", "Mia"}, {"at", 1}});
        l.insert("profiles", entries);
        l.insert("active", mia.id);
        SyncBundle::put(files, "profiles.json", QString::fromUtf8(QJsonDocument(l).toJson(QJsonDocument::Compact)));
        SyncBundle::put(files, QStringLiteral("profile_%1.json").arg(mia.id), "{}");
        putBundle(inst.backend(), account, files, 41);

        test::await(syncService().purgeProfile(mia.id));
        const auto stored = inst.backend().syncEntry(account.accountKey);
        QVERIFY(stored);
        QCOMPARE(stored->rev, 42); // posted with the revision of its own fetch
        const SyncFileMap after = bundleOf(inst.backend(), account);
        QVERIFY(idsOf(listOf(after), true).contains(mia.id));
        QVERIFY(!idsOf(listOf(after), false).contains(mia.id));
        QVERIFY(!listOf(after).contains("active"));
        QVERIFY(!SyncBundle::value(after, QStringLiteral("profile_%1.json").arg(mia.id)));

        inst.use(0);
        test::await(profiles().init());
        test::await(syncService().pullAfterSetup());
        QVERIFY(!profiles().profileById(mia.id));
        QVERIFY(profiles().deletedIds().contains(mia.id));
        QVERIFY(!QFile::exists(AppPaths::supportFile(QStringLiteral("profile_%1.json").arg(mia.id))));

        // An id the account does not list still leaves a tombstone there.
        test::await(syncService().purgeProfile("zz"));
        QVERIFY(idsOf(listOf(bundleOf(inst.backend(), account)), true).contains("zz"));
    }
};

QTEST_GUILESS_MAIN(TstSyncImport)
#include "tst_sync_import.moc"
