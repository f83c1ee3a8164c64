#pragma once

// What the trailer page and the web view module (libvyl_webview, the only
// code that links Qt WebEngine) share. The module is loaded on the first
// trailer that makes a web view, so a process that never opens one never
// maps the web engine. Header only: nothing here needs moc.

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace vyl {

// One web view showing one page, with the web engine profile it uses.
// Deleting it deletes the view (and its page) before the profile.
class TrailerWebView {
public:
    // What the page reports; every callback is called on the UI thread
    // while the view exists.
    struct Events {
        std::function<void(const QString &title)> titleChanged;
        std::function<void(bool ok)> loadFinished;
        // The web view's own process ended other than normally.
        std::function<void()> processFailed;
    };

    virtual ~TrailerWebView() = default;
    // The view widget; its caller may reparent it.
    virtual QWidget *widget() const = 0;
    // Shows html with baseUrl as its address.
    virtual void setHtml(const QString &html, const QUrl &baseUrl) = 0;
    // Stops the page and empties the view.
    virtual void close() = 0;
};

// The module's one entry: an empty web view (off the record: no cookies or
// cache kept) that reports to events. The caller owns it.
using MakeTrailerWebView = TrailerWebView *(*)(const TrailerWebView::Events &events);
inline constexpr const char *MakeTrailerWebViewSymbol = "vyl_make_trailer_web_view";

} // namespace vyl
