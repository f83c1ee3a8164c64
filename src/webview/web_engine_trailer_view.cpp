// The web view module: the one place that links Qt WebEngine. The trailer
// page loads it on first use (see features/shared/trailer_web_view_loader.h).

#include "features/shared/trailer_web_view.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace vyl {
namespace {

// Shows the trailer in a web view with a profile of its own and reports through the optional
// callbacks in Events. The object owns the profile, while the view may also be deleted by a parent
// widget, which is why m_view is a QPointer and is checked before use.
class WebEngineTrailerView final : public TrailerWebView {
public:
    explicit WebEngineTrailerView(const Events &events)
        : m_profile(new QWebEngineProfile) // off the record: no cookies or cache kept
    {
        auto *view = new QWebEngineView;
        // The page is a child of the view and is deleted with it.
        auto *page = new QWebEnginePage(m_profile, view);
        // Lets a trailer start playing without a click in the page.
        page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        page->setBackgroundColor(Qt::black);
        view->setPage(page);
        view->setFocusPolicy(Qt::StrongFocus);
        m_view = view;
        // An empty callback is not connected. The page is the context object, so the connections
        // end with it.
        if (events.titleChanged)
            QObject::connect(page, &QWebEnginePage::titleChanged, page, events.titleChanged);
        if (events.loadFinished)
            QObject::connect(page, &QWebEnginePage::loadFinished, page, events.loadFinished);
        if (events.processFailed)
            QObject::connect(
                page, &QWebEnginePage::renderProcessTerminated, page,
                [failed = events.processFailed](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                    // An orderly end of the render process is not reported as a failure.
                    if (status != QWebEnginePage::NormalTerminationStatus)
                        failed();
                });
    }

    ~WebEngineTrailerView() override
    {
        // The view and its page go before the profile they use.
        delete m_view.data();
        delete m_profile;
    }

    QWidget *widget() const override { return m_view; }

    void setHtml(const QString &html, const QUrl &baseUrl) override
    {
        if (m_view)
            m_view->page()->setHtml(html, baseUrl);
    }

    void close() override
    {
        if (!m_view)
            return;
        // Ends any pending load, then replaces the document with an empty one so the trailer does
        // not play on while this object still exists.
        m_view->stop();
        m_view->setHtml(QString());
    }

private:
    QWebEngineProfile *m_profile;
    QPointer<QWebEngineView> m_view;
};

} // namespace
} // namespace vyl

// C linkage keeps the exported name unmangled, so it can be looked up by that plain name when the
// module is loaded. The caller owns the returned object.
extern "C" Q_DECL_EXPORT vyl::TrailerWebView *vyl_make_trailer_web_view(const vyl::TrailerWebView::Events &events)
{
    return new vyl::WebEngineTrailerView(events);
}
