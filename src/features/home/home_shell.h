#pragma once

#include "core/shell/rail_order.h"
#include "core/shell/section.h"
#include "core/shell/shell_rules.h"
#include "core/shell/start_offer.h"
#include "core/utils/app_lifecycle.h"
#include "features/shared/page_navigator.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QToolButton;
class QStackedWidget;
class QLabel;
class QHBoxLayout;
class QKeyEvent;
class QVBoxLayout;

namespace vyl {

class RailEntry;
class SectionPage;
struct UpdateInfo;

// The application's main screen after the profile choice: one of eleven
// sections at a time, the navigation rail (TV mode) or the bottom bar
// (touch), the banners for remote help and account expiry, the back chain
// and the reaction to the application going to the background.
//
// The shell reaches the visible page through SectionPage's entry points
// (categories, content, app bar, Back). Its code lives in four files:
// home_shell.cpp (building, sections and switching), home_shell_rail.cpp
// (rail, bottom bar, keys and content entry), home_shell_back.cpp (back
// chain, exit and lifecycle) and home_shell_banners.cpp (banners, update
// and support prompts).
class HomeShell : public QWidget, public AppLifecycleObserver, public BackHandler {
    Q_OBJECT
public:
    explicit HomeShell(QWidget *parent = nullptr);
    ~HomeShell() override;

    // The back key (also called by the page stack when it asks the top page
    // to go back). The shell never leaves the stack: always true.
    bool handleBack() override;

    void didChangeAppLifecycleState(AppLifecycleState state) override;

    // State, for the pages' callbacks and for tests.
    Section current() const { return m_section; }
    // The visible section's number (the app-wide activeSection value).
    int index() const { return sectionIndex(m_section); }
    Section lastContent() const { return m_lastContent; }
    bool railVisible() const { return m_railVisible; }
    // The start section is not offered (given up, or withheld until the
    // provider answers).
    bool startLeft() const { return !m_startOffer.offered(); }
    QList<Section> shownSectionsNow() const;
    QWidget *railScope() const;
    QWidget *railEntry(Section s) const;
    QWidget *bottomBar() const { return m_bottomBar; }
    QWidget *pageAt(Section s) const;
    QWidget *remoteBanner() const { return m_remoteBanner; }
    QWidget *expiryBanner() const { return m_expiryBanner; }
    QString expiryText() const;
    std::optional<Section> focusedRailIndex() const;

    // Selects a section (the pages' selection callback).
    void select(Section s, bool remember = true);

    // How the application is ended (tests replace it).
    static std::function<void()> &quitHandler();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class RailScope;
    friend class ContentHost;
    friend QCoro::Task<void> showSupportMessage(QPointer<HomeShell> shell);

    // Building (once, in the constructor).
    void buildRemoteBanner(QVBoxLayout *column);
    void buildExpiryBanner(QVBoxLayout *column);
    void buildBody(QVBoxLayout *column);
    QWidget *buildRail(QWidget *parent);
    QWidget *buildBrandMark(QWidget *parent);
    void buildBottomBar(QVBoxLayout *column);
    void startListening();

    // Rebuilding after every change of state.
    void rebuild();
    void updateHooks();
    void rebuildPages();
    void rebuildRail();
    void rebuildBottomBar();
    QToolButton *buildBarButton(Section s, int pos);
    void updateBarButtons();
    QWidget *createPage(Section s);
    SectionPage *sectionPage(Section s) const;
    bool railShownNow() const;
    bool barShownNow() const;

    void selectIndex(int index, bool remember) { select(sectionAt(index), remember); }
    void leaveStart();
    // The start section went from the rail and the bar: the viewer moves on
    // from it when it is shown.
    void startGone();
    void onStartCollected(StartOffer::Collection collection);
    void onStartInteract();
    void selectFromRail(Section s);
    bool enterContent(Section s);
    void enterContentSoon(Section s);
    void enterTry(Section s, int attempt, int triesLeft);
    void checkAfterSuccess(Section s, int attempt, int triesLeft);
    void retryLater(Section s, int attempt, int triesLeft);
    void focusRailEntry(Section s);
    void showAndFocusRail(bool oben = false);
    void showAndFocusRailTop() { showAndFocusRail(true); }
    void beendenFragen();
    bool railKey(QKeyEvent *event);
    bool contentKey(QKeyEvent *event);
    // Touch mode: Down at the bottom of the content reaches the bottom bar.
    bool barKey(QKeyEvent *event);
    void onFocusChanged(QWidget *old, QWidget *now);

    void onSettingsChanged();
    // The active profile went away with a synchronisation and nobody took
    // its place: the pages above the shell close and the profile picker
    // takes the shell's place.
    void askWhoIsWatching();
    void onUpdateAvailable();
    void onUpdatePending();
    void onSupportUnread();
    void updateRemoteBanner();
    void updateExpiryBanner();

    // Shell state.
    Section m_section = Section::Start;
    std::array<bool, kSectionCount> m_visited{};
    Section m_lastContent = Section::Start;
    bool m_railVisible = true;
    bool m_bannerDismissed = false;
    bool m_startNavShown = false;
    StartOffer m_startOffer; // keyed by the start page key (shellctx::startPageKey)
    UpdatePromptGate m_updateGate;
    PendingNoticeGate m_pendingGate;
    bool m_supportDialogOpen = false;
    int m_lastSupportId = 0;
    ExitGate m_exitGate;
    qint64 m_lastRailRepeatAt = 0;
    int m_enterAttempt = 0;
    bool m_tvMode = false;
    bool m_leaving = false; // the profile picker takes the shell's place

    // Widgets.
    QWidget *m_remoteBanner = nullptr;
    QWidget *m_expiryBanner = nullptr;
    QLabel *m_expiryLabel = nullptr;
    QWidget *m_railScope = nullptr;
    QWidget *m_railDivider = nullptr;
    QWidget *m_brand = nullptr;
    std::array<RailEntry *, kSectionCount> m_railNodes{};
    std::array<QWidget *, kSectionCount> m_railRings{};
    QWidget *m_contentHost = nullptr;
    QStackedWidget *m_stack = nullptr;
    std::array<QWidget *, kSectionCount> m_pages{};
    std::array<QString, kSectionCount> m_pageKeys{};
    QWidget *m_bottomBar = nullptr;
    QHBoxLayout *m_bottomLayout = nullptr;
    QList<Section> m_barSections; // the destinations of the bar's buttons, in order
};

} // namespace vyl
