#include "features/home/home_shell.h"

#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/diagnostics/crash_log.h"
#include "core/diagnostics/memory_janitor.h"
#include "core/diagnostics/perf_probe.h"
#include "core/shell/active_section.h"
#include "core/support/remote_service.h"
#include "core/support/support_service.h"
#include "core/update/update_service.h"
#include "core/utils/clock.h"
#include "core/xtream/account_status.h"
#include "features/home/shell_context.h"
#include "features/home/shell_hooks.h"
#include "features/home/weitere_screen.h"
#include "features/startup/startup_navigation.h"
#include "features/library/private_library_screen.h"
#include "features/live/live_screen.h"
#include "features/radio/radio_screen.h"
#include "features/recordings/recordings_screen.h"
#include "features/search/global_search_screen.h"
#include "features/series/series_list_screen.h"
#include "features/settings/settings_screen.h"
#include "features/settings/tmdb_hint.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_focus_registry.h"
#include "features/shared/update_prompt.h"
#include "features/start/start_screen.h"
#include "features/vod/vod_list_screen.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

HomeShell *g_hookOwner = nullptr;

std::shared_ptr<const L> tx() { return LocaleController::instance().screenTexts(); }

QString labelFor(int s)
{
    const auto t = tx();
    switch (s) {
    case section::Start: return t->navStart();
    case section::Live: return t->navLive();
    case section::Vod: return t->navMovies();
    case section::Series: return t->navSeries();
    case section::Mediathek: return QStringLiteral("Mediathek");
    case section::Library: return t->navPrivate();
    case section::Recordings: return t->navRecordings();
    case section::Search: return QStringLiteral("Suche");
    case section::Weitere: return QStringLiteral("Weitere");
    case section::Radio: return QStringLiteral("Radio");
    default: return t->setTitle();
    }
}

AppIcon iconFor(int s, bool selected)
{
    switch (s) {
    case section::Start: return selected ? AppIcon::HomeFilled : AppIcon::Home;
    case section::Live: return selected ? AppIcon::LiveTvFilled : AppIcon::LiveTv;
    case section::Vod: return selected ? AppIcon::MovieFilled : AppIcon::Movie;
    case section::Series: return selected ? AppIcon::VideoLibraryFilled : AppIcon::VideoLibrary;
    case section::Mediathek: return AppIcon::Public;
    case section::Library: return AppIcon::FolderSpecial;
    case section::Recordings: return AppIcon::RecordDot;
    case section::Search: return AppIcon::Search;
    case section::Weitere: return AppIcon::Apps;
    case section::Radio: return AppIcon::Radio;
    default: return selected ? AppIcon::SettingsFilled : AppIcon::Settings;
    }
}

bool isAttachedAndFocusable(QWidget *w)
{
    return w && DirectionalFocus::canTakeFocus(w);
}

bool insideTextEditor(QWidget *w)
{
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w);
}

bool isActivateKey(int key)
{
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// One entry of the rail: icon over a label of at most two lines; the
// visible section's entry on the secondary container colour.
class RailEntry : public QAbstractButton {
public:
    RailEntry(int section, QWidget *parent) : QAbstractButton(parent), m_section(section)
    {
        setObjectName(QStringLiteral("rail-%1").arg(section));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedWidth(108 - 2 * 6 - 2 * FocusRing::kPadding);
    }
    int section() const { return m_section; }
    void setSelectedEntry(bool on)
    {
        if (m_selected != on) {
            m_selected = on;
            update();
        }
    }
    bool isSelectedEntry() const { return m_selected; }
    QSize sizeHint() const override
    {
        QFont f = font();
        f.setPixelSize(12);
        const QFontMetrics fm(f);
        const QRect text = fm.boundingRect(QRect(0, 0, width() - 8, 1000), Qt::AlignHCenter | Qt::TextWordWrap,
                                           labelFor(m_section));
        const int lines = qMin(2, qMax(1, text.height() / qMax(1, fm.lineSpacing())));
        return QSize(width(), 10 + 26 + 4 + int(lines * fm.height() * 1.15) + 10);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette pal = palette();
        // The theme's secondary container and the colours on it.
        QColor container = pal.color(QPalette::Highlight);
        container.setAlphaF(0.28);
        const QColor onContainer = pal.color(QPalette::Highlight).lighter(160);
        QColor variant = pal.color(QPalette::WindowText);
        variant.setAlphaF(0.72);
        const QColor fg = m_selected ? onContainer : variant;
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(container);
            p.drawRoundedRect(rect(), 12, 12);
        }
        paintAppIcon(&p, iconFor(m_section, m_selected), QRectF((width() - 26) / 2.0, 10, 26, 26), fg);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(m_selected ? QFont::Bold : QFont::Normal);
        p.setFont(f);
        p.setPen(fg);
        p.drawText(QRect(4, 10 + 26 + 4, width() - 8, height() - 40 - 8),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, labelFor(m_section));
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // Keys travel on to the rail's handler.
        e->ignore();
    }
    void keyReleaseEvent(QKeyEvent *e) override { e->ignore(); }

private:
    int m_section;
    bool m_selected = false;
};

// The node around the rail: not focusable itself, handles the rail's keys.
class RailScope : public QWidget {
public:
    RailScope(HomeShell *shell, QWidget *parent) : QWidget(parent), m_shell(shell)
    {
        setObjectName(QStringLiteral("rail"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_StyledBackground);
        setProperty("vylRole", QStringLiteral("rail"));
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!m_shell->railKey(e))
            e->ignore();
    }

private:
    HomeShell *m_shell;
};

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

std::function<void()> &HomeShell::quitHandler()
{
    static std::function<void()> fn;
    return fn;
}

HomeShell::HomeShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomeShell"));
    DirectionalFocus::installDefaultTraversal();
    m_tvMode = shellctx::tvMode();
    m_index = (shellctx::tileLook() || shellctx::startPageAllowed()) ? section::Start : section::Live;
    m_visited[m_index] = true;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Remote-help banner.
    {
        m_remoteBanner = new QWidget(this);
        m_remoteBanner->setObjectName(QStringLiteral("remoteBanner"));
        m_remoteBanner->setAttribute(Qt::WA_StyledBackground);
        m_remoteBanner->setStyleSheet(QStringLiteral("#remoteBanner{background:#B3261E;}"
                                                     "#remoteBanner QLabel{color:white;font-weight:600;}"
                                                     "#remoteBanner QPushButton{background:white;color:#B3261E;"
                                                     "border:none;border-radius:14px;padding:6px 14px;}"));
        auto *row = new QHBoxLayout(m_remoteBanner);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(0);
        auto *icon = new QLabel(m_remoteBanner);
        icon->setPixmap(appPixmap(AppIcon::SupportAgent, Qt::white, 20, devicePixelRatioF()));
        row->addWidget(icon);
        row->addSpacing(10);
        auto *text = new QLabel(m_remoteBanner);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setText(tx()->liveRemoteSupportActive());
        row->addWidget(text, 1);
        auto *end = new QPushButton(tx()->liveEndSession(), m_remoteBanner);
        end->setObjectName(QStringLiteral("remoteEnd"));
        end->setAutoDefault(false);
        connect(end, &QPushButton::clicked, this, [] { RemoteService::instance().cancelSession(); });
        row->addWidget(end);
        column->addWidget(m_remoteBanner);
    }
    // Expiry banner.
    {
        m_expiryBanner = new QWidget(this);
        m_expiryBanner->setObjectName(QStringLiteral("expiryBanner"));
        m_expiryBanner->setAttribute(Qt::WA_StyledBackground);
        auto *row = new QHBoxLayout(m_expiryBanner);
        row->setContentsMargins(12, 6, 4, 6);
        row->setSpacing(0);
        auto *icon = new QLabel(m_expiryBanner);
        icon->setPixmap(appPixmap(AppIcon::Warning, Qt::white, 20, devicePixelRatioF()));
        row->addWidget(icon);
        row->addSpacing(8);
        m_expiryLabel = new QLabel(m_expiryBanner);
        m_expiryLabel->setTextFormat(Qt::PlainText);
        m_expiryLabel->setWordWrap(true);
        row->addWidget(m_expiryLabel, 1);
        auto *close = new QToolButton(m_expiryBanner);
        close->setObjectName(QStringLiteral("expiryClose"));
        close->setIcon(appIcon(AppIcon::Close, Qt::white, 20));
        close->setIconSize(QSize(20, 20));
        close->setAutoRaise(true);
        close->setToolTip(tx()->liveDismiss());
        connect(close, &QToolButton::clicked, this, [this] {
            m_bannerDismissed = true;
            updateExpiryBanner();
        });
        row->addWidget(close);
        column->addWidget(m_expiryBanner);
    }

    // Body: rail, divider, sections.
    auto *body = new QWidget(this);
    auto *bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);

    m_railScope = new RailScope(this, body);
    m_railScope->setFixedWidth(108);
    {
        auto *railOuter = new QVBoxLayout(m_railScope);
        railOuter->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(m_railScope);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->viewport()->setAutoFillBackground(false);
        auto *inner = new QWidget;
        inner->setAutoFillBackground(false);
        auto *rail = new QVBoxLayout(inner);
        rail->setContentsMargins(0, 0, 0, 0);
        rail->setSpacing(0);
        // Brand mark: the logo, else the application's name.
        const Branding &brand = Branding::instance();
        QPixmap logo;
        if (brand.hasLogo)
            logo.load(brand.logoPath());
        auto *mark = new QLabel(inner);
        mark->setObjectName(QStringLiteral("brandMark"));
        mark->setAlignment(Qt::AlignCenter);
        if (brand.hasLogo) {
            if (!logo.isNull())
                mark->setPixmap(logo.scaled(160, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            mark->setContentsMargins(12, 12, 12, 8);
            mark->setFixedHeight(40 + 20);
        } else {
            QFont f = brand.brandFont().value_or(font());
            f.setPixelSize(19);
            f.setWeight(QFont::ExtraBold);
            f.setLetterSpacing(QFont::AbsoluteSpacing, brand.font == QLatin1String("hand") ? 1 : 3);
            mark->setFont(f);
            mark->setTextFormat(Qt::PlainText);
            const QFontMetrics fm(f);
            mark->setText(fm.elidedText(brand.appName, Qt::ElideRight, 108 - 16));
            mark->setStyleSheet(QStringLiteral("color:%1;").arg(palette().color(QPalette::Highlight).name()));
            mark->setContentsMargins(8, 12, 8, 8);
        }
        m_brand = mark;
        rail->addWidget(mark);
        auto *divider = new QFrame(inner);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        auto *dividerRow = new QHBoxLayout;
        dividerRow->setContentsMargins(10, 0, 10, 0);
        dividerRow->addWidget(divider);
        rail->addLayout(dividerRow);
        rail->addSpacing(6);
        for (int s : shownSections(false)) {
            auto *entry = new RailEntry(s, inner);
            connect(entry, &QAbstractButton::clicked, this, [this, s] { selectFromRail(s); });
            m_railNodes[s] = entry;
            auto *ring = new FocusRing(entry, 12, inner);
            auto *pad = new QWidget(inner);
            auto *padLayout = new QHBoxLayout(pad);
            padLayout->setContentsMargins(6, 2, 6, 2);
            padLayout->addWidget(ring);
            m_railRings[s] = pad;
            rail->addWidget(pad);
        }
        rail->addSpacing(8);
        rail->addStretch(1);
        scroll->setWidget(inner);
        railOuter->addWidget(scroll);
    }
    bodyRow->addWidget(m_railScope);
    auto *vline = new QFrame(body);
    vline->setFrameShape(QFrame::VLine);
    vline->setFixedWidth(1);
    m_railDivider = vline;
    bodyRow->addWidget(vline);

    m_contentHost = new ContentHost(this, body);
    auto *hostLayout = new QVBoxLayout(m_contentHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(m_contentHost);
    for (int i = 0; i < section::Count; ++i) {
        auto *empty = new QWidget;
        m_stack->addWidget(empty);
    }
    hostLayout->addWidget(m_stack);
    bodyRow->addWidget(m_contentHost, 1);
    column->addWidget(body, 1);

    // Bottom bar (touch).
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomBar"));
    m_bottomBar->setProperty("vylRole", QStringLiteral("bottombar"));
    m_bottomBar->setAttribute(Qt::WA_StyledBackground);
    m_bottomLayout = new QHBoxLayout(m_bottomBar);
    m_bottomLayout->setContentsMargins(8, 4, 8, 4);
    column->addWidget(m_bottomBar);

    connect(qApp, &QApplication::focusChanged, this, &HomeShell::onFocusChanged);

    // Listeners, in this order.
    connect(&AppSettings::instance(), &AppSettings::revisionChanged, this, &HomeShell::onSettingsChanged);
    connect(&UpdateService::instance(), &UpdateService::availableChanged, this, &HomeShell::onUpdateAvailable);
    connect(&UpdateService::instance(), &UpdateService::pendingChanged, this, &HomeShell::onUpdatePending);
    connect(&SupportService::instance(), &SupportService::unreadChanged, this, &HomeShell::onSupportUnread);
    connect(&RemoteService::instance(), &RemoteService::activeChanged, this, &HomeShell::updateRemoteBanner);
    connect(&AccountStatus::instance(), &AccountStatus::accountChanged, this, &HomeShell::updateExpiryBanner);
    afterNextFrame(this, [this] { onSupportUnread(); });
    AppLifecycle::instance().addObserver(this);
    afterNextFrame(this, [this] { onUpdateAvailable(); });
    afterNextFrame(this, [this] { TmdbHint::maybeShow(this); });
    afterNextFrame(this, [this] {
        if (!m_tvMode || !railShownNow())
            return;
        if (m_index == section::Start && !m_startNavShown)
            return;
        if (RailEntry *e = m_railNodes[railEintragFuer(m_index)]; isAttachedAndFocusable(e))
            e->setFocus(Qt::OtherFocusReason);
    });

    rebuild();
}

HomeShell::~HomeShell()
{
    AppLifecycle::instance().removeObserver(this);
    disconnect(qApp, nullptr, this, nullptr);
    // Hooks that still point to this shell would call into a dead object.
    if (g_hookOwner == this) {
        showAndFocusRailHook = nullptr;
        showAndFocusRailTopHook = nullptr;
        g_hookOwner = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Building

QList<int> HomeShell::shownSectionsNow() const
{
    return shownSections(m_startLeft || !shellctx::startPageAllowed());
}

bool HomeShell::railShownNow() const
{
    return m_tvMode && m_railVisible && (m_index != section::Start || m_startNavShown) && !shellctx::tileLook();
}

bool HomeShell::barShownNow() const
{
    return !m_tvMode && (m_index != section::Start || m_startNavShown);
}

QWidget *HomeShell::railScope() const { return m_railScope; }

QWidget *HomeShell::railEntry(int s) const
{
    return (s >= 0 && s < section::Count) ? m_railNodes[s] : nullptr;
}

QWidget *HomeShell::pageAt(int s) const
{
    return (s >= 0 && s < section::Count) ? m_pages[s] : nullptr;
}

void HomeShell::rebuild()
{
    m_tvMode = shellctx::tvMode();
    if (m_tvMode) {
        g_hookOwner = this;
        showAndFocusRailHook = [this](bool top) { showAndFocusRail(top); };
        showAndFocusRailTopHook = [this] { showAndFocusRailTop(); };
    } else {
        if (g_hookOwner == this || g_hookOwner == nullptr) {
            showAndFocusRailHook = nullptr;
            showAndFocusRailTopHook = nullptr;
            g_hookOwner = nullptr;
        }
    }
    rebuildPages();
    rebuildRail();
    rebuildBottomBar();
    updateRemoteBanner();
    updateExpiryBanner();
}

QWidget *HomeShell::createPage(int s)
{
    switch (s) {
    case section::Start:
        if (shellctx::tileLook())
            return new KachelStartScreen([this](int i, bool remember) { select(i, remember); },
                                         [this] { select(section::Settings); });
        return new StartScreen([this] { onStartInteract(); }, [this] { leaveStart(); });
    case section::Live: return new LiveScreen;
    case section::Vod: return new VodListScreen;
    case section::Series: return new SeriesListScreen;
    case section::Library: return new PrivateLibraryScreen;
    case section::Recordings: return new RecordingsScreen;
    case section::Settings: return new SettingsScreen([this] { select(m_lastContent); });
    case section::Search: return new GlobalSearchScreen;
    case section::Weitere: return new WeitereScreen([this](int i, bool remember) { select(i, remember); });
    case section::Radio: return new RadioScreen;
    default: return nullptr; // the reserved broadcaster section has no page
    }
}

void HomeShell::rebuildPages()
{
    const int revision = AppSettings::instance().revision();
    const bool tile = shellctx::tileLook();
    for (int s = 0; s < section::Count; ++s) {
        if (!m_visited[s] || s == section::Mediathek)
            continue;
        const QString prefix = section::pagePrefix(s, tile);
        // Pages without a revision key keep their state; the start page's
        // key also follows the look.
        const QString key = prefix.isEmpty() ? QStringLiteral("const") : prefix + QString::number(revision);
        if (m_pages[s] && m_pageKeys[s] == key)
            continue;
        QWidget *page = createPage(s);
        if (!page)
            continue;
        QWidget *old = m_stack->widget(s);
        m_stack->insertWidget(s, page);
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
        m_pages[s] = page;
        m_pageKeys[s] = key;
    }
    m_stack->setCurrentIndex(m_index);
}

void HomeShell::rebuildRail()
{
    const bool shown = railShownNow();
    m_railScope->setVisible(shown);
    m_railDivider->setVisible(shown);
    const QList<int> list = shownSectionsNow();
    for (int s = 0; s < section::Count; ++s) {
        if (!m_railNodes[s])
            continue;
        m_railRings[s]->setVisible(list.contains(s));
        m_railNodes[s]->setSelectedEntry(s == m_index);
    }
}

void HomeShell::rebuildBottomBar()
{
    const bool shown = barShownNow();
    m_bottomBar->setVisible(shown);
    if (!shown)
        return;
    while (QLayoutItem *item = m_bottomLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QList<int> list = shownSectionsNow();
    int selected = list.indexOf(m_index);
    if (selected < 0)
        selected = 0;
    const int w = width();
    const QColor fg = palette().color(QPalette::WindowText);
    const QColor sel = palette().color(QPalette::Highlight);
    for (int pos = 0; pos < list.size(); ++pos) {
        const int s = list.at(pos);
        auto *b = new QToolButton(m_bottomBar);
        b->setObjectName(QStringLiteral("bar-%1").arg(s));
        b->setCheckable(true);
        b->setChecked(pos == selected);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setIcon(appIcon(iconFor(s, pos == selected), pos == selected ? sel : fg, 24));
        b->setIconSize(QSize(24, 24));
        const bool label = w >= 600 || (w >= 380 && pos == selected);
        b->setText(labelFor(s));
        b->setToolButtonStyle(label ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        connect(b, &QToolButton::clicked, this, [this, pos] {
            const QList<int> now = shownSectionsNow();
            if (pos >= 0 && pos < now.size())
                select(now.at(pos), true);
        });
        m_bottomLayout->addWidget(b);
    }
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_bottomBar && m_bottomBar->isVisible())
        rebuildBottomBar();
}

// ---------------------------------------------------------------------------
// Switching sections

void HomeShell::select(int index, bool remember)
{
    if (index < 0 || index >= section::Count)
        index = section::Settings;
    if ((index >= 0 && index <= 5) || index == section::Search)
        m_lastContent = index;
    m_index = index;
    m_visited[index] = true;
    rebuild();
    ActiveSection::set(index);
    const QString key = section::key(index);
    PerfProbe::lage = key;
    PerfProbe::schreibe();
    MemoryJanitor::entlaste(QStringLiteral("Bereichswechsel → ") + key);
    if (remember && index <= 3)
        shellctx::saveLastTab(index);
    if (m_tvMode) {
        afterNextFrame(this, [this, index] {
            QWidget *f = QApplication::focusWidget();
            if (!f || !isAttachedAndFocusable(f) || !isAncestorOf(f))
                enterContent(index);
        });
    }
}

void HomeShell::leaveStart()
{
    if (m_startLeft)
        return;
    m_startNavShown = true;
    m_startLeft = true;
    m_railVisible = true;
    rebuild();
    select(section::Live, false);
    if (m_tvMode) {
        afterNextFrame(this, [this] {
            if (RailEntry *e = m_railNodes[section::Live]; isAttachedAndFocusable(e))
                e->setFocus(Qt::OtherFocusReason);
        });
    }
}

void HomeShell::onStartInteract()
{
    if (m_startNavShown)
        return;
    m_startNavShown = true;
    rebuild();
}

void HomeShell::selectFromRail(int index)
{
    select(index);
    enterContentSoon(index);
}

bool HomeShell::enterContent(int index)
{
    const QString key = section::key(index);
    if (TvFocusRegistry::enterCategory(key))
        return true;
    if (TvFocusRegistry::enterContentArea(key))
        return true;
    QWidget *bar = TvFocusRegistry::appBarFor(key);
    if (isAttachedAndFocusable(bar)) {
        bar->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void HomeShell::enterContentSoon(int index)
{
    if (!m_tvMode)
        return;
    const int attempt = ++m_enterAttempt;
    afterNextFrame(this, [this, index, attempt] { enterTry(index, attempt, 16); });
}

void HomeShell::enterTry(int index, int attempt, int triesLeft)
{
    if (m_index != index || m_enterAttempt != attempt)
        return;
    const QString key = section::key(index);
    const bool moreTries = triesLeft > 1;
    for (Ziel ziel : zieleBeimBetreten(moreTries, key)) {
        switch (ziel) {
        case Ziel::kategorien:
            if (TvFocusRegistry::enterCategory(key)) {
                afterNextFrame(this, [this, index, attempt, triesLeft] { checkAfterSuccess(index, attempt, triesLeft); });
                return;
            }
            break;
        case Ziel::inhalt:
            if (TvFocusRegistry::hasContentEnter(key) && TvFocusRegistry::enterContentArea(key)) {
                afterNextFrame(this, [this, index, attempt, triesLeft] { checkAfterSuccess(index, attempt, triesLeft); });
                return;
            }
            break;
        case Ziel::symbolleiste: {
            QWidget *bar = TvFocusRegistry::appBarFor(key);
            if (isAttachedAndFocusable(bar)) {
                bar->setFocus(Qt::OtherFocusReason);
                return;
            }
            break;
        }
        case Ziel::richtungssuche: {
            CrashLog::note(QStringLiteral("NAVIGATION: ") + key
                           + QStringLiteral(" liess sich nicht betreten — weder Kategorien noch Inhalt noch Symbolleiste"));
            QPointer<QWidget> before = QApplication::focusWidget();
            if (before && isAncestorOf(before))
                DirectionalFocus::moveFocus(FocusDirection::Right);
            afterNextFrame(this, [this, before] {
                QWidget *now = QApplication::focusWidget();
                if (now && now != before.data() && isAttachedAndFocusable(now))
                    return;
                CrashLog::note(QStringLiteral("NAVIGATION: Fokus zurueck in die Leiste"));
                showAndFocusRail();
            });
            return;
        }
        }
    }
    if (moreTries)
        retryLater(index, attempt, triesLeft);
}

void HomeShell::retryLater(int index, int attempt, int triesLeft)
{
    QPointer<HomeShell> self(this);
    Clock::instance().startTimer(250, this, [self, index, attempt, triesLeft] {
        if (!self || self->m_enterAttempt != attempt)
            return;
        afterNextFrame(self, [self, index, attempt, triesLeft] {
            if (self)
                self->enterTry(index, attempt, triesLeft - 1);
        });
    });
}

void HomeShell::checkAfterSuccess(int index, int attempt, int triesLeft)
{
    if (m_index != index || m_enterAttempt != attempt)
        return;
    const auto focused = focusedRailIndex();
    if (focused && *focused == index) {
        CrashLog::note(QStringLiteral("NAVIGATION: ") + section::key(index)
                       + QStringLiteral(" meldete Erfolg, Fokus blieb in der Leiste — neuer Anlauf (")
                       + QString::number(triesLeft) + QStringLiteral(" uebrig)"));
        if (triesLeft > 1)
            retryLater(index, attempt, triesLeft);
    }
}

std::optional<int> HomeShell::focusedRailIndex() const
{
    QWidget *f = QApplication::focusWidget();
    for (int s = 0; s < section::Count; ++s)
        if (m_railNodes[s] && m_railNodes[s] == f)
            return s;
    return std::nullopt;
}

void HomeShell::showAndFocusRail(bool oben)
{
    if (!m_railVisible) {
        m_railVisible = true;
        rebuild();
    }
    afterNextFrame(this, [this, oben] {
        const QList<int> list = shownSectionsNow();
        const int target = (oben && !list.isEmpty()) ? list.first() : railEintragFuer(m_index);
        if (RailEntry *e = m_railNodes[target]; isAttachedAndFocusable(e))
            e->setFocus(Qt::OtherFocusReason);
    });
}

void HomeShell::onFocusChanged(QWidget *old, QWidget *now)
{
    if (!m_railVisible || !m_tvMode || !now)
        return;
    const bool wasInRail = old && m_railScope->isAncestorOf(old);
    const bool nowInRail = m_railScope->isAncestorOf(now);
    if (wasInRail && !nowInRail && isAncestorOf(now)) {
        m_railVisible = false;
        rebuild();
    }
}

// ---------------------------------------------------------------------------
// Keys

bool HomeShell::railKey(QKeyEvent *e)
{
    const auto focused = focusedRailIndex();
    if (!focused)
        return false;
    const int key = e->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        if (e->isAutoRepeat()) {
            const qint64 now = Clock::instance().nowMs();
            if (now - m_lastRailRepeatAt < 100)
                return true;
            m_lastRailRepeatAt = now;
        }
        if (const auto next = railStep(shownSectionsNow(), *focused, key == Qt::Key_Up ? -1 : +1)) {
            if (RailEntry *entry = m_railNodes[*next])
                entry->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    if (key == Qt::Key_Right || key == Qt::Key_Left || isActivateKey(key)) {
        if (e->isAutoRepeat())
            return true;
        if (key == Qt::Key_Left) {
            beendenFragen();
        } else if (*focused == m_index) {
            enterContentSoon(m_index);
        } else {
            selectFromRail(*focused);
        }
        return true;
    }
    return false;
}

bool HomeShell::contentKey(QKeyEvent *e)
{
    if (!m_tvMode || e->key() != Qt::Key_Left)
        return false;
    if (railShownNow())
        return false;
    QWidget *focus = QApplication::focusWidget();
    if (insideTextEditor(focus))
        return false;
    if (DirectionalFocus::moveFocus(FocusDirection::Left))
        return true;
    if (!TvFocusRegistry::enterCategory(section::key(m_index)))
        showAndFocusRail();
    return true;
}

void HomeShell::keyPressEvent(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) && !e->isAutoRepeat()) {
        handleBack();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------------------
// Back and exit

void HomeShell::handleBack()
{
    BackSituation s;
    s.index = m_index;
    s.tileLook = shellctx::tileLook();
    s.startLeft = m_startLeft;
    s.tvMode = m_tvMode;
    QWidget *f = QApplication::focusWidget();
    s.focusInRail = f && m_railScope->isVisible() && m_railScope->isAncestorOf(f);
    switch (backActionFor(s)) {
    case BackAction::LeaveStart:
        leaveStart();
        break;
    case BackAction::ToTileStart:
        select(section::Start);
        break;
    case BackAction::ToMorePage:
        select(section::Weitere);
        enterContentSoon(section::Weitere);
        m_exitGate.forget();
        break;
    case BackAction::ShowRail:
        showAndFocusRail();
        m_exitGate.forget();
        break;
    case BackAction::AskExit:
        beendenFragen();
        break;
    }
}

void HomeShell::beendenFragen()
{
    if (!m_exitGate.request(Clock::instance().nowMs())) {
        SnackBar::clear(this);
        SnackBar::show(this, tx()->liveExitHint(), 2000);
        return;
    }
    shellctx::stopAllPlayers();
    if (quitHandler()) {
        quitHandler()();
        return;
    }
    if (QWidget *w = window())
        w->close();
    QCoreApplication::quit();
}

// ---------------------------------------------------------------------------
// Lifecycle, settings, updates, support

void HomeShell::didChangeAppLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed:
        ActiveSection::set(m_index);
        UpdateService::instance().check();
        break;
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
        shellctx::flushViewingData();
        ActiveSection::set(ActiveSection::Background);
        break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
        break;
    }
}

void HomeShell::onSettingsChanged() { rebuild(); }

void HomeShell::onUpdateAvailable()
{
    const auto info = UpdateService::instance().available();
    if (!info)
        return;
    if (!m_updateGate.shouldPrompt(info->versionCode, Clock::instance().nowMs()))
        return;
    promptUpdateInstall(this, *info);
}

void HomeShell::onUpdatePending()
{
    const auto pending = UpdateService::instance().pending();
    if (!pending)
        return;
    if (!m_pendingGate.firstTime(pending->info.versionCode))
        return;
    const QString version = pending->info.version;
    afterNextFrame(this, [this, version] { SnackBar::show(this, tx()->shUpdateWaitingTurn(version), 8000); });
}

namespace {
QCoro::Task<void> supportCheck(QPointer<HomeShell> shell, bool *open, int *lastId)
{
    std::optional<QList<ChatMessage>> messages;
    try {
        messages = co_await SupportService::instance().fetch();
    } catch (...) {
        co_return;
    }
    if (!shell || !messages)
        co_return;
    std::optional<ChatMessage> last;
    for (const ChatMessage &m : *messages)
        if (m.fromSupporter)
            last = m;
    if (!last || last->id <= *lastId || *open)
        co_return;
    *lastId = last->id;
    *open = true;
    auto *dialog = new AppDialog(shell);
    dialog->setObjectName(QStringLiteral("supportDialog"));
    {
        auto *title = new QWidget(dialog);
        auto *row = new QHBoxLayout(title);
        row->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel(title);
        icon->setPixmap(appPixmap(AppIcon::ChatUnread, dialog->palette().color(QPalette::Highlight), 24,
                                  dialog->devicePixelRatioF()));
        row->addWidget(icon);
        auto *text = new QLabel(title);
        text->setTextFormat(Qt::PlainText);
        text->setText(tx()->setSupportUnread());
        QFont f = text->font();
        f.setPointSizeF(f.pointSizeF() * 1.4);
        text->setFont(f);
        row->addWidget(text, 1);
        dialog->setTitleWidget(title);
    }
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QLabel;
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setText(last->body);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(body);
    scroll->setMaximumHeight(320);
    dialog->addContent(scroll);
    dialog->addAction(tx()->setSupport(), 1);
    dialog->addAction(tx()->actionOk(), 0, true, true);
    const auto answer = co_await dialog->run();
    if (shell)
        *open = false;
    co_await SupportService::instance().markSeen();
    if (shell && answer && *answer == 1)
        co_await openSupportChat(shell);
}
} // namespace

void HomeShell::onSupportUnread()
{
    if (m_supportDialogOpen || SupportService::instance().unread() <= 0)
        return;
    supportCheck(QPointer<HomeShell>(this), &m_supportDialogOpen, &m_lastSupportId);
}

void HomeShell::updateRemoteBanner() { m_remoteBanner->setVisible(RemoteService::instance().active()); }

void HomeShell::updateExpiryBanner()
{
    const auto days = AccountStatus::instance().daysLeft();
    const ExpiryBanner kind = expiryBannerFor(days, m_bannerDismissed);
    if (kind == ExpiryBanner::None) {
        m_expiryBanner->hide();
        return;
    }
    const auto t = tx();
    QString text;
    QString colour = QStringLiteral("#E65100");
    switch (kind) {
    case ExpiryBanner::Expired:
        text = t->liveAccessExpired();
        colour = QStringLiteral("#B71C1C");
        break;
    case ExpiryBanner::Today:
        text = t->liveAccessExpiresToday();
        break;
    default:
        text = t->liveAccessExpiresInDays(*days);
        break;
    }
    m_expiryLabel->setText(text);
    m_expiryBanner->setProperty("bannerColour", colour);
    m_expiryBanner->setStyleSheet(QStringLiteral("#expiryBanner{background:%1;} #expiryBanner QLabel{color:white;}")
                                      .arg(colour));
    m_expiryBanner->show();
}

QString HomeShell::expiryText() const { return m_expiryBanner->isHidden() ? QString() : m_expiryLabel->text(); }

} // namespace vyl
