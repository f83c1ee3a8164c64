#include "features/shared/trailer_web_view_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QStringList>

namespace vyl {

namespace {

Q_LOGGING_CATEGORY(lcWebView, "vyl.player.webview", QtInfoMsg)

struct LoaderState {
    std::optional<QString> pathForTest;
    bool tried = false;
    MakeTrailerWebView make = nullptr;
};

LoaderState &state()
{
    static LoaderState s;
    return s;
}

// The files tried, in order: next to the executable, then where the build
// made it.
QStringList candidates()
{
    if (state().pathForTest)
        return {*state().pathForTest};
#ifdef VYL_WEBVIEW_MODULE_NAME
    QStringList out{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(VYL_WEBVIEW_MODULE_NAME))};
    const QString built = QStringLiteral(VYL_WEBVIEW_MODULE_PATH);
    if (QFileInfo(built).absoluteFilePath() != QFileInfo(out.first()).absoluteFilePath())
        out << built;
    return out;
#else
    return {};
#endif
}

// The module's factory from the first candidate that loads; nullptr with
// the reason otherwise.
MakeTrailerWebView load(QString *why)
{
#ifdef VYL_WEBVIEW_MODULE_NAME
    // The web engine draws through a context shared with the application's
    // own; loaded without one it crashes on its first page.
    if (!QOpenGLContext::globalShareContext()) {
        *why = QStringLiteral("no shared OpenGL context (Qt::AA_ShareOpenGLContexts was not set before the "
                              "application object)");
        return nullptr;
    }
    QStringList failures;
    for (const QString &path : candidates()) {
        if (!QFileInfo::exists(path)) {
            failures << QStringLiteral("%1: not found").arg(path);
            continue;
        }
        // Never unloaded: the views it made use its code until they go.
        QLibrary library(path);
        if (!library.load()) {
            failures << library.errorString();
            continue;
        }
        if (auto make = reinterpret_cast<MakeTrailerWebView>(library.resolve(MakeTrailerWebViewSymbol)))
            return make;
        failures << library.errorString();
    }
    *why = failures.join(QStringLiteral("; "));
#else
    *why = QStringLiteral("built without Qt WebEngine");
#endif
    return nullptr;
}

} // namespace

std::unique_ptr<TrailerWebView> TrailerWebViewLoader::make(const TrailerWebView::Events &events)
{
    LoaderState &s = state();
    if (!s.tried) {
        s.tried = true;
        QString why;
        s.make = load(&why);
        if (!s.make)
            qCWarning(lcWebView).noquote() << "no web view for trailers: the web view module did not load:" << why;
    }
    return s.make ? std::unique_ptr<TrailerWebView>(s.make(events)) : nullptr;
}

void TrailerWebViewLoader::setModulePathForTest(std::optional<QString> path)
{
    LoaderState &s = state();
    s.pathForTest = std::move(path);
    s.tried = false;
    s.make = nullptr;
}

} // namespace vyl
