#include "features/home/home_shell.h"

#include "core/config/app_settings.h"
#include "core/perf/memory_janitor.h"
#include "core/perf/perf_probe.h"
#include "core/profiles/profile_manager.h"
#include "core/shell/active_section.h"
#include "core/support/remote_service.h"
#include "core/support/support_service.h"
#include "core/update/update_service.h"
#include "core/xtream/account_status.h"
#include "features/home/home_shell_parts.h"
#include "features/home/shell_context.h"
#include "features/home/weitere_screen.h"
#include "features/library/private_library_screen.h"
#include "features/live/live_screen.h"
#include "features/radio/radio_screen.h"
#include "features/recordings/recordings_screen.h"
#include "features/search/global_search_screen.h"
#include "features/series/series_list_screen.h"
#include "features/settings/settings_screen.h"
#include "features/settings/tmdb_hint.h"
#include "features/shared/directional_focus.h"
#include "features/shared/secret_key_notice.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/routes.h"
#include "features/shared/section_page.h"
#include "features/start/start_screen.h"
#include "features/vod/vod_list_screen.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vyl {

namespace {
HomeShell *g_hookOwner = nullptr;
} // namespace

// The node around the section stack: handles Left that the page left alone.
class ContentHost : public QWidget {
public:
    ContentHost(HomeShell *shell, QWidget *parent) : QWidget(parent), m_shell(shell)
    {
        setObjectName(QStringLiteral("shell-content"));
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!m_shell->contentKey(e))
            e->ignore();
    }

private:
    HomeShell *m_shell;
};

HomeShell::HomeShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeShell"));
    DirectionalFocus::installDefaultTraversal();
    m_tvMode = shellctx::tvMode();
    m_section = (shellctx::tileLook() || shellctx::startPageAllowed()) ? Section::Start : Section::Live;
    m_visited[sectionIndex(m_section)] = true;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildRemoteBanner(column);
    buildExpiryBanner(column);
    buildBody(column);
    buildBottomBar(column);
    startListening();
    rebuild();
}

HomeShell::~HomeShell()
{
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    AppLifecycle::instance().removeObserver(this);
    disconnect(qApp, nullptr, this, nullptr);
    // Hooks that still point to this shell would call into a dead object.
    if (g_hookOwner == this) {
        showAndFocusRailHook = nullptr;
        showAndFocusRailTopHook = nullptr;
        g_hookOwner = nullptr;
    }
}

// The rail, its divider and the section stack in a row.
void HomeShell::buildBody(QVBoxLayout *column)
{
    auto *body = new QWidget(this);
    auto *bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);

    bodyRow->addWidget(buildRail(body));
    auto *vline = new QFrame(body);
    vline->setFrameShape(QFrame::VLine);
    vline->setFixedWidth(1);
    m_railDivider = vline;
    bodyRow->addWidget(vline);

    m_contentHost = new ContentHost(this, body);
    auto *hostLayout = new QVBoxLayout(m_contentHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(m_contentHost);
    DirectionalFocus::setPageHolder(m_stack);
    for (int i = 0; i < kSectionCount; ++i)
        m_stack->addWidget(new QWidget);
    hostLayout->addWidget(m_stack);
    bodyRow->addWidget(m_contentHost, 1);
    column->addWidget(body, 1);
}

// The listeners and the steps after the first frame, in this order.
void HomeShell::startListening()
{
    connect(qApp, &QApplication::focusChanged, this, &HomeShell::onFocusChanged);
    connect(&AppSettings::instance(), &AppSettings::revisionChanged, this, &HomeShell::onSettingsChanged);
    connect(&ProfileManager::instance(), &ProfileManager::whoIsWatching, this, &HomeShell::askWhoIsWatching);
    connect(&UpdateService::instance(), &UpdateService::availableChanged, this, &HomeShell::onUpdateAvailable);
    connect(&UpdateService::instance(), &UpdateService::pendingChanged, this, &HomeShell::onUpdatePending);
    connect(&SupportService::instance(), &SupportService::unreadChanged, this, &HomeShell::onSupportUnread);
    connect(&RemoteService::instance(), &RemoteService::activeChanged, this, &HomeShell::updateRemoteBanner);
    connect(&AccountStatus::instance(), &AccountStatus::accountChanged, this, &HomeShell::updateExpiryBanner);
    afterNextFrame(this, [this] { onSupportUnread(); });
    AppLifecycle::instance().addObserver(this);
    afterNextFrame(this, [this] { onUpdateAvailable(); });
    afterNextFrame(this, [this] { TmdbHint::maybeShow(this); });
    afterNextFrame(this, [this] { SecretKeyNotice::watch(this); });
    afterNextFrame(this, [this] {
        if (!m_tvMode || !railShownNow())
            return;
        if (m_section == Section::Start && !m_startNavShown)
            return;
        focusRailEntry(railEintragFuer(m_section));
    });
}

// ---------------------------------------------------------------------------
// State and rebuilding

QList<Section> HomeShell::shownSectionsNow() const
{
    return shownSections(!m_startOffer.offered() || !shellctx::startPageAllowed());
}

bool HomeShell::railShownNow() const
{
    return m_tvMode && m_railVisible && (m_section != Section::Start || m_startNavShown) && !shellctx::tileLook();
}

bool HomeShell::barShownNow() const
{
    return !m_tvMode && (m_section != Section::Start || m_startNavShown);
}

QWidget *HomeShell::railScope() const { return m_railScope; }

QWidget *HomeShell::pageAt(Section s) const
{
    return m_pages[sectionIndex(s)];
}

SectionPage *HomeShell::sectionPage(Section s) const
{
    return qobject_cast<SectionPage *>(pageAt(s));
}

void HomeShell::rebuild()
{
    m_tvMode = shellctx::tvMode();
    updateHooks();
    rebuildPages();
    rebuildRail();
    rebuildBottomBar();
    updateRemoteBanner();
    updateExpiryBanner();
}

// In TV mode the hooks point to the shell built last; otherwise they are
// empty.
void HomeShell::updateHooks()
{
    if (m_tvMode) {
        g_hookOwner = this;
        showAndFocusRailHook = [this](bool top) { showAndFocusRail(top); };
        showAndFocusRailTopHook = [this] { showAndFocusRailTop(); };
    } else if (g_hookOwner == this || g_hookOwner == nullptr) {
        showAndFocusRailHook = nullptr;
        showAndFocusRailTopHook = nullptr;
        g_hookOwner = nullptr;
    }
}

QWidget *HomeShell::createPage(Section s)
{
    const auto selectFn = [this](int i, bool remember) { selectIndex(i, remember); };
    switch (s) {
    case Section::Start:
        if (shellctx::tileLook())
            return new KachelStartScreen(selectFn, [this] { select(Section::Settings); });
        return new StartScreen([this] { onStartInteract(); }, [this] { leaveStart(); },
                               [this](StartOffer::Collection c) { onStartCollected(c); });
    case Section::Live:
        return new LiveScreen(routes::players());
    case Section::Vod:
        return new VodListScreen;
    case Section::Series:
        return new SeriesListScreen;
    case Section::Library:
        return new PrivateLibraryScreen;
    case Section::Recordings:
        return new RecordingsScreen;
    case Section::Settings:
        return new SettingsScreen([this] { select(m_lastContent); });
    case Section::Search:
        return new GlobalSearchScreen;
    case Section::Weitere:
        return new WeitereScreen(selectFn);
    case Section::Radio:
        return new RadioScreen;
    case Section::Mediathek:
        return nullptr; // the reserved broadcaster section has no page
    }
    return nullptr;
}

void HomeShell::rebuildPages()
{
    const int revision = AppSettings::instance().revision();
    const bool tile = shellctx::tileLook();
    const QString profile = shellctx::activeProfileId();
    for (Section s : kAllSections) {
        const int i = sectionIndex(s);
        if (!m_visited[i] || s == Section::Mediathek)
            continue;
        const QString prefix = sectionPagePrefix(s, tile);
        // Pages without a revision key keep their state; the start page's
        // key also follows the look. A page that shows the profile's own
        // content is built anew for another profile.
        QString key = prefix.isEmpty() ? QStringLiteral("const") : prefix + QString::number(revision);
        if (sectionFollowsProfile(s))
            key += QLatin1Char('@') + profile;
        if (m_pages[i] && m_pageKeys[i] == key)
            continue;
        // The start page of other access data, or for a profile that may
        // see or chose other titles (out of kids mode, say), has other titles
        // to show: it is offered again and decides anew whether it has any.
        if (s == Section::Start)
            m_startOffer.pageBuilt(shellctx::startPageKey());
        QWidget *page = createPage(s);
        if (!page)
            continue;
        QWidget *old = m_stack->widget(i);
        m_stack->insertWidget(i, page);
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
        m_pages[i] = page;
        m_pageKeys[i] = key;
    }
    m_stack->setCurrentIndex(sectionIndex(m_section));
}

void HomeShell::onSettingsChanged()
{
    if (!m_leaving)
        rebuild();
}

// ---------------------------------------------------------------------------
// Switching sections

void HomeShell::select(Section s, bool remember)
{
    if (countsAsContent(s))
        m_lastContent = s;
    m_section = s;
    m_visited[sectionIndex(s)] = true;
    rebuild();
    ActiveSection::set(sectionIndex(s));
    const QString key = sectionKey(s);
    PerfProbe::lage = key;
    PerfProbe::schreibe();
    MemoryJanitor::entlaste(QStringLiteral("Bereichswechsel → ") + key);
    if (remember && sectionIndex(s) <= sectionIndex(Section::Series))
        shellctx::saveLastTab(sectionIndex(s));
    if (m_tvMode) {
        afterNextFrame(this, [this, s] {
            QWidget *f = QApplication::focusWidget();
            if (!f || !DirectionalFocus::canTakeFocus(f) || !isAncestorOf(f))
                enterContent(s);
        });
    }
}

void HomeShell::leaveStart()
{
    if (m_startOffer.left(shellctx::startPageKey()) == StartOffer::Change::Gone)
        startGone();
}

void HomeShell::onStartCollected(StartOffer::Collection collection)
{
    switch (m_startOffer.collected(collection, shellctx::startPageKey())) {
    case StartOffer::Change::Gone:
        startGone();
        break;
    case StartOffer::Change::Back:
        // The provider answered again: Start is back where the viewer can
        // reach it, and the viewer stays where they are.
        if (!m_leaving)
            rebuild();
        break;
    case StartOffer::Change::None:
        break;
    }
}

void HomeShell::startGone()
{
    if (m_leaving)
        return;
    m_startNavShown = true;
    m_railVisible = true;
    rebuild();
    // A start page built anew behind another section (new access data) gives
    // up the start section without taking the viewer away from where they are.
    if (m_section != Section::Start)
        return;
    select(Section::Live, false);
    // Switching the page hands the start page's focus to the live page, and
    // the rail hides as the focus leaves it: show it again for the remote.
    if (m_tvMode)
        afterNextFrame(this, [this] { showAndFocusRail(false); });
}

void HomeShell::onStartInteract()
{
    if (m_startNavShown)
        return;
    m_startNavShown = true;
    rebuild();
}

void HomeShell::selectFromRail(Section s)
{
    select(s);
    enterContentSoon(s);
}

} // namespace vyl
