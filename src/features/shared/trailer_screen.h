#pragma once

#include "features/shared/section_page.h"

#include <QPointer>
#include <QString>
#include <QByteArray>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QLabel;
class QStackedLayout;

namespace vyl {

class TrailerWebView;

// The video platform's embedded player for one video id, shown in a web
// view at 16:9. When no web view can be made or the player reports an
// error, it shows the fallback body with a button to the watch page.
class EmbeddedTrailer : public QWidget {
    Q_OBJECT
public:
    explicit EmbeddedTrailer(const QString &videoId, QWidget *parent = nullptr);
    ~EmbeddedTrailer() override;

    bool notEmbeddable() const { return m_notEmbeddable; }
    // The web view (nullptr when there is none).
    QWidget *playerView() const { return m_view; }
    // The fallback body's button (nullptr until the fallback is shown).
    QAbstractButton *watchButton() const { return m_watchButton; }
    // What the fallback body says (empty until it is shown).
    QString fallbackText() const { return m_fallbackText; }
    // The address the web view was given (empty without a view).
    QUrl playerUrl() const { return m_playerUrl; }

    // A state of the embedded player that carries an error: the first one
    // switches to the fallback body; later ones change nothing.
    void reportPlayerError(const QString &error);

    // Whether web views may be made in this process (tests of the fallback
    // switch them off; without Qt WebEngine there are none).
    static bool webViewAvailable();
    static void setWebViewAllowedForTest(bool allowed);
    // Whether the web engine starts in a process of this user and these
    // environment values: run by root it refuses to start (and ends the
    // process) unless its sandbox is switched off by the environment.
    static bool webEngineStartsFor(bool root, const QByteArray &chromiumFlags, const QByteArray &disableSandbox);
    // Test hook: the process counts as run by root (none: as it is).
    static void setRunsAsRootForTest(std::optional<bool> root);
    // The page the embedded player is given as its origin; empty leaves the
    // origin out.
    static QString embedOrigin();

Q_SIGNALS:
    void watchRequested();
    void notEmbeddableChanged();

private:
    void createPlayer();
    // The body that offers the watch page, saying why the trailer does not
    // play here.
    void showFallback(const QString &why);

    QString m_videoId;
    QString m_fallbackText;
    bool m_notEmbeddable = false;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_view = nullptr;
    // The web view and its profile (from the web view module).
    std::unique_ptr<TrailerWebView> m_web;
    QAbstractButton *m_watchButton = nullptr;
    QUrl m_playerUrl;
};

// A trailer of the video platform inside the application, with a title bar
// whose action opens the trailer in the system's browser. A full-screen page
// without the common top bar: its own dark bar holds the back control.
class TrailerScreen : public SectionPage {
    Q_OBJECT
public:
    TrailerScreen(const QString &title, const QString &videoId, QWidget *parent = nullptr);

    // The watch page of a video id (empty for an id that is not 1-64
    // letters, digits, "-" or "_").
    static QUrl urlFor(const QString &videoId);
    // Opens urlFor(videoId) with the system's handler; true when accepted.
    static QCoro::Task<bool> openExternally(QString videoId);

    QString videoId() const { return m_videoId; }
    EmbeddedTrailer *embedded() const { return m_embedded; }
    QAbstractButton *titleAction() const { return m_action; }
    QLabel *titleLabel() const { return m_title; }

    // Opens the trailer externally; a refusal shows a notice.
    void openTrailerExternally();

Q_SIGNALS:
    void externalOpenHandled(bool accepted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void elideTitle();

    QString m_videoId;
    QString m_titleText;
    QLabel *m_title = nullptr;
    QAbstractButton *m_action = nullptr;
    EmbeddedTrailer *m_embedded = nullptr;
};

} // namespace vyl
