#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "core/library/private_library.h"
#include "core/storage/safe_file.h"
#include "core/utils/redact.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QSignalSpy>

using namespace vyl;

Q_DECLARE_METATYPE(vyl::SourceType)

class TestPrivateLibrary : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    PrivateLibrary &lib = PrivateLibrary::instance();

    QString file() const { return m_folder->file(PrivateLibrary::FileName); }
    QJsonArray storedCategories(const QString &name = PrivateLibrary::FileName) const
    {
        return QJsonDocument::fromJson(m_folder->read(name)).object().value("categories").toArray();
    }
    // A process start: the library forgets everything but its file.
    void restart()
    {
        lib.resetForTest();
        test::await(lib.init());
    }
    static QByteArray fileWith(const QByteArray &categories)
    {
        return "{\"categories\":" + categories + "}";
    }

private Q_SLOTS:
    void init()
    {
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        AppSettings::resetForTest(SecretBox::inMemory(QByteArray(SecretBox::KeyBytes, 'k')));
        lib.resetForTest();
    }
    void cleanupTestCase()
    {
        lib.resetForTest();
        m_folder.reset();
    }

    void changesAreSavedInFileOrderAndRaiseTheRevision()
    {
        test::await(lib.init());
        QSignalSpy revisions(&lib, &PrivateLibrary::revisionChanged);
        const PrivateCategory blank = test::await(lib.addCategory(false, PrivateKind::Video, "   "));
        QCOMPARE(blank.name, QString("Neue Kategorie"));
        const PrivateCategory photos = test::await(lib.addCategory(true, PrivateKind::Image, "  Fotos "));
        QCOMPARE(photos.name, QString("Fotos"));
        QVERIFY(blank.id != photos.id);

        // A blank new name keeps the old one; kind and adult change anyway.
        test::await(lib.updateCategory(photos.id, false, PrivateKind::Series, "  "));
        QCOMPARE(lib.category(photos.id)->name, QString("Fotos"));
        QCOMPARE(lib.category(photos.id)->kind, PrivateKind::Series);
        QCOMPARE(lib.category(photos.id)->adult, false);
        // An unknown id saves nothing.
        test::await(lib.updateCategory("nope", true, PrivateKind::Image, "X"));
        QCOMPARE(revisions.count(), 3);
        QCOMPARE(lib.revision(), 3);

        test::await(lib.addLocalFolder(photos.id, "/media/Bilder"));
        const QString text = QString::fromUtf8(m_folder->read(PrivateLibrary::FileName));
        const QString expected = QString("{\"categories\":[{\"id\":\"%1\",\"name\":\"Neue Kategorie\",\"kind\":\"video\",\"adult\":false,\"sources\":[]},"
                                         "{\"id\":\"%2\",\"name\":\"Fotos\",\"kind\":\"series\",\"adult\":false,\"sources\":[{\"id\":\"%3\",\"type\":\"local\",\"path\":\"/media/Bilder\",\"user\":\"\",\"pass\":\"\"}]}]}")
                                     .arg(blank.id, photos.id, lib.category(photos.id)->sources.at(0).id);
        QCOMPARE(text, expected);

        test::await(lib.deleteCategory(blank.id));
        restart();
        QCOMPARE(lib.categories().size(), 1);
        QCOMPARE(lib.categories().at(0).sources.at(0).path, QString("/media/Bilder"));
        QCOMPARE(lib.revision(), 0);
    }

    void withoutInitNothingIsWritten()
    {
        test::await(lib.addCategory(false, PrivateKind::Video, "Filme"));
        QCOMPARE(lib.revision(), 0);
        QVERIFY(!QFile::exists(file()));
    }

    void networkAddressesChooseTheirType_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<SourceType>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("user");
        QTest::newRow("windows path") << "  \\\\NAS\\Filme " << SourceType::Local << "\\\\NAS\\Filme" << "";
        QTest::newRow("smb any case") << "SmB://nas/filme" << SourceType::Smb << "SmB://nas/filme" << "anna";
        QTest::newRow("ftp upper") << "FTP://nas/filme/" << SourceType::Ftp << "FTP://nas/filme/" << "anna";
        QTest::newRow("https") << "https://nas/dav/" << SourceType::Http << "https://nas/dav/" << "anna";
        QTest::newRow("no scheme") << "nas.local/filme" << SourceType::Http << "nas.local/filme" << "anna";
    }
    void networkAddressesChooseTheirType()
    {
        QFETCH(QString, address);
        QFETCH(SourceType, type);
        QFETCH(QString, path);
        QFETCH(QString, user);
        const PrivateCategory c = test::await(lib.addCategory(false, PrivateKind::Video, "Filme"));
        test::await(lib.addNetworkSource(c.id, address, "anna", " geheim "));
        const LibrarySource s = lib.category(c.id)->sources.at(0);
        QCOMPARE(s.type, type);
        QCOMPARE(s.path, path);
        QCOMPARE(s.user, user);
        QCOMPARE(s.pass, user.isEmpty() ? QString() : QString(" geheim "));
    }

    void loadingReadsWhatItCan_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("names"); // name:kind:adult:sources
        const QByteArray src = "{\"id\":\"s1\",\"type\":\"ftp\",\"path\":\"ftp://nas/\",\"user\":null}";
        QTest::newRow("not json") << QByteArray("{categories:") << QStringList();
        QTest::newRow("array") << QByteArray("[]") << QStringList();
        QTest::newRow("categories null") << QByteArray("{\"categories\":null}") << QStringList();
        QTest::newRow("missing name skips one")
            << fileWith("[{\"id\":\"a\",\"kind\":\"image\"},{\"id\":\"b\",\"name\":\"B\",\"kind\":\"image\",\"sources\":[" + src + "]}]")
            << QStringList{"B:image:0:1"};
        QTest::newRow("odd kind and adult text")
            << fileWith("[{\"id\":\"a\",\"name\":\"A\",\"kind\":\"music\",\"adult\":\"true\"},{\"id\":\"b\",\"name\":\"B\",\"adult\":true}]")
            << QStringList{"A:video:0:0", "B:video:1:0"};
        QTest::newRow("source without path skipped")
            << fileWith("[{\"id\":\"a\",\"name\":\"A\",\"sources\":[{\"id\":\"x\"},7," + src + "]}]") << QStringList{"A:video:0:1"};
        QTest::newRow("user is a number") << fileWith("[{\"id\":\"a\",\"name\":\"A\",\"sources\":[{\"id\":\"x\",\"path\":\"/p\",\"user\":5}]}]")
                                          << QStringList();
        QTest::newRow("sources not a list") << fileWith("[{\"id\":\"a\",\"name\":\"A\",\"sources\":{}}]") << QStringList();
        QTest::newRow("name a number") << fileWith("[{\"id\":\"a\",\"name\":3}]") << QStringList();
    }
    void loadingReadsWhatItCan()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, names);
        m_folder->put(PrivateLibrary::FileName, text);
        restart();
        QStringList got;
        for (const PrivateCategory &c : lib.categories())
            got << QString("%1:%2:%3:%4").arg(c.name, kindWord(c.kind)).arg(int(c.adult)).arg(c.sources.size());
        QCOMPARE(got, names);
        // Nothing is rewritten before the user changes something.
        QCOMPARE(m_folder->read(PrivateLibrary::FileName), text);
    }

    void clearPasswordOfAnOlderFileIsSealedAtOnce()
    {
        m_folder->put(PrivateLibrary::FileName,
                      fileWith("[{\"id\":\"a\",\"name\":\"A\",\"kind\":\"video\",\"adult\":false,\"sources\":["
                               "{\"id\":\"s1\",\"type\":\"ftp\",\"path\":\"ftp://nas/filme/\",\"user\":\"anna\",\"pass\":\"Klartext-99\"}]}]"));
        m_folder->put(QString(PrivateLibrary::FileName) + ".bak", m_folder->read(PrivateLibrary::FileName));
        restart();
        QCOMPARE(lib.categories().at(0).sources.at(0).pass, QString("Klartext-99"));
        for (const QString &name : {QString(PrivateLibrary::FileName), QString(PrivateLibrary::FileName) + ".bak"}) {
            const QByteArray stored = m_folder->read(name);
            QVERIFY2(!stored.contains("Klartext-99"), qPrintable(name));
            const QString pass = storedCategories(name).at(0)["sources"][0]["pass"].toString();
            QVERIFY(SecretBox::isSealed(pass));
        }
        // Read back sealed; a log line that quotes it is masked.
        restart();
        QCOMPARE(lib.categories().at(0).sources.at(0).pass, QString("Klartext-99"));
        QVERIFY(!Redact::text("login Klartext-99 failed").contains("Klartext-99"));

        // Another key cannot open it: the sealed text survives the next save.
        AppSettings::resetForTest(SecretBox::inMemory(QByteArray(SecretBox::KeyBytes, 'z')));
        const QString sealed = storedCategories().at(0)["sources"][0]["pass"].toString();
        restart();
        QCOMPARE(lib.categories().at(0).sources.at(0).pass, QString());
        test::await(lib.addCategory(false, PrivateKind::Video, "B"));
        QCOMPARE(storedCategories().at(0)["sources"][0]["pass"].toString(), sealed);
    }

    void newPasswordsAreNeverWrittenInClear()
    {
        test::await(lib.init());
        const PrivateCategory c = test::await(lib.addCategory(false, PrivateKind::Video, "Filme"));
        test::await(lib.addNetworkSource(c.id, "http://nas/dav/", "anna", "Sehr-Geheim"));
        QVERIFY(!m_folder->read(PrivateLibrary::FileName).contains("Sehr-Geheim"));
        QVERIFY(!m_folder->read(QString(PrivateLibrary::FileName) + ".bak").contains("Sehr-Geheim"));
        restart();
        QCOMPARE(lib.categories().at(0).sources.at(0).pass, QString("Sehr-Geheim"));
    }

    void unreadableFileFallsBackToBackupOrIsKeptAside()
    {
        const QByteArray good = fileWith("[{\"id\":\"a\",\"name\":\"Gerettet\"}]");
        m_folder->put(PrivateLibrary::FileName, "{\"categories\":[{\"id\":");
        m_folder->put(QString(PrivateLibrary::FileName) + ".bak", good);
        restart();
        QCOMPARE(lib.categories().size(), 1);
        QCOMPARE(lib.categories().at(0).name, QString("Gerettet"));

        // Both damaged: empty, and the damaged file is kept before a save.
        m_folder->put(PrivateLibrary::FileName, "kaputt");
        m_folder->put(QString(PrivateLibrary::FileName) + ".bak", "auch kaputt");
        restart();
        QVERIFY(lib.categories().isEmpty());
        test::await(lib.addCategory(false, PrivateKind::Video, "Neu"));
        QCOMPARE(m_folder->read(QString(PrivateLibrary::FileName) + PrivateLibrary::UnreadableSuffix),
                 QByteArray("kaputt"));
        QCOMPARE(storedCategories().size(), 1);
    }

    // A change that cannot be written is taken back and reported to the
    // caller: the library stays as stored, and the pages are told.
    void failedWriteTakesTheChangeBackAndSaysSo()
    {
        test::await(CrashLog::init());
        test::await(lib.init());
        const PrivateCategory a = test::await(lib.addCategory(false, PrivateKind::Video, "A"));
        test::await(lib.addLocalFolder(a.id, "/media/a"));
        QCOMPARE(lib.revision(), 2);
        const QList<PrivateCategory> stored = lib.categories();
        // The temporary file cannot be created where a folder stands.
        QVERIFY(QDir().mkpath(file() + ".tmp"));
        QVERIFY(QFile(file() + ".tmp/x").open(QIODevice::WriteOnly));
        QSignalSpy changed(&lib, &PrivateLibrary::categoriesChanged);
        QVERIFY_THROWS_EXCEPTION(IoError, test::await(lib.addCategory(false, PrivateKind::Video, "B")));
        QCOMPARE(lib.categories(), stored);
        QVERIFY_THROWS_EXCEPTION(IoError, test::await(lib.updateCategory(a.id, true, PrivateKind::Image, "A2")));
        QVERIFY_THROWS_EXCEPTION(IoError, test::await(lib.removeSource(a.id, a.id)));
        QVERIFY_THROWS_EXCEPTION(IoError, test::await(lib.deleteCategory(a.id)));
        QCOMPARE(lib.categories(), stored);
        QCOMPARE(lib.revision(), 2);
        QVERIFY(changed.size() >= 2); // each change shown, and taken back
        QVERIFY(test::crashLogText().contains("private_library.json nicht gespeichert"));
        QCOMPARE(storedCategories().size(), 1);
    }

    void savesRunOneAfterAnotherAndEndWithTheLatestState()
    {
        test::await(lib.init());
        const PrivateCategory c = test::await(lib.addCategory(false, PrivateKind::Video, "A"));
        std::vector<QCoro::Task<void>> running;
        for (int i = 0; i < 5; ++i)
            running.push_back(lib.addLocalFolder(c.id, QString("/media/%1").arg(i)));
        for (auto &t : running)
            test::await(std::move(t));
        QCOMPARE(storedCategories().at(0)["sources"].toArray().size(), 5);
    }

    void visibleLeavesOutAdultCategoriesForKids()
    {
        test::await(lib.addCategory(true, PrivateKind::Video, "A"));
        test::await(lib.addCategory(true, PrivateKind::Image, "B"));
        QVERIFY(lib.visible(true).isEmpty());
        QCOMPARE(lib.visible(false).size(), 2);
    }

    void labels_data()
    {
        QTest::addColumn<SourceType>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("unc") << SourceType::Local << "\\\\NAS\\Filme\\" << "Filme";
        QTest::newRow("device") << SourceType::Local << "/media/usb/Serien" << "Serien";
        QTest::newRow("only separators") << SourceType::Local << "\\\\" << "\\\\";
        QTest::newRow("address path") << SourceType::Http << "http://nas:8080/share/filme/" << "nas/filme";
        QTest::newRow("address root") << SourceType::Ftp << "ftp://nas/" << "nas";
        QTest::newRow("no host") << SourceType::Http << "filme" << "/filme";
        QTest::newRow("unparsable") << SourceType::Http << "http://[nas/x" << "http://[nas/x";
    }
    void labels()
    {
        QFETCH(SourceType, type);
        QFETCH(QString, path);
        QFETCH(QString, label);
        QCOMPARE((LibrarySource{"id", type, path, {}, {}}.label()), label);
    }

    // Among the sources of a category, a source whose label another one
    // shares is named by its address: scheme, port and whole path, never
    // its login; a label of its own stays short.
    void namesAmongACategorysSources()
    {
        const QList<LibrarySource> sources{
            {"a", SourceType::Http, "http://127.0.0.1:8001/nas/filme/", {}, {}},
            {"b", SourceType::Http, "http://anna:geheim@127.0.0.1:8002/usb/filme/?token=geheim", "anna", "geheim"},
            {"c", SourceType::Ftp, "ftp://127.0.0.1/filme", "anna", "geheim"},
            {"d", SourceType::Local, "/media/usb/Filme", {}, {}},
            {"e", SourceType::Local, "/home/anna/Filme", {}, {}},
            {"f", SourceType::Http, "https://nas.local/Serien/", {}, {}},
        };
        QStringList names;
        for (const LibrarySource &s : sources)
            names << s.nameAmong(sources);
        QCOMPARE(names, (QStringList{"http://127.0.0.1:8001/nas/filme/", "http://127.0.0.1:8002/usb/filme/",
                                     "ftp://127.0.0.1/filme", "/media/usb/Filme", "/home/anna/Filme",
                                     "nas.local/Serien"}));
        // Alone, each keeps its label.
        QCOMPARE(sources.at(0).nameAmong({sources.at(0)}), QStringLiteral("127.0.0.1/filme"));
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("image");
        QTest::newRow("upper mkv") << "Film.MKV" << "mkv" << true << false;
        QTest::newRow("heic") << "IMG_1.heic" << "heic" << false << true;
        QTest::newRow("no dot") << "README" << "" << false << false;
        QTest::newRow("trailing dot") << "film." << "" << false << false;
        QTest::newRow("other") << "notes.txt" << "txt" << false << false;
    }
    void extensions()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QCOMPARE(PrivateLibrary::extOf(name), ext);
        QTEST(PrivateLibrary::isVideo(name), "video");
        QTEST(PrivateLibrary::isImage(name), "image");
    }

    void engineAddressCarriesTheFtpLoginOnly()
    {
        const PrivateCategory c = test::await(lib.addCategory(false, PrivateKind::Video, "Filme"));
        test::await(lib.addNetworkSource(c.id, "ftp://nas:2121/filme/", "an na", "p@ss:w"));
        test::await(lib.addNetworkSource(c.id, "ftp://nas/frei/", "", ""));
        const QList<LibrarySource> s = lib.category(c.id)->sources;
        MediaEntry e;
        e.url = "ftp://nas:2121/filme/Film%20A.mkv";
        e.sourceId = s.at(0).id;
        // The path goes to the engine as the server listed it: the engine
        // sends it unchanged, and servers refuse the encoded form.
        QCOMPARE(lib.engineAddress(e), QString("ftp://an%20na:p%40ss%3Aw@nas:2121/filme/Film A.mkv"));
        e.url = "ftp://nas/frei/B%5B1%5D%20%2550.mkv";
        e.sourceId = s.at(1).id;
        QCOMPARE(lib.engineAddress(e), QString("ftp://nas/frei/B[1] %50.mkv"));
        e.url = "http://nas/dav/C%20D.mkv";
        QCOMPARE(lib.engineAddress(e), QString("http://nas/dav/C%20D.mkv"));
    }

    // A login typed into the address moves into the source's user name and
    // sealed password, for new sources and for those of older files.
    void loginInAnAddressIsSealed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ownUser"); // entered in the user field
        QTest::newRow("webdav") << "http://anna:Ge%20heim-7@nas:5005/dav/" << "anna" << "Ge heim-7"
                                << "http://nas:5005/dav/" << "";
        QTest::newRow("ftp") << "ftp://bob:Ge%40heim-7@nas/filme" << "bob" << "Ge@heim-7" << "ftp://nas/filme" << "";
        QTest::newRow("user only") << "https://carl@nas/x/" << "carl" << "" << "https://nas/x/" << "";
        QTest::newRow("fields win") << "http://anna:Ge-heim-7@nas/d/" << "dora" << "eigen" << "http://nas/d/" << "dora";
    }
    void loginInAnAddressIsSealed()
    {
        QFETCH(QString, typed);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, path);
        QFETCH(QString, ownUser);
        const auto check = [&](const char *when) {
            const LibrarySource s = lib.categories().at(0).sources.at(0);
            QCOMPARE(s.path, path);
            QCOMPARE(s.user, user);
            QCOMPARE(s.pass, pass);
            QCOMPARE(s.label().contains("heim"), false);
            for (const QString &name : {QString(PrivateLibrary::FileName), QString(PrivateLibrary::FileName) + ".bak"}) {
                const QByteArray stored = m_folder->read(name);
                QVERIFY2(!stored.contains("heim-7") && !stored.contains("Ge%20heim") && !stored.contains("Ge%40heim"),
                         when);
            }
        };
        test::await(lib.init());
        const PrivateCategory c = test::await(lib.addCategory(false, PrivateKind::Video, "Filme"));
        test::await(lib.addNetworkSource(c.id, "  " + typed + " ", ownUser, ownUser.isEmpty() ? "" : "eigen"));
        check("added");

        // A file of an older version holds the address as typed.
        m_folder->put(PrivateLibrary::FileName,
                      fileWith("[{\"id\":\"a\",\"name\":\"A\",\"kind\":\"video\",\"adult\":false,\"sources\":[{\"id\":"
                               "\"s1\",\"type\":\"http\",\"path\":\""
                               + typed.toUtf8() + "\",\"user\":\"" + ownUser.toUtf8() + "\",\"pass\":\""
                               + (ownUser.isEmpty() ? "" : "eigen") + "\"}]}]"));
        m_folder->put(QString(PrivateLibrary::FileName) + ".bak", m_folder->read(PrivateLibrary::FileName));
        restart();
        check("loaded");
    }
};

QTEST_GUILESS_MAIN(TestPrivateLibrary)
#include "tst_private_library.moc"
