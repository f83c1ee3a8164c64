// A provider that misbehaves on purpose: answers without end, answers far
// larger than any list, answers one byte at a time, HTML instead of JSON.
// Every request must end (with a clear error or the good content) and the
// memory it takes must stay bounded.

#include "core/net/http_client.h"
#include "core/xtream/xtream_client.h"
#include "support/await.h"
#include "support/fake_http_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace vyl;
using Reply = test::FakeHttpServer::Reply;
using Stream = test::FakeHttpServer::Reply::Stream;

namespace {

constexpr qint64 MiB = qint64(1) << 20;

// The peak resident set of the process so far, in bytes.
qint64 peakResidentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// The most the kernel holds between the two ends of one local connection:
// the receiving side's buffer and the sending side's, each at its largest
// (both grow while the reader keeps up). What a server has written beyond
// what the client took can be as much as that.
qint64 kernelSocketBufferBytes()
{
    const auto largest = [](const char *path) -> qint64 {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return f.readAll().simplified().split(' ').value(2).toLongLong();
    };
    const qint64 sum = largest("/proc/sys/net/ipv4/tcp_rmem") + largest("/proc/sys/net/ipv4/tcp_wmem");
    return sum > 0 ? sum : 16 * MiB;
}

struct Pending {
    bool done = false;
    HttpResponse response;
};

QCoro::Task<void> run(std::shared_ptr<Pending> p, QCoro::Task<HttpResponse> task)
{
    p->response = co_await std::move(task);
    p->done = true;
}

} // namespace

class TestHostileProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        server = std::make_unique<test::FakeHttpServer>();
        QVERIFY(server->listen());
    }
    void cleanup() { server.reset(); }

    void oversizeAnswersFailEarlyAndStayBounded_data()
    {
        QTest::addColumn<qint64>("total");    // < 0: without end
        QTest::addColumn<qint64>("declared"); // Content-Length, < 0: none
        QTest::addColumn<qint64>("maxWritten");
        // Read up to the limit: the server may have filled the kernel's
        // buffers (grown while the client kept up) before it learns.
        const qint64 afterReading = MaxBodyBytes + kernelSocketBufferBytes() + 8 * MiB;
        QTest::newRow("endless, no length") << qint64(-1) << qint64(-1) << afterReading;
        QTest::newRow("512 MB, no length") << 512 * MiB << qint64(-1) << afterReading;
        // The declared length alone fails it, before the body is read.
        QTest::newRow("512 MB, declared") << 512 * MiB << 512 * MiB << 8 * MiB;
    }
    void oversizeAnswersFailEarlyAndStayBounded()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, declared);
        QFETCH(qint64, maxWritten);
        auto stream = std::make_shared<Stream>();
        server->route("/player_api.php", [=](const auto &) { return Reply::streamed(stream, total, declared); });

        // A client as the app builds one: the default limit.
        HttpOptions o;
        o.baseUrl = QUrl(server->baseUrl());
        o.receiveTimeoutMs = 30000;
        HttpClient client(o);
        QUrlQuery q;
        q.addQueryItem("username", "anna");
        q.addQueryItem("password", "geheim");
        const qint64 peakBefore = peakResidentBytes();
        QElapsedTimer clock;
        clock.start();
        const HttpResponse r = test::await(client.get("/player_api.php", q), 20000);

        QCOMPARE(r.kind, HttpErrorKind::TooLarge);
        QVERIFY(r.body.isEmpty());
        QVERIFY2(r.errorText.contains(QStringLiteral("Die Antwort des Servers ist zu groß (über 16 MB)")),
                 qPrintable(r.errorText));
        QVERIFY(!r.errorText.contains("geheim"));
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // The server learns at once that nobody reads any more.
        QTRY_VERIFY_WITH_TIMEOUT(stream->closed, 3000);
        QVERIFY2(stream->written <= maxWritten, qPrintable(QString::number(stream->written)));
        // Without the limit the whole answer would be held (and the endless
        // one would grow until the process dies). With it the peak grows by
        // the bytes handled for one limit's worth: under the sanitizer every
        // freed buffer stays resident for a while, so that is a few times the
        // limit, still far below the 512 MB answer.
        const qint64 grown = peakResidentBytes() - peakBefore;
        qDebug() << "peak resident set grew by" << grown / MiB << "MB";
        QVERIFY2(grown < 16 * MaxBodyBytes, qPrintable(QString::number(grown)));
    }

    void slowAnswerIsCancelledWhenItsOwnerGoes()
    {
        // One byte a second, no length: the receive time-out never fires.
        auto stream = std::make_shared<Stream>();
        server->route("/slow", [=](const auto &) { return Reply::streamed(stream, -1, -1, 1000, 1); });
        auto *screen = new QObject;
        HttpOptions o;
        o.baseUrl = QUrl(server->baseUrl());
        o.receiveTimeoutMs = 30000;
        o.cancelWith = screen;
        auto p = std::make_shared<Pending>();
        {
            HttpClient client(o);
            run(p, client.get("/slow"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(stream->written >= 2, 5000);
        QVERIFY(!p->done);

        delete screen; // the screen is left
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(p->done, 2000);
        QVERIFY(clock.elapsed() < 1000);
        QCOMPARE(p->response.kind, HttpErrorKind::Cancelled);
        QVERIFY(p->response.body.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(stream->closed, 2000);
    }

    void htmlInsteadOfAList()
    {
        const QByteArray page = "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head>"
                                "<body><h1>Bad Gateway</h1></body></html>";
        server->route("/player_api.php", [=](const auto &) { return Reply::text(page, 200, "text/html"); });
        XtreamClient client({server->baseUrl(), "anna", "geheim", SourceKind::xtream, {}});

        // The lists read anything that is not a JSON array as no entries.
        QVERIFY(test::await(client.getLiveStreams()).isEmpty());
        QVERIFY(test::await(client.getVodStreams()).isEmpty());
        QVERIFY(test::await(client.getSeries()).isEmpty());

        // The categories name the broken answer.
        QString error;
        try {
            test::await(client.getLiveCategories());
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY(!error.isEmpty());
        QVERIFY(!error.contains("geheim"));
    }

private:
    std::unique_ptr<test::FakeHttpServer> server;
};

QTEST_GUILESS_MAIN(TestHostileProvider)
#include "tst_hostile_provider.moc"
