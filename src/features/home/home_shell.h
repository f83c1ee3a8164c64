#pragma once

#include "core/shell/rail_order.h"
#include "core/shell/shell_rules.h"
#include "core/utils/app_lifecycle.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QStackedWidget;
class QLabel;
class QHBoxLayout;
class QKeyEvent;

namespace vyl {

class RailEntry;
struct UpdateInfo;

// The application's main screen after the profile choice: one of eleven
// sections at a time, the navigation rail (TV mode) or the bottom bar
// (touch), the banners for remote help and account expiry, the back chain
// and the reaction to the application going to the background.
class HomeShell : public QWidget, public AppLifecycleObserver {
    Q_OBJECT
public:
    explicit HomeShell(QWidget *parent = nullptr);
    ~HomeShell() override;

    // The back key (also called by the page stack when it asks the top page
    // to go back).
    void handleBack();

    void didChangeAppLifecycleState(AppLifecycleState state) override;

    // State, for the pages' callbacks and for tests.
    int index() const { return m_index; }
    int lastContent() const { return m_lastContent; }
    bool railVisible() const { return m_railVisible; }
    bool startLeft() const { return m_startLeft; }
    QList<int> shownSectionsNow() const;
    QWidget *railScope() const;
    QWidget *railEntry(int section) const;
    QWidget *bottomBar() const { return m_bottomBar; }
    QWidget *pageAt(int section) const;
    QWidget *remoteBanner() const { return m_remoteBanner; }
    QWidget *expiryBanner() const { return m_expiryBanner; }
    QString expiryText() const;
    std::optional<int> focusedRailIndex() const;

    // Selects a section (the pages' selection callback).
    void select(int index, bool remember = true);

    // How the application is ended (tests replace it).
    static std::function<void()> &quitHandler();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class RailScope;
    friend class ContentHost;

    void rebuild();
    void rebuildPages();
    void rebuildRail();
    void rebuildBottomBar();
    QWidget *createPage(int section);
    bool railShownNow() const;
    bool barShownNow() const;

    void leaveStart();
    void onStartInteract();
    void selectFromRail(int index);
    bool enterContent(int index);
    void enterContentSoon(int index);
    void enterTry(int index, int attempt, int triesLeft);
    void checkAfterSuccess(int index, int attempt, int triesLeft);
    void retryLater(int index, int attempt, int triesLeft);
    void showAndFocusRail(bool oben = false);
    void showAndFocusRailTop() { showAndFocusRail(true); }
    void beendenFragen();
    bool railKey(QKeyEvent *event);
    bool contentKey(QKeyEvent *event);
    void onFocusChanged(QWidget *old, QWidget *now);

    void onSettingsChanged();
    void onUpdateAvailable();
    void onUpdatePending();
    void onSupportUnread();
    void updateRemoteBanner();
    void updateExpiryBanner();

    // Shell state.
    int m_index = 0;
    std::array<bool, section::Count> m_visited{};
    int m_lastContent = 0;
    bool m_railVisible = true;
    bool m_bannerDismissed = false;
    bool m_startNavShown = false;
    bool m_startLeft = false;
    UpdatePromptGate m_updateGate;
    PendingNoticeGate m_pendingGate;
    bool m_supportDialogOpen = false;
    int m_lastSupportId = 0;
    ExitGate m_exitGate;
    qint64 m_lastRailRepeatAt = 0;
    int m_enterAttempt = 0;
    bool m_tvMode = false;

    // Widgets.
    QWidget *m_remoteBanner = nullptr;
    QWidget *m_expiryBanner = nullptr;
    QLabel *m_expiryLabel = nullptr;
    QWidget *m_railScope = nullptr;
    QWidget *m_railDivider = nullptr;
    QWidget *m_brand = nullptr;
    std::array<RailEntry *, section::Count> m_railNodes{};
    std::array<QWidget *, section::Count> m_railRings{};
    QWidget *m_contentHost = nullptr;
    QStackedWidget *m_stack = nullptr;
    std::array<QWidget *, section::Count> m_pages{};
    std::array<QString, section::Count> m_pageKeys{};
    QWidget *m_bottomBar = nullptr;
    QHBoxLayout *m_bottomLayout = nullptr;
};

} // namespace vyl
