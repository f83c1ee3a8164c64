/*
 * Switches a page between loading, failure and content, and drives the load behind it.
 * PageLoader::run() gives each try a number and hands it to the stored load, whose answer comes
 * back through succeed() or fail() only while that number is the newest. A silent peer arms a
 * timer that leads to a quiet try, which leaves the error panel in place, whereas start() goes
 * through the loading state. LoadView holds at most one panel in its stack and replaces it on a
 * new failure.
 */
#include "features/shared/page_load.h"

#include "features/shared/busy_spinner.h"
#include "features/shared/directional_focus.h"
#include "features/shared/load_error.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

namespace vyl {

LoadView::LoadView(QWidget *content, QWidget *parent) : QStackedWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("loadView"));
    m_loading = new QWidget(this);
    m_loading->setObjectName(QStringLiteral("loading"));
    auto *col = new QVBoxLayout(m_loading);
    col->addStretch(1);
    auto *spinner = new BusySpinner(m_loading);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    col->addWidget(spinner, 0, Qt::AlignHCenter);
    col->addStretch(1);
    addWidget(m_loading);
    addWidget(content);
    showLoading();
}

void LoadView::setLoadingText(const QString &text)
{
    auto *label = m_loading->findChild<QLabel *>(QStringLiteral("loadingText"));
    if (!label) {
        label = new QLabel(m_loading);
        label->setObjectName(QStringLiteral("loadingText"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        // The column holds stretch, spinner, stretch, so count() - 1 = 2 puts the label under the
        // spinner and before the closing stretch.
        auto *col = static_cast<QVBoxLayout *>(m_loading->layout());
        col->insertWidget(col->count() - 1, label);
    }
    label->setText(text);
}

void LoadView::showLoading()
{
    if (m_error) {
        removeWidget(m_error);
        // The call may come from a click on this panel's own retry button, so the panel must
        // outlive the handler.
        m_error->deleteLater();
    }
    m_state = State::Loading;
    setCurrentWidget(m_loading);
}

void LoadView::showFailure(const LoadFailure &failure, std::function<void()> onRetry)
{
    if (m_error) {
        removeWidget(m_error);
        m_error->deleteLater();
    }
    m_error = new LoadError(failure, std::move(onRetry), this);
    addWidget(m_error);
    m_state = State::Failed;
    // The remote control stays on the page: from the loading state or the
    // old panel onto the panel's first button.
    QWidget *focus = QApplication::focusWidget();
    // Asked before the switch, because hiding the page that holds the focus would move it
    // elsewhere.
    const bool focusWasHere = focus && (focus == this || isAncestorOf(focus));
    setCurrentWidget(m_error);
    if (focusWasHere && m_error->focusButton())
        m_error->focusButton()->setFocus(Qt::OtherFocusReason);
}

bool LoadView::enterFailure()
{
    if (m_state != State::Failed || !m_error || !DirectionalFocus::canTakeFocus(m_error->focusButton()))
        return false;
    m_error->focusButton()->setFocus(Qt::OtherFocusReason);
    return true;
}

void LoadView::showContent()
{
    if (m_error) {
        removeWidget(m_error);
        m_error->deleteLater();
    }
    m_state = State::Content;
    setCurrentWidget(m_content);
}

PageLoader::PageLoader(LoadView *view, QObject *context) : QObject(view), m_view(view), m_context(context) {}

void PageLoader::start()
{
    if (!m_run || !m_view)
        return;
    m_quiet = false;
    m_view->showLoading();
    run();
}

void PageLoader::run()
{
    m_retry.stop();
    // If try 1 still runs when try 2 starts, its answer finds 2 here and is dropped.
    const int generation = ++m_generation;
    m_running = true;
    m_run(QPointer<PageLoader>(this), generation);
}

void PageLoader::armRetry()
{
    QPointer<PageLoader> self(this);
    m_retry.start(RetryGapMs, [self] {
        if (self)
            self->retryQuietly();
    });
}

// The error panel stays while the load is tried again: the page changes
// only when the peer answers (or fails otherwise).
void PageLoader::retryQuietly()
{
    if (!m_view || m_view->state() != LoadView::State::Failed)
        return;
    // A page out of sight waits until it is shown again.
    if (!m_view->isVisible() && !m_retryOutOfSight) {
        // Checks again after another gap, without sending a request for a hidden page.
        armRetry();
        return;
    }
    m_quiet = true;
    run();
}

void PageLoader::succeed(const std::function<void()> &apply)
{
    m_running = false;
    m_quiet = false;
    // The model is filled before the content shows, so the page does not appear with old or empty
    // data.
    apply();
    if (m_view)
        m_view->showContent();
    Q_EMIT finished(true);
}

void PageLoader::fail(const LoadFailure &failure)
{
    m_running = false;
    // Takes the mark and clears it, so it counts for this try alone.
    const bool quiet = std::exchange(m_quiet, false);
    if (failure.peerSilent())
        armRetry();
    // A quiet try that met the same silence leaves the panel as it is.
    if (quiet && failure.peerSilent() && m_view && m_view->state() == LoadView::State::Failed)
        return;
    // Reached by a first failure and by a quiet try that failed in another way, whose new reason
    // replaces the panel.
    if (m_view) {
        QPointer<PageLoader> self(this);
        m_view->showFailure(failure, [self] {
            if (self)
                self->start();
        });
    }
    Q_EMIT finished(false);
}

} // namespace vyl
