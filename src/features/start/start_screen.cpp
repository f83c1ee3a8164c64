/*
 * Builds the start page: a stage that shows one board at a time, and an empty view for a source
 * without boards. The page loader fetches the boards, apply() chooses the view and hands them to
 * the showcase state, and that state's signals lead to rebuild(), which fills the widgets from the
 * current board. Keys, clicks and swipes run the other way, from the stage, the buttons and the
 * event filter into the showcase state. Opening a board pauses the automatic advance, which is
 * armed again when the detail page has closed. The stage holds a plain pointer to the page, so the
 * page detaches it before it is destroyed.
 */
#include "features/start/start_screen.h"

#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/shell/active_section.h"
#include "core/start/start_showcase.h"
#include "features/shared/app_icons.h"
#include "features/shared/badges.h"
#include "features/shared/directional_focus.h"
#include "features/shared/glass_panel.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/start/showcase_parts.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace vyl {

namespace {

const L &texts()
{
    return *LocaleController::instance().screenTexts();
}

QFont fontOf(const QWidget *w, int px, int weight, qreal spacing = 0)
{
    // Starting from the widget's own font keeps the family; a spacing of 0 leaves the letter
    // spacing as it was.
    QFont f = w->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    if (spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// The headline: "NEW NOW ON" and the line's name in capitals, cut with an
// ellipsis when the room is short.
class HeaderLine : public QWidget {
public:
    explicit HeaderLine(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("start-headline"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(30);
    }
    void setTexts(const QString &prefix, const QString &name)
    {
        m_prefix = prefix;
        m_name = name;
        // The accessible name holds the full text even where the painted one is cut.
        setAccessibleName(prefix + name);
        update();
    }
    QString text() const { return m_prefix + m_name; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont a = fontOf(this, 18, 700, 2);
        const QFont b = fontOf(this, 18, 900, 2);
        const QFontMetricsF ma(a), mb(b);
        const qreal w = width();
        QString prefix = m_prefix;
        QString name = m_name;
        qreal wa = ma.horizontalAdvance(prefix);
        // The prefix goes first. If it takes 200 px and 180 are there, it is cut and the name is
        // dropped; with 300 px the name gets the remaining 100.
        if (wa >= w) {
            prefix = ma.elidedText(prefix, Qt::ElideRight, w);
            wa = ma.horizontalAdvance(prefix);
            name.clear();
        } else {
            name = mb.elidedText(name, Qt::ElideRight, w - wa);
        }
        // Measured after the cut, because right to left the start of the name is counted back from
        // its painted width.
        const qreal wn = mb.horizontalAdvance(name);
        // Right to left the words begin at the right edge and the name
        // follows on their left, in its own direction.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        p.setLayoutDirection(layoutDirection());
        // Centres the text by its baseline: at a height of 30 with ascent 18 and descent 5 it lies
        // at 21.5, which leaves 3.5 px above and below.
        const qreal base = (height() + ma.ascent() - ma.descent()) / 2;
        p.setFont(a);
        p.setPen(QColor(255, 255, 255, 179));
        p.drawText(QPointF(rtl ? w - wa : 0, base), prefix);
        p.setFont(b);
        p.setPen(StartColours::current().secondary);
        p.drawText(QPointF(rtl ? w - wa - wn : wa, base), l10n::isolated(texts(), name));
    }

private:
    QString m_prefix, m_name;
};

} // namespace

// The board view: the focus node of the page ("start-show") with its
// backdrop, keys, mouse and swipe.
class ShowcaseStage : public QWidget {
public:
    ShowcaseStage(StartScreen *page, QWidget *parent) : QWidget(parent), m_page(page)
    {
        setObjectName(QStringLiteral("start-show"));
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, moves would arrive only while a button is held, and a mere move of the
        // mouse would not count as interaction.
        setMouseTracking(true);
        setAttribute(Qt::WA_StyledBackground, false);
    }

    QWidget *backdrop = nullptr;
    QList<QWidget *> arrows;
    // The page is going away: no more calls into it.
    void detachPage() { m_page = nullptr; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // An ignored key goes on to the parent widgets, so what onKey() has no use for can still
        // be handled there.
        if (m_page && m_page->onKey(event))
            event->accept();
        else
            event->ignore();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_page)
            m_page->interact();
        QWidget::mouseMoveEvent(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressAt = event->position();
        m_pressTime.start();
        // The accepted press brings the release here too, and the swipe is measured between the
        // two.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The timer is valid only between a press and its release, so a release without a press on
        // the stage is passed over.
        if (!m_pressTime.isValid() || !m_page)
            return;
        const QPointF d = event->position() - m_pressAt;
        // At least one millisecond is counted, so the speed never divides by zero: 60 px in 200 ms
        // are 300 px per second.
        const qreal secs = std::max<qint64>(1, m_pressTime.elapsed()) / 1000.0;
        m_pressTime.invalidate();
        const qreal speed = d.x() / secs;
        // A swipe needs more than 16 px sideways and more way across than up or down; everything
        // else counts as a tap.
        const bool drag = std::abs(d.x()) > 16 && std::abs(d.x()) > std::abs(d.y());
        if (!drag) {
            m_page->interact(); // a tap
            return;
        }
        // A slow drag changes nothing: 50 px in 500 ms are only 100 px per second. With a single
        // board there is nowhere to go.
        if (m_page->m_show->count() < 2 || std::abs(speed) < 120)
            return;
        m_page->interact();
        // The content follows the hand: a pull to the right brings the previous board.
        if (speed > 0)
            m_page->m_show->prev();
        else
            m_page->m_show->next();
    }
    // Only the focus look changes with the focus: rebuilding the board here
    // would make widgets while the window that loses the focus is closing.
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        if (m_page)
            m_page->showBoardFocus();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        if (m_page)
            m_page->showBoardFocus();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The backdrop is not in the layout, so it is fitted to the stage by hand.
        if (backdrop)
            backdrop->setGeometry(rect());
        // The list stays empty in TV mode, where no arrows are built. Otherwise it holds previous
        // first and next second, and the choice by direction below relies on that order.
        if (arrows.size() == 2) {
            // Previous stands where the reading starts, next where it goes.
            const int y = height() / 2 - 24;
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            arrows[rtl ? 1 : 0]->setGeometry(8, y, 48, 48);
            arrows[rtl ? 0 : 1]->setGeometry(width() - 56, y, 48, 48);
        }
    }

private:
    StartScreen *m_page;
    QPointF m_pressAt;
    QElapsedTimer m_pressTime;
};

namespace {

// The card: the poster and the info panel, laid out by cardFit.
class CardSurface : public QWidget {
public:
    std::function<void()> onResize;
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // No handler is set while the card is being built, so an early resize does nothing.
        if (onResize)
            onResize();
    }
    // Right to left the poster stands on the right.
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LayoutDirectionChange && onResize)
            onResize();
    }
};

QToolButton *pfeil(QStringView icon, TextOf tip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIcon(appIcon(icon, Qt::white, 32));
    b->setIconSize(QSize(32, 32));
    bindToolTip(b, std::move(tip));
    b->setCursor(Qt::PointingHandCursor);
    // The radius of 24 px is half of the 48 px the stage gives each arrow, which makes them
    // circles.
    b->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(0, 0, 0, 0.38); border: none; border-radius: 24px; }"
                       "QToolButton:hover { background: rgba(0, 0, 0, 0.55); }"
                       "QToolButton:focus { background: rgba(0, 0, 0, 0.55); border: 3px solid white; }"));
    return b;
}

QWidget *faktum(QStringView icon, const QString &text, const QColor &iconColor, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *i = new QLabel(w);
    i->setPixmap(appPixmap(icon, iconColor, 19, w->devicePixelRatioF()));
    row->addWidget(i);
    QLabel *t = plainLabel(text, w);
    t->setFont(fontOf(t, 16, 600));
    t->setStyleSheet(QStringLiteral("color: white;"));
    t->setMaximumWidth(320);
    // The text is cut to the same 320 px the label may take. This has to come after setFont(),
    // since the cut is measured with the label's font.
    t->setText(t->fontMetrics().elidedText(text, Qt::ElideRight, 320));
    row->addWidget(t);
    return w;
}

} // namespace

StartScreen::StartScreen(std::function<void()> onInteract, std::function<void()> onLeave, Collected onCollected,
                         QWidget *parent)
    : SectionPage(QStringLiteral("start"), QString(), TitleBar::Label, parent),
      m_onInteract(std::move(onInteract)), m_onLeave(std::move(onLeave)), m_onCollected(std::move(onCollected)),
      m_client(AppSettings::instance().xtreamConfig(), this)
{
    // The page fills the screen: no title bar.
    if (topBar())
        topBar()->hide();
    bindPageTitle(&L::navStart);

    const AppSettings &settings = AppSettings::instance();
    // Has to be set before buildStage(), because the headline takes a copy of the name.
    m_lineName = lineName(settings.playlists, settings.activePlaylistId, settings.xtreamHost);

    // The order of the steps counts: handlers and rebuild() call into the showcase state, so it
    // comes first, and buildAnimations() puts an effect on the card that buildStage() makes.
    buildShowcase();
    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("start-body"));
    m_emptyView = buildEmptyView();
    m_body->addWidget(m_emptyView);
    buildStage();
    m_body->addWidget(m_stage);
    buildAnimations();

    setFirstCategory(m_stage);

    m_loader = setLoadedContent(m_body);
    // The load captures a copy of the client and not the page, so it does not reach into the page
    // while it runs.
    const XtreamClient client = m_client;
    m_loader->setLoad<QList<Tafel>>([client](QObject *) { return collectBoards(client); },
                                    [this](QList<Tafel> boards) { apply(std::move(boards)); });
    // Whether the start section is offered hangs on the answer: a provider
    // that did not answer is asked again while the page is out of sight.
    m_loader->setRetriesOutOfSight(true);
    // Only a failure is reported from here; a successful load is reported by apply(), which can
    // tell boards from an empty list.
    connect(m_loader, &PageLoader::finished, this, [this](bool ok) {
        if (!ok && m_onCollected)
            m_onCollected(StartOffer::Collection::Failed);
    });
    load();
    // The board's plot may be the table's "no description".
    onLanguage(this, [this](const L &) { rebuild(false); });
}

// The boards' state and its signals to the page.
void StartScreen::buildShowcase()
{
    m_show = new StartShowcase(this);
    // The showcase state knows no widgets; through this probe it learns how many pixels of the
    // plot lie out of sight.
    m_show->setOverflowProbe([this] { return laufweite(); });
    const XtreamClient client = m_client;
    m_show->setDetailFetch([client](VodItemPtr item) { return client.getVodDetails(std::move(item)); });
    // The plot goes back to the top before the new text is set, so a new board is read from its
    // beginning.
    connect(m_show, &StartShowcase::currentChanged, this, [this] {
        plotToTop();
        rebuild(true);
    });
    // Late details fill in the board that is already shown, so the card does not fade and the plot
    // is not sent back to the top.
    connect(m_show, &StartShowcase::currentDetailsArrived, this, [this] { rebuild(false); });
    connect(m_show, &StartShowcase::plotScrollRequested, this, [this](qint64 ms) {
        if (!m_plotArea)
            return;
        QScrollBar *bar = m_plotArea->verticalScrollBar();
        // A scroll by hand uses the same animation, so it is stopped and all its values are set
        // anew, the curve included. Linear keeps an even reading pace down to the plot's end.
        m_plotAnim->stop();
        m_plotAnim->setStartValue(bar->value());
        m_plotAnim->setEndValue(bar->maximum());
        m_plotAnim->setDuration(int(ms));
        m_plotAnim->setEasingCurve(QEasingCurve::Linear);
        m_plotAnim->start();
    });
    connect(&ActiveSection::instance(), &ActiveSection::changed, m_show, &StartShowcase::onSectionChanged);
}

// Shown when the source has no new titles: a symbol, a line and Reload.
QWidget *StartScreen::buildEmptyView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("start-empty"));
    auto *col = new QVBoxLayout(view);
    // This stretch and the one at the end keep the symbol, the line and the button in the middle.
    col->addStretch(1);
    auto *icon = new QLabel;
    icon->setPixmap(appPixmap(u"movie_filter", StartColours::current().secondary, 64, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    QLabel *text = plainLabel(QString());
    bindText(text, &L::vsNoMoviesLoaded);
    text->setObjectName(QStringLiteral("start-empty-text"));
    text->setAlignment(Qt::AlignCenter);
    col->addWidget(text);
    auto *reload = new QPushButton;
    bindText(reload, &L::liveReload);
    reload->setObjectName(QStringLiteral("start-reload"));
    reload->setProperty("vylRole", QStringLiteral("filled"));
    // Runs the same load as the page's first one, so its answer arrives in apply() as well.
    connect(reload, &QPushButton::clicked, this, [this] { load(); });
    col->addWidget(reload, 0, Qt::AlignCenter);
    col->addStretch(1);
    return view;
}

// The board view: the headline row, the card and the footer over the
// backdrop, with the arrows on a desktop.
void StartScreen::buildStage()
{
    m_stage = new ShowcaseStage(this, nullptr);
    m_stage->setAutoFillBackground(false);
    // Created first, so it lies beneath the widgets that the stage receives afterwards.
    m_backdrop = new VielleichtUnscharf(m_stage);
    m_stage->backdrop = m_backdrop;
    auto *column = new QVBoxLayout(m_stage);
    column->setContentsMargins(40, 24, 40, 24);
    column->setSpacing(16);
    column->addWidget(buildHeadPanel());
    // The card is the only part that stretches; the head and the footer keep their own heights.
    column->addWidget(buildCard(), 1);
    column->addLayout(buildFooter());
    // In TV mode both arrow pointers stay null, and the code that uses them checks for that.
    if (!AppSettings::instance().tvMode)
        buildArrows();
}

// "NEW NOW ON" with the line's name and the dots of the boards.
QWidget *StartScreen::buildHeadPanel()
{
    auto *headRow = new QWidget;
    auto *head = new QHBoxLayout(headRow);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(12);
    auto *newIcon = new QLabel;
    newIcon->setPixmap(appPixmap(u"fiber_new", StartColours::current().secondary, 30, devicePixelRatioF()));
    head->addWidget(newIcon);
    auto *headline = new HeaderLine;
    // The name is put in capitals once, the prefix again for each language; the two spaces after
    // it keep them apart when painted.
    onLanguage(headline, [headline, name = m_lineName.toUpper()](const L &l) {
        headline->setTexts(l.startNewOn().toUpper() + QStringLiteral("  "), name);
    });
    head->addWidget(headline, 1);
    m_dots = new DotsBar;
    connect(m_dots, &DotsBar::chosen, this, [this](int j) {
        // The click on the current dot also counts as interaction, but it does not select the
        // board again.
        interact();
        if (j != m_show->index())
            m_show->select(j);
    });
    head->addWidget(m_dots);
    auto *headPanel = new GlassPanel(headRow, 10, 18, false);
    headPanel->setObjectName(QStringLiteral("start-headpanel"));
    return headPanel;
}

// The card: the poster and the info panel beside or below it.
QWidget *StartScreen::buildCard()
{
    // The card has no layout of its own: the poster and the panel are its plain children and
    // layoutCard() places them.
    auto *card = new CardSurface;
    card->setObjectName(QStringLiteral("start-card"));
    card->setMouseTracking(true);
    m_card = card;
    m_poster = new BoardPoster(card);
    connect(m_poster, &BoardPoster::clicked, this, [this] { openCurrent(); });
    m_info = new GlassPanel(buildInfo(), 18, 22, true, card);
    m_info->setObjectName(QStringLiteral("start-info"));
    // Set last, because layoutCard() also uses the info panel and the plot area, which have to
    // exist by then.
    card->onResize = [this] { layoutCard(); };
    return card;
}

// The info panel's column: title, accent line, plot and facts.
QWidget *StartScreen::buildInfo()
{
    auto *info = new QWidget;
    auto *infoCol = new QVBoxLayout(info);
    infoCol->setContentsMargins(6, 4, 6, 4);
    infoCol->setSpacing(12);
    m_title = new LinesText(2);
    m_title->setObjectName(QStringLiteral("start-title"));
    m_title->setFont(fontOf(m_title, 34, 900));
    m_title->setLineHeight(1.05);
    infoCol->addWidget(m_title);
    const QColor accent = StartColours::current().secondary;
    infoCol->addWidget(new PaintArea(QSize(84, 3), [accent](QPainter &p, const QRect &r) {
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, accent);
        g.setColorAt(1, Qt::transparent);
        p.fillRect(r, g);
    }));
    // The plot takes all height that the title, the accent line and the facts leave over, and
    // scrolls when that is too little.
    infoCol->addWidget(buildPlot(), 1);
    m_facts = new QWidget;
    m_facts->setObjectName(QStringLiteral("start-facts"));
    auto *factsRow = new QHBoxLayout(m_facts);
    factsRow->setContentsMargins(0, 0, 0, 0);
    factsRow->setSpacing(18);
    infoCol->addWidget(m_facts);
    return info;
}

// The plot in a scroll area that scrolls by itself (no bars, no focus).
QWidget *StartScreen::buildPlot()
{
    m_plotArea = new QScrollArea;
    m_plotArea->setObjectName(QStringLiteral("start-plot"));
    m_plotArea->setFrameShape(QFrame::NoFrame);
    // The label takes the viewport's width, wraps there and grows in height, so the vertical bar's
    // maximum is the part of the plot that does not fit.
    m_plotArea->setWidgetResizable(true);
    m_plotArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The hidden bar still keeps its value and maximum, which laufweite() and plotPosition() read
    // and the animation sets.
    m_plotArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The focus stays with the stage, so the keys go through onKey() and not to the scroll area.
    m_plotArea->setFocusPolicy(Qt::NoFocus);
    m_plotArea->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_plot = plainLabel(QString());
    m_plot->setWordWrap(true);
    m_plot->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_plot->setFont(fontOf(m_plot, 17, 400));
    m_plot->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.70); background: transparent;"));
    m_plotArea->setWidget(m_plot);
    // Wheel events reach the viewport and not the scroll area itself, so the filter sits there.
    m_plotArea->viewport()->installEventFilter(this);
    return m_plotArea;
}

// Play, the hint until the first interaction, and the product line.
QHBoxLayout *StartScreen::buildFooter()
{
    auto *footer = new QHBoxLayout;
    footer->setSpacing(18);
    m_play = new QPushButton(appIcon(u"play_arrow", Qt::white, 22), QString());
    bindText(m_play, &L::actionPlay);
    m_play->setObjectName(QStringLiteral("start-play"));
    m_play->setProperty("vylRole", QStringLiteral("filled"));
    m_play->setFocusPolicy(Qt::StrongFocus);
    // The filter sees a key before the button does, so Left and Right follow onButtonKey() and not
    // the button's own handling.
    m_play->installEventFilter(this);
    m_play->setFont(fontOf(m_play, 15, 700));
    m_play->setMinimumHeight(42);
    connect(m_play, &QPushButton::clicked, this, [this] { openCurrent(); });
    footer->addWidget(m_play);
    m_hint = buildHint();
    footer->addWidget(m_hint);
    footer->addStretch(1);
    QLabel *product = plainLabel(QStringLiteral("Vyl · ") + Branding::defaultTagline());
    product->setObjectName(QStringLiteral("start-product"));
    product->setFont(fontOf(product, 11, 400));
    product->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.24);"));
    footer->addWidget(product);
    return footer;
}

// How to use the page, for a remote or a mouse.
QWidget *StartScreen::buildHint()
{
    auto *hint = new QWidget;
    hint->setObjectName(QStringLiteral("start-hint"));
    auto *hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    auto *touch = new QLabel;
    touch->setPixmap(appPixmap(u"touch_app", QColor(255, 255, 255, 138), 18, devicePixelRatioF()));
    hintRow->addWidget(touch);
    QLabel *hintText = plainLabel(QString());
    bindText(hintText, AppSettings::instance().tvMode ? &L::vsHintTv : &L::vsHintDesktop);
    hintText->setObjectName(QStringLiteral("start-hint-text"));
    hintText->setFont(fontOf(hintText, 13, 400));
    hintText->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.54);"));
    hintRow->addWidget(hintText);
    return hint;
}

// The previous and next arrows over the board's sides.
void StartScreen::buildArrows()
{
    // The arrows are children of the stage outside its layout; its resizeEvent() gives them their
    // place over the sides.
    m_prevButton = pfeil(u"chevron_left", &L::startPrevious, m_stage);
    m_prevButton->setObjectName(QStringLiteral("start-prev"));
    m_nextButton = pfeil(u"chevron_right", &L::startNext, m_stage);
    m_nextButton->setObjectName(QStringLiteral("start-next"));
    connect(m_prevButton, &QToolButton::clicked, this, [this] {
        interact();
        m_show->prev();
    });
    connect(m_nextButton, &QToolButton::clicked, this, [this] {
        interact();
        m_show->next();
    });
    // Previous has to come first: the stage places the two by their position in this list.
    m_stage->arrows = {m_prevButton, m_nextButton};
    m_prevButton->installEventFilter(this);
    m_nextButton->installEventFilter(this);
}

// The plot's scrolling and the card's fade-in on a new board.
void StartScreen::buildAnimations()
{
    m_plotAnim = new QVariantAnimation(this);
    connect(m_plotAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (m_plotArea)
            m_plotArea->verticalScrollBar()->setValue(v.toInt());
    });
    m_cardFade = new QVariantAnimation(this);
    m_cardFade->setDuration(500);
    m_cardFade->setStartValue(0.0);
    m_cardFade->setEndValue(1.0);
    auto *cardEffect = new QGraphicsOpacityEffect(m_card);
    // An opacity effect starts out at 0.7, so it is set to full for the time before the first
    // fade.
    cardEffect->setOpacity(1);
    m_card->setGraphicsEffect(cardEffect);
    // The effect is the receiver, so the connection ends with it when the card is destroyed.
    connect(m_cardFade, &QVariantAnimation::valueChanged, cardEffect,
            [cardEffect](const QVariant &v) { cardEffect->setOpacity(v.toReal()); });
}

StartScreen::~StartScreen()
{
    // The stage is a child and is destroyed after this body has run. Events it still gets on the
    // way, such as a loss of focus, must not call into a page that is half gone.
    m_stage->detachPage();
    m_show->stop();
}

QWidget *StartScreen::focusNode() const
{
    return m_stage;
}

bool StartScreen::loading() const
{
    return m_loader->running();
}

bool StartScreen::empty() const
{
    // The empty view was added first and is therefore in front until boards arrive, so during a
    // load it does not mean that there are none.
    return !m_loader->running() && m_body->currentWidget() == m_emptyView;
}

bool StartScreen::enterContent()
{
    // When the stage cannot take the focus, it stays where it is and the caller learns that from
    // the result.
    if (!DirectionalFocus::canTakeFocus(m_stage))
        return false;
    m_stage->setFocus(Qt::OtherFocusReason);
    return true;
}

void StartScreen::load()
{
    m_loader->start();
}

void StartScreen::apply(QList<Tafel> boards)
{
    // Read before the list is moved into setBoards(), since it is still needed for the report and
    // the return below.
    const bool none = boards.isEmpty();
    m_body->setCurrentWidget(none ? m_emptyView : static_cast<QWidget *>(m_stage));
    m_show->setBoards(std::move(boards));
    if (m_onCollected)
        m_onCollected(none ? StartOffer::Collection::NothingNew : StartOffer::Collection::Boards);
    if (none) {
        // With no boards the stage is not in front, so the page gives up its place and does not
        // ask for the focus.
        if (m_onLeave)
            m_onLeave();
        return;
    }
    // A page built while another section is shown waits to be seen.
    if (ActiveSection::value() != 0)
        m_show->stop();
    afterNextFrame(this, [this] {
        // The focus is taken only when nobody loses it: nothing has it, it is already on this
        // page, or its widget is hidden. A user who went elsewhere during the load stays there.
        QWidget *f = QApplication::focusWidget();
        if (isVisible() && (!f || f == this || isAncestorOf(f) || !f->isVisible()))
            enterContent();
    });
}

qreal StartScreen::laufweite() const
{
    // A plot hidden by the compact card counts as fitting, so there is nothing to scroll and Down
    // goes straight to the play button.
    if (!m_plotArea || !m_plotArea->isVisible())
        return 0;
    return m_plotArea->verticalScrollBar()->maximum();
}

int StartScreen::plotPosition() const
{
    return m_plotArea ? m_plotArea->verticalScrollBar()->value() : 0;
}

void StartScreen::plotToTop()
{
    if (!m_plotArea)
        return;
    // A running scroll would move the bar down again at its next step, so it is stopped before the
    // jump.
    m_plotAnim->stop();
    m_plotArea->verticalScrollBar()->setValue(0);
}

void StartScreen::rebuild(bool newBoard)
{
    // Language changes also lead here, at times before boards have arrived; there is no current
    // board to read then.
    if (m_show->count() == 0)
        return;
    const Tafel t = m_show->current();
    const QString key = t.schluessel();
    // The key tells a change of board from a refresh of the same one and decides below whether the
    // card fades in.
    const bool changed = key != m_cardKey;
    m_cardKey = key;
    m_dots->setPosition(m_show->count(), m_show->index());
    m_dots->updateGeometry();
    // With a single board there is nowhere to go, so the arrows are hidden and also drop out of
    // the key order in onButtonKey().
    const bool arrows = !AppSettings::instance().tvMode && m_show->count() >= 2;
    for (QToolButton *b : {m_prevButton, m_nextButton}) {
        if (b) {
            b->setVisible(arrows);
            b->raise();
        }
    }
    m_backdrop->setImage(QStringLiteral("bg-") + key, t.imageUrl());
    m_poster->setImage(key, t.imageUrl());
    showBoardFocus();
    m_title->setText(t.titel());
    const QString plot = t.plotText();
    m_plot->setText(plot.isEmpty() ? texts().vsNoDescription() : plot);
    fillFacts(t);
    // Once the user has interacted, later boards must not bring the hint back.
    m_hint->setVisible(!m_interacted);
    // The geometry is set by hand, so it is worked out again after the texts and facts have
    // changed.
    layoutCard();
    // Both conditions are needed: late details or a new language leave the key as it is, and a
    // change made out of sight needs no fade.
    if (changed && newBoard && m_stage->isVisible())
        m_cardFade->start();
}

void StartScreen::showBoardFocus()
{
    if (!m_stage || !m_poster || !m_play)
        return;
    // The board holds the focus: its poster shows it. The play button shows
    // a frame only for its own focus, so one mark stands on the screen.
    m_poster->setFeatured(m_stage->hasFocus());
    const StartColours f = StartColours::current();
    m_play->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid transparent;"
                                         " border-radius: 21px; padding: 6px 22px; }"
                                         "QPushButton:focus { border: 3px solid white; }")
                              .arg(f.primary.name(), f.onPrimary.name()));
}

void StartScreen::fillFacts(const Tafel &t)
{
    // The cast relies on buildInfo(), which gives m_facts a QHBoxLayout.
    auto *row = static_cast<QHBoxLayout *>(m_facts->layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater() waits for the event loop, so the old facts are hidden at once and do
            // not stand among the new ones until then.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the item but not its widget, so both are disposed of separately; the
        // stretch at the end is an item without a widget.
        delete item;
    }
    const QColor icon = StartColours::current().secondary;
    // Runtime and genre are read from a movie only; year, rating and age badge are asked of the
    // board itself.
    if (t.film) {
        if (const QString run = runtimeText(t.film->durationSecs); !run.isEmpty())
            row->addWidget(faktum(u"schedule", run, icon, m_facts));
        if (const QString genre = t.film->genre.trimmed(); !genre.isEmpty())
            row->addWidget(faktum(u"movie", genre, icon, m_facts));
    }
    if (const auto year = t.releaseYear())
        row->addWidget(faktum(u"event", QString::number(*year), icon, m_facts));
    // A rating of 0 is treated like a missing one.
    if (const auto rating = t.ratingValue(); rating && *rating > 0) {
        QLabel *r = plainLabel(QStringLiteral("★ ") + ratingWithComma(*rating), m_facts);
        r->setObjectName(QStringLiteral("start-rating"));
        r->setFont(fontOf(r, 17, 800));
        r->setStyleSheet(QStringLiteral("color: #FFD54A;"));
        row->addWidget(r);
    }
    if (const auto fsk = t.fsk())
        row->addWidget(new FskBadge(fsk, 30, m_facts));
    // The stretch keeps the facts together at the start of the row.
    row->addStretch(1);
}

void StartScreen::layoutCard()
{
    if (!m_card || !m_poster)
        return;
    const QSizeF avail = m_card->size();
    const CardFit k = cardFit(avail);
    // Right to left the poster and the panel change sides, as the text does.
    const LayoutMirror mirror(QRectF(QPointF(0, 0), avail), m_card->layoutDirection());
    // The poster widget keeps room for its glow and shadow.
    const QMargins glow(10, 8, 10, 14);
    // The margins are those that BoardPoster::paintEvent() leaves free, so the two have to change
    // together. The rectangles below describe the picture, and the widget is larger by the
    // margins.
    if (k.wide) {
        const qreal h = std::min(k.poster.height(), avail.height());
        const qreal w = h * 2 / 3;
        // On a card of 900 x 480 with a poster height of 420 the picture is 280 wide and starts at
        // y = 30. QRect::right() is then 279, so the panel begins at 279 + 28 + 10 = 317 and is
        // 583 wide.
        const QRect poster(0, int((avail.height() - h) / 2), int(w), int(h));
        m_poster->setGeometry(mirror(poster.marginsAdded(glow)));
        const int x = poster.right() + 28 + glow.right();
        m_info->setGeometry(mirror(QRect(x, 0, std::max(0, int(avail.width()) - x), int(avail.height()))));
        m_plotArea->setVisible(!k.compact);
    } else {
        // The narrow card stacks both: a poster of 200 x 300 on a card 400 wide stands at x = 100,
        // y = 8. Its bottom() is 307, so the panel starts at 307 + 14 + 12 = 333.
        const QRect poster(int((avail.width() - k.poster.width()) / 2), glow.top(), int(k.poster.width()),
                           int(k.poster.height()));
        m_poster->setGeometry(poster.marginsAdded(glow));
        const int y = poster.bottom() + glow.bottom() + 12;
        // The height stops at 0 when the poster leaves no room. Nothing is mirrored here, as the
        // poster is centred and the panel takes the full width.
        m_info->setGeometry(0, y, int(avail.width()), std::max(0, int(avail.height()) - y));
        m_plotArea->setVisible(true);
    }
}

void StartScreen::interact()
{
    // Everything below happens once in the life of the page, the call of m_onInteract included, so
    // callers may call this as often as they like.
    if (m_interacted)
        return;
    m_interacted = true;
    auto *fade = new QGraphicsOpacityEffect(m_hint);
    m_hint->setGraphicsEffect(fade);
    auto *anim = new QPropertyAnimation(fade, "opacity", m_hint);
    anim->setDuration(400);
    anim->setStartValue(1.0);
    anim->setEndValue(0.0);
    // Hidden at the end, because a transparent hint would still take up its place in the footer.
    connect(anim, &QPropertyAnimation::finished, m_hint, &QWidget::hide);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    if (m_onInteract)
        m_onInteract();
}

void StartScreen::openCurrent()
{
    if (m_show->count() == 0)
        return;
    // Paused before the page opens, so the board does not change beneath it; openDetail() arms the
    // advance again.
    m_show->pauseAdvance();
    openDetail(m_show->current());
}

QCoro::Task<void> StartScreen::openDetail(Tafel board)
{
    // The page may be destroyed while the detail page is open. The board is a copy in the
    // coroutine's frame and does not depend on it.
    QPointer<StartScreen> self(this);
    if (board.serie)
        co_await routes::openAndWait(this, routes::series(board.serie));
    else
        co_await routes::openAndWait(this, routes::movie(board.film));
    if (self)
        self->m_show->arm();
}

void StartScreen::scrollPlotBy(int delta)
{
    QScrollBar *bar = m_plotArea->verticalScrollBar();
    // The target stays within the plot: from 60 with a maximum of 120, a step of 90 ends at 120.
    const int target = std::clamp(bar->value() + delta, 0, bar->maximum());
    m_plotAnim->stop();
    // Starting from the present value lets a press during a running scroll go on from there
    // without a jump.
    m_plotAnim->setStartValue(bar->value());
    m_plotAnim->setEndValue(target);
    m_plotAnim->setDuration(220);
    m_plotAnim->setEasingCurve(QEasingCurve::OutCubic);
    m_plotAnim->start();
    // Tells the showcase state that the plot was moved by hand, as the wheel does in
    // eventFilter().
    m_show->plotTouched();
}

namespace {

// The page reads from the right in a right-to-left layout: there Left goes
// on (towards next) and Right goes back (towards the rail), as Right and
// Left do left to right.
int readingKey(const QWidget *page, int key)
{
    if (page->layoutDirection() != Qt::RightToLeft)
        return key;
    return key == Qt::Key_Left ? Qt::Key_Right : key == Qt::Key_Right ? Qt::Key_Left : key;
}

} // namespace

bool StartScreen::onKey(QKeyEvent *event)
{
    // The arrows of a focused button come up here (buttons pass them on).
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up ||
                       event->key() == Qt::Key_Down;
    // These keys follow the rules of the buttons. Under those of the stage, Up on a button would
    // scroll the plot and not lead back to the board.
    if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        arrow && button && (button == m_play || button == m_prevButton || button == m_nextButton))
        return onButtonKey(button, event);
    // A held key counts once, so it does not race through the boards.
    if (event->isAutoRepeat())
        return false;
    switch (readingKey(this, event->key())) {
    case Qt::Key_Select:
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
        openCurrent();
        return true;
    case Qt::Key_Right:
        m_show->next();
        return true;
    case Qt::Key_Down:
        // Past the plot's end the focus goes down to the play button.
        if (laufweite() <= 4 || plotPosition() >= laufweite()) {
            // An overflow of up to 4 px counts as none. With a maximum of 120, Down at 60 scrolls
            // to the end, and only the next press at 120 moves the focus.
            m_play->setFocus(Qt::TabFocusReason);
            return true;
        }
        scrollPlotBy(90);
        return true;
    case Qt::Key_Up:
        // Without anything to scroll, Up is passed on to the parents; otherwise it stays on the
        // page, even at the top of the plot.
        if (laufweite() <= 4)
            return false;
        scrollPlotBy(-90);
        return true;
    case Qt::Key_Left:
        // Left does not go back a board: it leaves the page through the callback.
        if (m_onLeave)
            m_onLeave();
        return true;
    default:
        // The first key without a meaning here only makes the hint go away and is used up by that;
        // later ones are passed on.
        if (m_interacted)
            return false;
        interact();
        return true;
    }
}

// Keys on the play and arrow buttons: OK presses the button, Up goes back
// to the board, Left and Right move between the buttons in the order they
// stand (previous, play, next; from the right in a right-to-left layout);
// back past the first leaves the page.
bool StartScreen::onButtonKey(QAbstractButton *button, QKeyEvent *event)
{
    // A held OK must not press the button again and again, while Left and Right may repeat to run
    // along the row.
    if (event->isAutoRepeat() && event->key() != Qt::Key_Left && event->key() != Qt::Key_Right)
        return false;
    QList<QAbstractButton *> row;
    // Only visible buttons take part. In TV mode or with a single board that leaves play alone, so
    // Left there leaves the page and Right shows the next board.
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(m_prevButton), static_cast<QAbstractButton *>(m_play),
                               static_cast<QAbstractButton *>(m_nextButton)})
        if (b && b->isVisible())
            row.append(b);
    const qsizetype at = row.indexOf(button);
    switch (readingKey(this, event->key())) {
    case Qt::Key_Select:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        button->click();
        return true;
    case Qt::Key_Up:
        m_stage->setFocus(Qt::BacktabFocusReason);
        return true;
    case Qt::Key_Left:
        // A button missing from the row has the index -1 and is treated like the first one.
        if (at > 0)
            row.at(at - 1)->setFocus(Qt::BacktabFocusReason);
        else if (m_onLeave)
            m_onLeave();
        return true;
    case Qt::Key_Right:
        // Beyond the last button Right turns to the next board, and the focus stays where it is.
        if (at >= 0 && at + 1 < row.size())
            row.at(at + 1)->setFocus(Qt::TabFocusReason);
        else
            m_show->next();
        return true;
    default:
        // Down and all other keys go on to the button itself.
        return false;
    }
}

bool StartScreen::eventFilter(QObject *watched, QEvent *event)
{
    // A result of true keeps the key from the button; with false the button handles it as usual.
    if (event->type() == QEvent::KeyPress)
        if (auto *button = qobject_cast<QAbstractButton *>(watched);
            button && (button == m_play || button == m_prevButton || button == m_nextButton))
            return onButtonKey(button, static_cast<QKeyEvent *>(event));
    // The wheel event is only noted and not stopped, so the scroll area still scrolls.
    if (m_plotArea && watched == m_plotArea->viewport() && event->type() == QEvent::Wheel)
        m_show->plotTouched(); // the scroll goes on
    return SectionPage::eventFilter(watched, event);
}

} // namespace vyl
