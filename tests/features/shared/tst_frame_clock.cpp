#include "core/diagnostics/frame_timings.h"
#include "features/shared/frame_clock.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace vyl;

namespace {

void busy(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
    }
}

// Paints slowly when asked to.
class SlowPane : public QWidget {
public:
    using QWidget::QWidget;
    int paintMs = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::darkBlue);
        busy(paintMs);
    }
};

} // namespace

// The window's frame clock on the real path: a window, its update requests
// and the event loop, no numbers fed in.
class TestFrameClock : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    SlowPane *m_slow = nullptr;
    QList<FrameTiming> m_frames;

    // Runs the application's own event loop (which sleeps when idle, unlike
    // QTest's waits) until quit or ms passed.
    static void runLoop(int ms, const QObject *quitter = nullptr)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        if (quitter)
            connect(&FrameTimings::instance(), &FrameTimings::reported, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Runs step inside the event loop and waits for the frame it leads to.
    FrameTiming frameAfter(const std::function<void()> &step)
    {
        m_frames.clear();
        QTimer::singleShot(0, m_window.get(), step);
        runLoop(10000, this);
        if (m_frames.isEmpty())
            qWarning("no frame was drawn within 10 s");
        return m_frames.isEmpty() ? FrameTiming{} : m_frames.last();
    }

private Q_SLOTS:
    void init()
    {
        FrameTimings::resetForTest();
        m_window = std::make_unique<QWidget>();
        m_window->resize(320, 200);
        m_slow = new SlowPane(m_window.get());
        m_slow->setGeometry(0, 0, 160, 200);
        auto *fast = new SlowPane(m_window.get()); // painted after the slow one
        fast->setGeometry(160, 0, 160, 200);
        FrameClock::attach(m_window.get());
        connect(&FrameTimings::instance(), &FrameTimings::reported, this,
                [this](const QList<FrameTiming> &frames) { m_frames += frames; });
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        (void)QTest::qWaitFor([&] { return !m_frames.isEmpty(); }, 5000); // the first picture
    }
    void cleanup()
    {
        m_window.reset();
        FrameTimings::resetForTest();
    }

    // The UI thread busy after an update was asked for: the frame waits, and
    // that wait is part of the frame.
    void aBlockedThreadBeforeTheFrameCounts()
    {
        const FrameTiming f = frameAfter([this] {
            m_window->update();
            busy(120);
        });
        QVERIFY2(f.totalMs() >= 120, qPrintable(QStringLiteral("total %1 ms after 120 ms blocked").arg(f.totalMs())));
        const int between = f.totalMs() - f.buildMs() - f.rasterMs();
        QVERIFY2(between >= 100, qPrintable(QStringLiteral("between %1 ms after 120 ms blocked").arg(between)));
    }

    // Work that leads to a repaint counts from where it began.
    void workBeforeTheUpdateCounts()
    {
        const FrameTiming f = frameAfter([this] {
            busy(80);
            m_window->update();
        });
        QVERIFY2(f.totalMs() >= 80, qPrintable(QStringLiteral("total %1 ms after 80 ms of work").arg(f.totalMs())));
    }

    // Painting the widget tree is build time; the flush after it raster time.
    void slowPaintingIsBuildTime()
    {
        m_slow->paintMs = 60;
        const FrameTiming f = frameAfter([this] { m_window->update(); });
        QVERIFY2(f.buildMs() >= 60, qPrintable(QStringLiteral("build %1 ms with a 60 ms paint").arg(f.buildMs())));
        QVERIFY(f.rasterEndUs >= f.rasterStartUs);
        QVERIFY(f.totalMs() >= f.buildMs() + f.rasterMs());
    }

    // An idle stretch before the frame is no part of it.
    void idleTimeIsNotCounted()
    {
        runLoop(300); // the loop sleeps
        const FrameTiming f = frameAfter([this] { m_window->update(); });
        QVERIFY2(f.totalMs() < 300, qPrintable(QStringLiteral("total %1 ms after an idle 300 ms").arg(f.totalMs())));
    }
};

QTEST_MAIN(TestFrameClock)
#include "tst_frame_clock.moc"
