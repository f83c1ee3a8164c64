#pragma once

#include "features/shared/page_navigator.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vyl {

class PageLoader;
class TvContentArea;

// The base of every section page and of the pages pushed over the shell.
// It owns the page's app bar (the title, registered as the section's first
// app-bar control) and the content area registered under the section key,
// so the shell's focus entry and the remote keys work on every page alike.
//
// The shell reaches the visible page only through the virtual entry points
// below; a page overrides what it does differently (a page with its own
// category list, a page that closes an inner state on Back, ...). A page
// asks for the navigation rail with showRail().
//
//   class RadioScreen : public SectionPage {
//   public:
//       explicit RadioScreen(QWidget *parent = nullptr)
//           : SectionPage(QStringLiteral("radio"), QStringLiteral("Radio"), parent)
//       { setContent(new StationList); }
//   };
class SectionPage : public QWidget, public BackHandler {
    Q_OBJECT
public:
    // How the title is shown: a focusable control registered as the app bar,
    // or a plain title that the remote control passes over (pages whose
    // first control is in their content).
    enum class TitleBar { Control, Label };

    SectionPage(const QString &sectionKey, const QString &title, QWidget *parent = nullptr);
    SectionPage(const QString &sectionKey, const QString &title, TitleBar titleBar, QWidget *parent = nullptr);
    ~SectionPage() override;

    QString sectionKey() const { return m_key; }
    // The focusable title control; nullptr with a plain title.
    QPushButton *appBarButton() const { return m_appBar; }
    TvContentArea *contentArea() const { return m_area; }

    // Entry points of the shell. Each reports whether the focus went there.
    // The category list (registered under the section key, e.g. by the
    // category sidebar).
    virtual bool enterCategories();
    // The top-left item of the content.
    virtual bool enterContent();
    // The first app-bar control, when it is shown and can take focus.
    virtual bool focusAppBar();
    // Back on this page: false (the default) lets the shell's back chain or
    // the page navigator go on.
    bool handleBack() override { return false; }

protected:
    // Puts the page's content into the content area (replacing the old one).
    void setContent(QWidget *content);
    // The same for content that is loaded: the content shows behind a
    // LoadView (loading, error with retry, content). Returns the loader to
    // give the load to (see PageLoader); this page is the loads' context.
    PageLoader *setLoadedContent(QWidget *content);
    // The column below the app bar, for rows a page adds above its content.
    QVBoxLayout *pageLayout() const { return m_column; }
    // Hands the focus to the shell's navigation rail (top: its first entry);
    // false when there is no rail (touch mode).
    bool showRail(bool top = false);

private:
    QString m_key;
    QPushButton *m_appBar = nullptr;
    QLabel *m_titleLabel = nullptr;
    TvContentArea *m_area = nullptr;
    QVBoxLayout *m_column = nullptr;
};

} // namespace vyl
