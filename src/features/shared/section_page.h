#pragma once

#include "features/shared/page_navigator.h"
#include "features/shared/text_binding.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vyl {

class PageLoader;
class TvContentArea;

// The base of every section page and of the pages pushed over the shell.
// It owns the page's app bar (the title, registered as the section's first
// app-bar control, and the page's actions) and the content area registered
// under the section key, so the shell's focus entry and the remote keys work
// on every page alike. It makes every focus-registry call of the page: a
// page hands its controls to the set...() functions below and the base
// registers them under the section key and unregisters them when the page
// goes away.
//
// A page opened over another page shows a back control: the base puts one
// at the start of its top bar when the page is shown as the navigator's top
// page (a section page inside the shell shows none). A page without a top
// bar (TitleBar::None, the full-screen players) places makeBackControl() in
// its own bar; a page whose back control is something else (a settings
// title) names it with setBackControl().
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
    // a plain title that the remote control passes over (pages whose first
    // control is in their content or an action), or no top bar at all (the
    // full-screen players, which build their own bars in the content).
    enum class TitleBar { Control, Label, None };

    SectionPage(const QString &sectionKey, const QString &title, QWidget *parent = nullptr);
    SectionPage(const QString &sectionKey, const QString &title, TitleBar titleBar, QWidget *parent = nullptr);
    ~SectionPage() override;

    QString sectionKey() const { return m_key; }
    // Shows another title.
    void setPageTitle(const QString &title);
    // The title from the text table, now and in every language (see
    // text_binding.h).
    void bindPageTitle(TextOf title);
    // The focusable title control; nullptr with a plain title or none.
    QPushButton *appBarButton() const { return m_appBar; }
    // The plain title; nullptr with a title control or none.
    QLabel *titleLabel() const { return m_titleLabel; }
    // The top bar (title, back control, actions); nullptr with TitleBar::None.
    QWidget *topBar() const { return m_topBar; }
    TvContentArea *contentArea() const { return m_area; }
    // The control that leaves the page, once there is one.
    QAbstractButton *backControl() const { return m_back; }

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
    // A button's tooltip and its name for screen readers, one text (nothing
    // for a button that is not there).
    static void labelButton(QAbstractButton *button, const QString &text);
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

    // Adds an action at the end of the top bar (in a focus ring). The first
    // action of a page with a plain title becomes its first app-bar control.
    void addAppBarAction(QAbstractButton *action);
    // An icon action of the app bar, made the one way every page makes them:
    // a flat tool button with the icon at 24 px in the bar's white, the
    // tooltip also as its accessible name, and the object name given. An
    // empty icon leaves the icon to the page (a mark that shows a state).
    // Not yet added: the page passes it to addAppBarAction (or keeps it
    // hidden where it does not apply).
    QToolButton *makeAppBarAction(QStringView icon, const QString &tooltip, const QString &name);
    // The same with the tooltip from the text table, in every language.
    QToolButton *makeAppBarAction(QStringView icon, TextOf tooltip, const QString &name);

    // Runs an action of the page that waits (a network load, a file scan)
    // so that it ends when the page closes: the action gets the page as the
    // owner of its requests (HttpOptions::cancelWith, an XtreamClient's or a
    // client's owner), which aborts them once the page is destroyed, and
    // `done` runs with the answer only while the page still exists. A
    // failure is noted in the crash log and otherwise dropped (`failed`, when
    // given, runs with it while the page exists).
    template <typename T>
    void runPageAction(std::function<QCoro::Task<T>(QObject *owner)> action, std::function<void(T)> done,
                       std::function<void(std::exception_ptr)> failed = {});
    // The focus-registry entries of the page, all under the section key.
    // Each replaces what the page registered before (nullptr: none).
    void setAppBarControl(QWidget *control);
    void setSearchField(QWidget *field);
    void setFirstCategory(QWidget *category);
    // The page's own entry into its content, in place of the content
    // area's top-left rule.
    void setContentEntry(std::function<bool()> enter);
    // Down on a control of the top bar enters the content at its first
    // control in reading order (top edge, then left edge), rather than at
    // whatever lies straight below that control: for pages whose first
    // controls sit apart from the title (a narrow button at the right edge,
    // a column of buttons on the left under actions on the right).
    void setTopBarDownEntersContent(bool on) { m_topBarDownEnters = on; }

    // The page's back control, made for a page without a top bar: the
    // caller puts it into its own bar (parent). Closes the page.
    QToolButton *makeBackControl(QWidget *parent, int iconSize = 26);
    // Names a control of the page as its back control (the page wires it).
    void setBackControl(QAbstractButton *control);
    // Leaves the page through its navigator (its own back handling applies).
    void goBackFromPage();

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    template <typename T>
    static QCoro::Task<void> pageAction(QPointer<SectionPage> page, std::function<QCoro::Task<T>(QObject *)> action,
                                        std::function<void(T)> done, std::function<void(std::exception_ptr)> failed);
    static void noteActionFailure(std::exception_ptr error);

    void ensureBackControl();
    // Up that the content did not use: the focus goes to the page's bar.
    bool reachTopBarFromContent();

    QString m_key;
    QWidget *m_topBar = nullptr;
    QPushButton *m_appBar = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPointer<QAbstractButton> m_back;
    TvContentArea *m_area = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_appBarControl;
    QPointer<QWidget> m_searchField;
    QPointer<QWidget> m_firstCategory;
    bool m_hasContentEntry = false;
    bool m_topBarDownEnters = false;
};

template <typename T>
QCoro::Task<void> SectionPage::pageAction(QPointer<SectionPage> page, std::function<QCoro::Task<T>(QObject *)> action,
                                          std::function<void(T)> done,
                                          std::function<void(std::exception_ptr)> failed)
{
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value = co_await action(page.data());
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        noteActionFailure(error);
        if (page && failed)
            failed(error);
        co_return;
    }
    if (page && done)
        done(std::move(*value));
}

template <typename T>
void SectionPage::runPageAction(std::function<QCoro::Task<T>(QObject *owner)> action, std::function<void(T)> done,
                                std::function<void(std::exception_ptr)> failed)
{
    pageAction<T>(QPointer<SectionPage>(this), std::move(action), std::move(done), std::move(failed));
}

} // namespace vyl
