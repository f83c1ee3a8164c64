#pragma once

#include "core/shell/load_failure.h"
#include "core/utils/clock.h"
#include "features/shared/load_error.h"

#include <QPointer>
#include <QStackedWidget>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Where a page shows one load: a loading indicator, the load-error panel
// with its retry button, or the page's content.
class LoadView : public QStackedWidget {
    Q_OBJECT
public:
    enum class State { Loading, Failed, Content };

    explicit LoadView(QWidget *content, QWidget *parent = nullptr);

    State state() const { return m_state; }
    QWidget *content() const { return m_content; }
    // The error panel while the state is Failed, else nullptr.
    LoadError *errorPanel() const { return m_error; }
    // The remote control enters a failure at the panel's first button (the
    // access data when the provider refused them, else retry), as the first
    // control of the page's content; false while no failure is shown.
    bool enterFailure();

    void showLoading();
    // A line under the loading indicator (none by default).
    void setLoadingText(const QString &text);
    void showFailure(const LoadFailure &failure, std::function<void()> onRetry);
    void showContent();

private:
    QWidget *m_loading = nullptr;
    QWidget *m_content = nullptr;
    QPointer<LoadError> m_error;
    State m_state = State::Loading;
};

// Runs a page's load into a LoadView: the loading state, then the content
// (after `apply` put the answer into the page's model) or the LoadError
// panel, whose retry starts the load again. Every page loads through it:
//
//   auto *view = new LoadView(listView, this);
//   m_loader = new PageLoader(view, this);
//   m_loader->setLoad<StationList>(
//       [](QObject *page) -> QCoro::Task<StationList> {
//           HttpOptions options;
//           options.cancelWith = page;  // a left page cancels its requests
//           co_return co_await RadioDirectory(options).topStations();
//       },
//       [model](StationList stations) { model->setStations(std::move(stations)); });
//   m_loader->start();
//
// The load receives the page as its context object. It must use it only as
// the owner of its requests (HttpOptions::cancelWith, the owner of an
// XtreamClient), so requests are aborted when the page is destroyed; it must
// not touch the page itself after an await. The loader owns the rest of the
// rules, so a page never writes a coroutine of its own:
// - after the await, nothing happens when the loader (and with it the view
//   and the page) is gone;
// - a failure is mapped through LoadFailure (secrets removed, no-network
//   told apart) and shown with a retry;
// - only the newest start counts: the answer of a load that a retry or a
//   reload superseded is dropped, whenever it arrives;
// - a load that failed because the peer did not answer (LoadFailure::
//   peerSilent) is tried again every RetryGapMs while its page is shown,
//   behind the error panel, until the peer answers: then the content shows.
class PageLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 RetryGapMs = 5000;

    // view: where the states show (the loader becomes its child); context:
    // the page, handed to every load as the owner of its requests.
    PageLoader(LoadView *view, QObject *context);

    template <typename T>
    void setLoad(std::function<QCoro::Task<T>(QObject *context)> load, std::function<void(T)> apply);

    // Starts the load; a load still running is superseded.
    void start();
    // The number of the newest start (0 before the first).
    int generation() const { return m_generation; }
    bool running() const { return m_running; }
    // A quiet try of a failed load is due (the peer did not answer).
    bool retryArmed() const { return m_retry.isActive(); }
    // The quiet tries go on while the page is out of sight: for a page whose
    // answer decides more than what it shows (whether the start section is
    // offered).
    void setRetriesOutOfSight(bool on) { m_retryOutOfSight = on; }
    LoadView *view() const { return m_view; }

Q_SIGNALS:
    // The newest load ended: ok, or failed (the error panel shows).
    void finished(bool ok);

private:
    template <typename T>
    friend QCoro::Task<void> runPageLoad(QPointer<PageLoader> loader, int generation,
                                         std::function<QCoro::Task<T>(QObject *)> load, std::function<void(T)> apply);

    bool isCurrent(int generation) const { return generation == m_generation; }
    void succeed(const std::function<void()> &apply);
    void fail(const LoadFailure &failure);
    void run();
    void armRetry();
    void retryQuietly();

    QPointer<LoadView> m_view;
    QPointer<QObject> m_context;
    std::function<void(QPointer<PageLoader>, int)> m_run;
    int m_generation = 0;
    bool m_running = false;
    bool m_quiet = false; // the running load is a quiet try behind the panel
    bool m_retryOutOfSight = false;
    ClockTimer m_retry;
};

template <typename T>
QCoro::Task<void> runPageLoad(QPointer<PageLoader> loader, int generation,
                              std::function<QCoro::Task<T>(QObject *)> load, std::function<void(T)> apply)
{
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value = co_await load(loader->m_context.data());
    } catch (...) {
        error = std::current_exception();
    }
    if (!loader || !loader->isCurrent(generation))
        co_return; // the page is gone, or a newer load owns the view
    if (error) {
        loader->fail(LoadFailure::from(error));
        co_return;
    }
    loader->succeed([&apply, &value] { apply(std::move(*value)); });
}

template <typename T>
void PageLoader::setLoad(std::function<QCoro::Task<T>(QObject *context)> load, std::function<void(T)> apply)
{
    m_run = [load = std::move(load), apply = std::move(apply)](QPointer<PageLoader> self, int generation) {
        runPageLoad<T>(std::move(self), generation, load, apply);
    };
}

} // namespace vyl
