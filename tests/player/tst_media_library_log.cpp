// The media libraries' messages never reach the terminal with an account's
// login: an HLS stream opens a new address (login in its path) every few
// seconds, whatever the number of engines and the order in which they start
// and end. Their errors reach the app's log, masked.

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/utils/blocking_pool.h"
#include "player/mpv_player_controller.h"
#include "player/player_registry.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace vyl;

namespace {

const QString Password = QStringLiteral("Kw9hlsPass");

// Sends what the process writes to stderr (file descriptor 2, which every
// library writes to) into a file until stop(), then writes it on to the
// real stderr as well, so the run's messages stay visible.
class StderrCapture {
public:
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { stop(); }

    QByteArray stop()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
            QFile written(m_file.fileName());
            if (written.open(QIODevice::ReadOnly))
                m_text = written.readAll();
            std::fwrite(m_text.constData(), 1, size_t(m_text.size()), stderr);
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QByteArray m_text;
};

// The app log's messages of the media libraries (from any thread).
QMutex g_lock;
QStringList g_mediaMessages;
QtMessageHandler g_nextHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "vyl.media") == 0) {
        QMutexLocker locker(&g_lock);
        g_mediaMessages.append(message);
    }
    if (g_nextHandler)
        g_nextHandler(type, context, message);
}

QStringList mediaMessages()
{
    QMutexLocker locker(&g_lock);
    return g_mediaMessages;
}

bool enginesEnded() { return blockingPool(BlockingWork::EngineShutdown).waitForDone(60000); }

} // namespace

class TestMediaLibraryLog : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        AppSettings::resetForTest();
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}, {"vid", "auto"}});
        QString error;
        QVERIFY2(test::FakeProvider::prepareHlsMedia(&error), qPrintable(error));
        g_nextHandler = qInstallMessageHandler(collect);
        QLoggingCategory::setFilterRules(QStringLiteral("vyl.media.info=true"));
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_nextHandler);
        PlayerRegistry::resetForTest();
    }

    void hlsLoginNeverReachesTheTerminal()
    {
        test::CatalogueSizes sizes;
        sizes.channels = 0;
        sizes.hlsChannels = 1;
        test::FakeProvider provider(sizes);
        provider.setCredentials(QStringLiteral("anna"), Password);
        QVERIFY(provider.listen());
        const QString address = provider.baseUrl() + QStringLiteral("/live/anna/") + Password + QStringLiteral("/") +
                                QString::number(test::FakeCatalogue::hlsChannelId(0)) + QStringLiteral(".m3u8");
        StderrCapture capture;
        std::fputs("capture running\n", stderr);

        // The engine that starts first takes the media libraries' log in
        // libmpv; a second one plays the HLS channel.
        MpvPlayerController first({.live = true});
        test::await(first.init());
        MpvPlayerController second({.live = true});
        test::await(second.init());
        test::await(second.open(address));
        QTRY_VERIFY(second.isPlaying());

        // The first ends while the second plays on: segment after segment.
        test::await(first.dispose());
        QVERIFY2(enginesEnded(), "the first engine did not end");
        int segments = provider.requestCount(QStringLiteral("segment"));
        QTRY_VERIFY(provider.requestCount(QStringLiteral("segment")) >= segments + 2);

        // A third starts after it (the next to take the log in libmpv),
        // plays the channel as well and ends while the second plays on.
        MpvPlayerController third({.live = true});
        test::await(third.init());
        test::await(third.open(address));
        QTRY_VERIFY(third.isPlaying());
        test::await(third.dispose());
        QVERIFY2(enginesEnded(), "the third engine did not end");
        segments = provider.requestCount(QStringLiteral("segment"));
        QTRY_VERIFY(provider.requestCount(QStringLiteral("segment")) >= segments + 2);
        QVERIFY(second.isPlaying());

        // An error of the media libraries goes to the app's log (when asked
        // for), masked.
        av_log(nullptr, AV_LOG_ERROR, "Opening '%s' failed\n", address.toUtf8().constData());
        test::await(second.dispose());
        QVERIFY2(enginesEnded(), "the second engine did not end");

        const QByteArray written = capture.stop();
        QVERIFY2(written.contains("capture running"), "stderr was not captured");
        QVERIFY2(!written.contains(Password.toUtf8()), "stderr carries the password");
        const QStringList logged = mediaMessages().filter(QStringLiteral("Opening"));
        QCOMPARE(logged.size(), 1);
        QVERIFY2(!logged.first().contains(Password) && logged.first().contains(QLatin1String("failed")),
                 qPrintable(logged.first()));
    }
};

QTEST_MAIN(TestMediaLibraryLog)
#include "tst_media_library_log.moc"
