/*
 * Builds a start page whose first block fills the visible area with a clock header and five
 * focusable tiles, and adds a featured movie and poster rows below it once their content has
 * loaded. The constructor assembles the fixed part, starts the clock timer, watches the
 * application's focus and starts the loader; apply then stores the result in m_inhalt, and
 * buildRows turns it into widgets. Because m_inhalt is kept, showEvent can renew the row of
 * started movies without another load. Tiles run the two callbacks given at construction, while
 * movies and series open through routes. The focus watch scrolls the page to whatever part holds
 * the focus.
 */
#include "features/start/kachel_start_screen.h"

#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/start/start_showcase.h"
#include "core/start/gaussian_blur.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/glass_panel.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/start/schaufenster_reihe.h"
#include "features/start/showcase_parts.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

// Starts from the widget's own font, so the family and other settings stay as they are, and letter
// spacing is touched only when it is not zero.
QFont fontOf(const QWidget *w, int px, int weight, qreal spacing = 0)
{
    QFont f = w->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    if (spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// Keeps the alpha as a fraction, which QColor::name() would drop in its default format; opaque red
// becomes "rgba(255, 0, 0, 1)".
QString colorCss(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Chooses the look of a tile: the symbol is 96, 46 or 28 pixels and the title 30, 21 or 14 for
// Large, Normal and Small. Small also centres its content and has no subtitle.
enum class TileSize { Large, Normal, Small };

// The icon of a tile: plain in TV mode, else white under a diagonal
// gradient of the accent with a glow of the primary colour.
QPixmap kachelIcon(QStringView name, int size, bool tv, const StartColours &f, qreal dpr)
{
    if (tv)
        return appPixmap(name, f.secondary, size, dpr);
    QPixmap pm = appPixmap(name, Qt::white, size, dpr);
    QPainter p(&pm);
    // SourceIn keeps the alpha of the white icon and replaces its colour, so the gradient shows
    // only where the icon has pixels.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient g(0, 0, size, size);
    g.setColorAt(0, f.secondary);
    g.setColorAt(1, f.primary);
    p.fillRect(QRect(0, 0, size, size), g);
    return pm;
}

// One tile: a glass panel in a focus ring that runs its action on click,
// Select, Enter and Space, and follows its arrow map.
class TileButton : public QWidget {
public:
    TileButton(Tile k, std::function<QWidget *(Tile)> find, std::function<void()> action,
                QWidget *parent = nullptr)
        : QWidget(parent), m_kachel(k), m_find(std::move(find)), m_action(std::move(action))
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Select:
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Space:
            // The key is consumed even when there is no action, so it does not travel on to the
            // parent.
            if (m_action)
                m_action();
            event->accept();
            return;
        default:
            break;
        }
        // A key without a neighbour in the arrow map, or whose tile is not found, ends in ignore()
        // below, which passes it on to the parent widget.
        if (const auto to = tileNeighbour(m_kachel, event->key())) {
            if (QWidget *w = m_find(*to)) {
                w->setFocus(Qt::OtherFocusReason);
                event->accept();
                return;
            }
        }
        event->ignore();
    }
    // Accepting the press makes this widget receive the matching release; the QWidget default
    // would ignore the press and hand it to the parent.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The action runs on release inside the tile, so dragging off the tile before letting go
        // cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            m_action();
    }

private:
    Tile m_kachel;
    // Looks a tile up when a key is pressed, not at construction, because a neighbour may not have
    // been built yet when this tile is.
    std::function<QWidget *(Tile)> m_find;
    std::function<void()> m_action;
};

// The featured movie's backdrop: the image in cover fit, blurred unless TV
// mode or a performance level above 0, under a gradient of the background.
class HeroBackdrop : public QWidget {
public:
    explicit HeroBackdrop(QWidget *parent = nullptr) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Null until lade has finished; until then paintEvent shows just the background colour and the
    // gradient.
    QImage image;

    QCoro::Task<void> lade(QString url)
    {
        // Either wait below can outlast the widget, for example when buildRows replaces the hero,
        // so self is tested after each one before a member is used.
        QPointer<HeroBackdrop> self(this);
        QImage img = co_await loadImage(url, QSize(200, 800));
        if (!self)
            co_return;
        if (!img.isNull() && startBlurred()) {
            // Converts the blur from screen pixels to image pixels, since the image is stretched
            // when painted. An image 200 pixels wide on a widget of 1000 gets 28 * 200 / 1000 =
            // 5.6. The max avoids a division by zero while the widget has no width.
            const qreal sigma = 28.0 * img.width() / std::max(1, self->width());
            // The blur runs on a pool thread and the lambda holds its own copies of image and
            // sigma, so it needs nothing from the widget while the GUI goes on.
            img = co_await QtConcurrent::run([img, sigma] { return gaussianBlur(img, sigma); });
            if (!self)
                co_return;
        }
        self->image = img;
        self->update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const StartColours f = StartColours::current();
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 18, 18);
        // Set before any drawing, so that the fill, the image and the gradient all get the rounded
        // corners.
        p.setClipPath(path);
        p.fillRect(rect(), f.background);
        if (!image.isNull()) {
            const QRectF r = rect();
            // The larger ratio makes the image cover the area in both directions, and part is the
            // centred piece of it that is drawn. A 200 x 300 image on a 1000 x 260 area gives
            // scale 5 and a part of 200 x 52, starting at y = (300 - 52) / 2 = 124.
            const qreal scale = std::max(r.width() / image.width(), r.height() / image.height());
            const QSizeF part(r.width() / scale, r.height() / scale);
            p.drawImage(
                r, image,
                QRectF(QPointF((image.width() - part.width()) / 2, (image.height() - part.height()) / 2), part));
        }
        // The background colour covers the image almost fully on the left and about half on the
        // right, which dims it beneath the texts laid over it.
        QLinearGradient g(rect().topLeft(), rect().topRight());
        QColor a = f.background, b = f.background;
        a.setAlphaF(0.96);
        b.setAlphaF(0.55);
        g.setColorAt(0, a);
        g.setColorAt(1, b);
        p.fillRect(rect(), g);
    }
};

// The sharp poster beside the texts. It crops like HeroBackdrop but without blur or gradient, and
// it paints nothing while its image is null, so its place in the row stays empty until then.
class HeroPoster : public QWidget {
public:
    explicit HeroPoster(QWidget *parent = nullptr) : QWidget(parent) {}
    QImage image;

    QCoro::Task<void> lade(QString url)
    {
        // The widget may be deleted while the image loads, so only the guarded pointer is used
        // after the wait.
        QPointer<HeroPoster> self(this);
        const QImage img = co_await loadImage(url, QSize(320, 960));
        if (!self)
            co_return;
        self->image = img;
        self->update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (image.isNull())
            return;
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.setClipPath(path);
        const QRectF r = rect();
        const qreal scale = std::max(r.width() / image.width(), r.height() / image.height());
        const QSizeF part(r.width() / scale, r.height() / scale);
        p.drawImage(r, image,
                    QRectF(QPointF((image.width() - part.width()) / 2, (image.height() - part.height()) / 2), part));
    }
};

// Runs fn whenever the watched widget is resized.
class OnResize : public QObject {
public:
    // The watched widget becomes the parent, so the filter lives exactly as long as that widget
    // unless deleted earlier, and callers need not keep a pointer to it.
    OnResize(QWidget *watched, std::function<void()> fn) : QObject(watched), m_fn(std::move(fn))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Qt has set the new geometry by the time it sends the resize event, so m_fn can already
        // read the new size.
        if (e->type() == QEvent::Resize)
            m_fn();
        // Returning false lets the watched widget handle its event as usual.
        return false;
    }

private:
    std::function<void()> m_fn;
};

// The first block keeps the height of the visible area.
class FirstBlock : public QWidget {
public:
    using QWidget::QWidget;
    // A starting height that holds until the viewport's first resize, when the callback from
    // buildFirstBlock puts the real one in.
    int hoehe = 400;
    QSize sizeHint() const override { return QSize(QWidget::sizeHint().width(), hoehe); }
    // The minimum width of 0 lets the block follow a narrow viewport instead of demanding the
    // width of its tiles.
    QSize minimumSizeHint() const override { return QSize(0, hoehe); }
};

// The symbol of a tile; on a desktop it glows in the primary colour.
QLabel *tileSymbol(QStringView icon, TileSize g, qreal dpr)
{
    const bool tv = AppSettings::instance().tvMode;
    const StartColours f = StartColours::current();
    const int iconSize = g == TileSize::Large ? 96 : (g == TileSize::Small ? 28 : 46);
    auto *iconLabel = new QLabel;
    iconLabel->setPixmap(kachelIcon(icon, iconSize, tv, f, dpr));
    if (!tv) {
        auto *glow = new QGraphicsDropShadowEffect(iconLabel);
        QColor c = f.primary;
        c.setAlphaF(0.45);
        glow->setColor(c);
        // Without an offset the shadow spreads evenly to all sides and so looks like a glow.
        glow->setOffset(0, 0);
        glow->setBlurRadius(g == TileSize::Large ? 34 : 18);
        iconLabel->setGraphicsEffect(glow);
    }
    return iconLabel;
}

// The face of a tile: its symbol, title and (on the larger tiles) subtitle
// on a glass panel that lets the mouse through to the tile.
QWidget *tileFace(QStringView icon, TextOf title, TextOf sub, TileSize g, qreal dpr)
{
    auto *inner = new QWidget;
    auto *box = new QVBoxLayout(inner);
    const bool klein = g == TileSize::Small;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // This stretch and the one after the texts share the spare height, which keeps the content
    // vertically centred in the tile.
    box->addStretch(1);
    box->addWidget(tileSymbol(icon, g, dpr), 0, klein ? Qt::AlignHCenter : Qt::AlignLeft);
    box->addSpacing(klein ? 8 : 14);
    QLabel *titleLabel = plainLabel(QString());
    bindText(titleLabel, std::move(title));
    titleLabel->setFont(fontOf(titleLabel, g == TileSize::Large ? 30 : (klein ? 14 : 21), 700));
    titleLabel->setAlignment(klein ? Qt::AlignCenter : Qt::AlignLeft);
    titleLabel->setStyleSheet(QStringLiteral("color: white;"));
    box->addWidget(titleLabel);
    // The second test covers a caller that passes no subtitle function, as the settings and
    // profile tiles do.
    if (!klein && sub) {
        box->addSpacing(4);
        QLabel *subLabel = plainLabel(QString());
        bindText(subLabel, std::move(sub));
        subLabel->setFont(fontOf(subLabel, 12, 400));
        subLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(StartColours::current().outline)));
        box->addWidget(subLabel);
    }
    box->addStretch(1);
    auto *panel = new GlassPanel(inner, klein ? 14 : 22, 20, false);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    return panel;
}

// The texts of the featured movie: "NEW", its title, facts and plot.
QVBoxLayout *heroText(const VodItem &movie)
{
    const StartColours f = StartColours::current();
    auto *col = new QVBoxLayout;
    col->setSpacing(6);
    // Pairs with the stretch that buildHero adds after the play button, so texts and button
    // together stand in the vertical middle. Dropping either one would push the column to an edge.
    col->addStretch(1);
    QLabel *label = plainLabel(QString());
    bindText(label, [](const L &l) { return l.optikRowNew().toUpper(); });
    label->setObjectName(QStringLiteral("kachel-hero-new"));
    label->setFont(fontOf(label, 12, 700, 2));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(f.primary.name()));
    col->addWidget(label);
    QLabel *title = plainLabel(QString());
    title->setObjectName(QStringLiteral("kachel-hero-titel"));
    title->setFont(fontOf(title, 26, 800));
    title->setStyleSheet(QStringLiteral("color: white;"));
    title->setMinimumWidth(50);
    // Ignored lets the title take whatever width the row leaves, so a long name does not force the
    // panel wider.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The cut is measured with the label's font, so the font has to be set before this line. The
    // tooltip keeps the full name.
    title->setText(title->fontMetrics().elidedText(movie.name, Qt::ElideRight, 900));
    title->setToolTip(movie.name);
    col->addWidget(title);
    QLabel *facts = plainLabel(featuredFacts(movie));
    facts->setObjectName(QStringLiteral("kachel-hero-fakten"));
    facts->setFont(fontOf(facts, 12, 400));
    facts->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(f.outline)));
    col->addWidget(facts);
    auto *plot = new LinesText(3);
    plot->setFont(fontOf(plot, 14, 400));
    plot->setColor(QColor(255, 255, 255, 220));
    plot->setText(movie.plot);
    col->addWidget(plot);
    return col;
}

} // namespace

KachelStartScreen::KachelStartScreen(std::function<void(int, bool)> select, std::function<void()> settings,
                                     QWidget *parent)
    : SectionPage(QStringLiteral("start"), QString(), TitleBar::Label, parent), m_onSelect(std::move(select)),
      m_onSettings(std::move(settings))
{
    // The page draws its own header, so the bar of the base class is hidden where there is one.
    if (topBar())
        topBar()->hide();
    bindPageTitle(&L::navStart);
    const StartColours f = StartColours::current();
    // Qt style sheets write the "::" of a namespaced class as "--", so this selector matches
    // vyl::KachelStartScreen.
    setStyleSheet(QStringLiteral("vyl--KachelStartScreen { background: %1; }").arg(f.background.name()));

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("kachel-scroll"));
    // Makes the page take the viewport's width, so tiles and rows adapt when the window changes
    // size.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hidden bars still hold the scroll position, which onFocusChanged sets when the focus moves.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself out of the focus order, so that the focus lands on tiles, the
    // play button or rows.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("kachel-page"));
    page->setStyleSheet(QStringLiteral("#kachel-page { background: %1; }").arg(f.background.name()));
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // buildFirstBlock hooks into the viewport of m_scroll, so the scroll area has to exist before
    // this call.
    col->addWidget(buildFirstBlock());
    LoadView *view = buildBelow();
    col->addWidget(view);
    col->addStretch(1);
    m_scroll->setWidget(page);
    setContent(m_scroll);

    // showClock reads m_clockTime and writes to the labels that buildHeader made, so both must be
    // ready by now.
    m_clockTime = Clock::instance().now();
    showClock();
    m_clockTimer.start(20000, [this] { tick(); });

    // Connected after the page is built, because the handler uses m_scroll and m_first. The handle
    // is kept for the destructor.
    m_focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { onFocusChanged(now); });

    m_loader = new PageLoader(view, this);
    // Both functions are set before start(), which sets the load going; its result comes back
    // through apply.
    m_loader->setLoad<ShowcaseContent>([](QObject *owner) { return ladeSchaufenster(owner); },
                                          [this](ShowcaseContent inhalt) { apply(std::move(inhalt)); });
    m_loader->start();
}

// The first block, as high as the visible area: the header and the tiles.
QWidget *KachelStartScreen::buildFirstBlock()
{
    auto *first = new FirstBlock;
    m_first = first;
    auto *firstCol = new QVBoxLayout(first);
    firstCol->setContentsMargins(28, 18, 28, 24);
    firstCol->setSpacing(22);
    firstCol->addLayout(buildHeader());
    // The stretch of 1 gives the tiles all the height that the header leaves.
    firstCol->addWidget(buildTiles(), 1);
    // Follows each resize of the viewport, so the content below begins just past the visible area.
    // For a viewport 700 pixels high the block is fixed at 700.
    new OnResize(m_scroll->viewport(), [this, first] {
        first->hoehe = m_scroll->viewport()->height();
        first->setFixedHeight(first->hoehe);
    });
    return first;
}

// The product name on the left, the clock and the date on the right.
QHBoxLayout *KachelStartScreen::buildHeader()
{
    const StartColours f = StartColours::current();
    auto *header = new QHBoxLayout;
    QLabel *product = plainLabel(QStringLiteral("Vyl"));
    product->setObjectName(QStringLiteral("kachel-produkt"));
    product->setFont(fontOf(product, 26, 800, 4));
    product->setStyleSheet(QStringLiteral("color: %1;").arg(f.primary.name()));
    header->addWidget(product, 0, Qt::AlignTop);
    header->addStretch(1);
    auto *clockCol = new QVBoxLayout;
    clockCol->setSpacing(0);
    // Stays empty until the constructor calls showClock, as does the date label.
    m_clock = plainLabel(QString());
    m_clock->setObjectName(QStringLiteral("kachel-uhr"));
    m_clock->setFont(fontOf(m_clock, 34, 700));
    m_clock->setAlignment(Qt::AlignRight);
    m_clock->setStyleSheet(QStringLiteral("color: white;"));
    m_date = plainLabel(QString());
    m_date->setObjectName(QStringLiteral("kachel-datum"));
    m_date->setFont(fontOf(m_date, 12, 400));
    m_date->setAlignment(Qt::AlignRight);
    m_date->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(f.outline)));
    clockCol->addWidget(m_clock);
    clockCol->addWidget(m_date);
    header->addLayout(clockCol);
    return header;
}

// The loaded part below the first block (the featured movie and the rows),
// in its load view.
LoadView *KachelStartScreen::buildBelow()
{
    auto *below = new QWidget;
    below->setObjectName(QStringLiteral("kachel-reihen"));
    // Remains empty until apply calls buildRows, which fills this layout and also clears it again.
    m_below = new QVBoxLayout(below);
    m_below->setContentsMargins(0, 0, 0, 24);
    m_below->setSpacing(0);
    auto *view = new LoadView(below);
    view->setMinimumHeight(0);
    return view;
}

KachelStartScreen::~KachelStartScreen()
{
    // The child widgets are deleted in the QWidget destructor, after members such as m_rows are
    // gone. A focus change during that time would otherwise still reach onFocusChanged, which
    // reads them.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    disconnect(m_focusWatch);
}

// Builds the tiles with one local function that wires the action, the accessible name, the face
// and the focus ring, then lays them out with live on the left and the other four in two lines on
// the right.
QWidget *KachelStartScreen::buildTiles()
{
    const auto find = [this](Tile k) { return kachel(k); };

    const auto tile = [&](Tile k, const char *name, QStringView icon, TextOf title, TextOf sub, TileSize g,
                          std::function<void()> action) -> QWidget * {
        auto *tileButton = new TileButton(k, find, std::move(action));
        tileButton->setObjectName(QLatin1String(name));
        // The title is drawn by a label inside the tile, so the focusable widget needs the name
        // itself for screen readers. It is set per language like the visible text.
        onLanguage(tileButton, [tileButton, title](const L &l) { tileButton->setAccessibleName(title(l)); });
        auto *tileButtonBox = new QVBoxLayout(tileButton);
        tileButtonBox->setContentsMargins(0, 0, 0, 0);
        tileButtonBox->addWidget(tileFace(icon, title, sub, g, devicePixelRatioF()));
        // The arrow moves and enterContent find tiles through this map, so a tile left out of it
        // could not be reached that way.
        m_tiles.insert(int(k), tileButton);
        // The ring goes into the layout, while the map keeps the button inside it, which is the
        // one that takes the focus.
        return new FocusRing(tileButton, 20);
    };
    const auto select = [this](int section) {
        return [this, section] {
            // Calling an empty std::function would throw, so a page built without this callback
            // just does nothing.
            if (m_onSelect)
                m_onSelect(section, true);
        };
    };
    const auto settings = [this] {
        if (m_onSettings)
            m_onSettings();
    };

    auto *tiles = new QWidget;
    auto *row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    // The factors 4 here and 6 for the right side share the width: of 1000 pixels left after the
    // gap, live gets about 400, provided no minimum width gets in the way. The two lines on the
    // right share their height 5 to 3 in the same manner.
    row->addWidget(
        tile(Tile::Live, "kachel-live", u"live_tv", &L::navLive, &L::optikTileLiveSub, TileSize::Large, select(1)), 4);
    auto *right = new QVBoxLayout;
    right->setSpacing(18);
    auto *top = new QHBoxLayout;
    top->setSpacing(18);
    top->addWidget(tile(Tile::Movies, "kachel-filme", u"movie", &L::navMovies, &L::optikTileMoviesSub, TileSize::Normal,
                        select(2)));
    top->addWidget(tile(Tile::Series, "kachel-serien", u"video_library", &L::navSeries, &L::optikTileSeriesSub,
                        TileSize::Normal, select(3)));
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(18);
    bottom->addWidget(
        tile(Tile::Settings, "kachel-einstellungen", u"settings", &L::setTitle, {}, TileSize::Small, settings));
    // Runs the same action as the settings tile; only the name, symbol and text differ.
    bottom->addWidget(tile(Tile::Profile, "kachel-profile", u"person", &L::profiles, {}, TileSize::Small, settings));
    right->addLayout(top, 5);
    right->addLayout(bottom, 3);
    row->addLayout(right, 6);
    return tiles;
}

QWidget *KachelStartScreen::buildHero(const VodItemPtr &movie)
{
    auto *outer = new QWidget;
    outer->setObjectName(QStringLiteral("kachel-hero"));
    auto *outerBox = new QVBoxLayout(outer);
    outerBox->setContentsMargins(28, 26, 28, 4);
    auto *panel = new QWidget;
    panel->setFixedHeight(260);
    outerBox->addWidget(panel);
    // The backdrop is a child of the panel but not part of its layout. That is why it is lowered
    // behind the poster and texts below, and sized by hand whenever the panel is resized.
    auto *bg = new HeroBackdrop(panel);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(20);
    // Without an image address there is no poster, the texts take the whole row, and the backdrop
    // shows colour and gradient alone.
    if (!movie->icon.isEmpty()) {
        auto *poster = new HeroPoster;
        poster->setObjectName(QStringLiteral("kachel-hero-poster"));
        // The panel's 260 pixels less the two margins of 20 leave exactly these 220 for the
        // height; 147 makes the shape about two to three.
        poster->setFixedSize(147, 220);
        row->addWidget(poster);
        // The returned task is dropped on purpose of running in the background: a QCoro task
        // starts at once and goes on without its handle, so the image appears later.
        poster->lade(movie->icon);
        bg->lade(movie->icon);
    }
    QVBoxLayout *col = heroText(*movie);
    auto *playRow = new QHBoxLayout;
    playRow->addWidget(buildHeroPlay(movie));
    playRow->addStretch(1);
    col->addSpacing(4);
    col->addLayout(playRow);
    col->addStretch(1);
    row->addLayout(col, 1);
    bg->lower();
    new OnResize(panel, [panel, bg] { bg->setGeometry(panel->rect()); });
    return outer;
}

// Play of the featured movie, in its focus ring.
QWidget *KachelStartScreen::buildHeroPlay(const VodItemPtr &movie)
{
    const StartColours f = StartColours::current();
    auto *play = new QPushButton(appIcon(u"play_arrow", Qt::white, 20), QString());
    bindText(play, &L::vsPlay);
    play->setObjectName(QStringLiteral("kachel-hero-play"));
    play->setProperty("vylRole", QStringLiteral("filled"));
    play->setFocusPolicy(Qt::StrongFocus);
    play->setAutoDefault(false);
    play->setMinimumHeight(40);
    play->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                                       " padding: 6px 22px; font-weight: 700; }")
                            .arg(f.primary.name(), f.onPrimary.name()));
    // Captures the pointer by value, because the parameter refers to m_inhalt.featured, which a
    // later apply replaces.
    connect(play, &QPushButton::clicked, this, [this, movie] { openMovie(movie); });
    return new FocusRing(play, 24);
}

// Takes the loader's result. The content has to be stored before buildRows, which reads it from
// m_inhalt, and m_loaded lets showEvent refresh from then on.
void KachelStartScreen::apply(ShowcaseContent inhalt)
{
    m_inhalt = std::move(inhalt);
    m_loaded = true;
    buildRows();
    autofokus();
}

// Empties the lower part and builds it anew from m_inhalt, so it can run again for a later result
// without leaving old rows behind.
void KachelStartScreen::buildRows()
{
    while (QLayoutItem *item = m_below->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater waits for the event loop, so hiding keeps the old widget from showing in
            // the meantime.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller, and deleting it does not delete the
        // widget it held.
        delete item;
    }
    // The old widgets are about to be deleted, and onFocusChanged walks these pointers, so they
    // must not outlive this step.
    m_rows.clear();
    m_hero = nullptr;
    if (m_inhalt.featured) {
        m_hero = buildHero(m_inhalt.featured);
        m_below->addWidget(m_hero);
    }
    const OrderedMap<qint64, MediaProgress> unfinished = ProfileManager::instance().unfinishedMovies();
    QList<SchaufensterEintrag> started, fresh, series;
    for (const VodItemPtr &m : m_inhalt.started) {
        const MediaProgress *p = unfinished.find(m->streamId);
        // A started movie that has no entry in unfinished still gets its card; progressOf then
        // receives an empty optional.
        started << SchaufensterEintrag{m->name, m->icon, [this, m] { openMovie(m); },
                                       progressOf(p ? std::optional<MediaProgress>(*p) : std::nullopt)};
    }
    // New movies and series pass a progress of 0, for which the card draws no bar.
    for (const VodItemPtr &m : m_inhalt.newMovies)
        fresh << SchaufensterEintrag{m->name, m->icon, [this, m] { openMovie(m); }, 0};
    for (const SeriesItemPtr &s : m_inhalt.newSeries)
        series << SchaufensterEintrag{s->name, s->cover, [this, s] { openSeries(s); }, 0};
    const auto addRow = [this](TextOf title, QList<SchaufensterEintrag> entries, const char *name) {
        // An empty list gets no row at all, so the number of rows and their places in m_rows vary.
        if (entries.isEmpty())
            return;
        auto *row = new SchaufensterReihe(std::move(title), std::move(entries));
        row->setObjectName(QLatin1String(name));
        m_rows << row;
        m_below->addWidget(row);
    };
    // The started row has to be added first, since showEvent looks for it by name at the front of
    // m_rows.
    addRow(&L::continueWatching, std::move(started), "reihe-begonnen");
    addRow(&L::optikRowNew, std::move(fresh), "reihe-neu");
    addRow(&L::optikRowNewSeries, std::move(series), "reihe-serien");
}

QList<SchaufensterReihe *> KachelStartScreen::reihen() const
{
    return m_rows;
}

void KachelStartScreen::showEvent(QShowEvent *event)
{
    SectionPage::showEvent(event);
    // The progress of started movies is read again whenever the page shows.
    if (m_loaded && !m_rows.isEmpty() && m_rows.first()->objectName() == QLatin1String("reihe-begonnen")) {
        const OrderedMap<qint64, MediaProgress> unfinished = ProfileManager::instance().unfinishedMovies();
        QList<SchaufensterEintrag> started;
        // Which movies appear, and in what order, still comes from the last load; only their
        // progress is fresh.
        for (const VodItemPtr &m : m_inhalt.started) {
            const MediaProgress *p = unfinished.find(m->streamId);
            started << SchaufensterEintrag{m->name, m->icon, [this, m] { openMovie(m); },
                                           progressOf(p ? std::optional<MediaProgress>(*p) : std::nullopt)};
        }
        // Replaces just the entries, so the row widget stays in place and its model keeps the
        // images it has already loaded.
        m_rows.first()->model()->setEintraege(std::move(started));
    }
    autofokus();
}

// Called after each load and each show. It waits a frame and then checks again, because the page
// may have been hidden or the focus moved meanwhile.
void KachelStartScreen::autofokus()
{
    // The live tile takes the focus when nothing else holds it.
    afterNextFrame(this, [this] {
        QWidget *f = QApplication::focusWidget();
        // A visible widget that can hold the focus keeps it, so the end of a load does not pull
        // the user away from where they are.
        if (isVisible() && (!f || !f->isVisible() || !DirectionalFocus::canTakeFocus(f)))
            enterContent();
    });
}

// Gives the focus to the live tile, and reports false when that tile cannot take it, so the caller
// knows that nothing changed.
bool KachelStartScreen::enterContent()
{
    QWidget *live = kachel(Tile::Live);
    if (!DirectionalFocus::canTakeFocus(live))
        return false;
    live->setFocus(Qt::OtherFocusReason);
    return true;
}

// Checks the time at each run but rewrites the labels only when clockStale finds the shown time
// outdated.
void KachelStartScreen::tick()
{
    if (clockStale(m_clockTime, Clock::instance().now())) {
        m_clockTime = Clock::instance().now();
        showClock();
    }
    // Each run starts the timer for the next, whether or not the labels changed, so this line
    // keeps the clock going.
    m_clockTimer.start(20000, [this] { tick(); });
}

void KachelStartScreen::showClock()
{
    // Both texts come from the stored m_clockTime, so time and date belong to the same moment even
    // around midnight.
    setPlainText(m_clock, clockText(m_clockTime));
    setPlainText(m_date, dateText(m_clockTime));
}

QString KachelStartScreen::clockLabelText() const
{
    return m_clock->text();
}

// Scrolls the page after the focus: to the very top for the first block, otherwise until the whole
// row or hero shows. A lost focus or one outside the page leaves the position alone.
void KachelStartScreen::onFocusChanged(QWidget *now)
{
    if (!now || !m_scroll->widget() || !m_scroll->widget()->isAncestorOf(now))
        return;
    if (m_first->isAncestorOf(now)) {
        // After the focus ring brought itself into view: the whole first
        // screen with its header shows.
        afterNextFrame(this, [this] {
            afterNextFrame(this, [this] {
                // The focus may have moved on during the two frames, so it is looked up again;
                // otherwise the page would jump back to the top while a row has it.
                if (QWidget *f = QApplication::focusWidget(); f && m_first->isAncestorOf(f))
                    m_scroll->verticalScrollBar()->setValue(0);
            });
        });
        return;
    }
    for (SchaufensterReihe *row : m_rows) {
        // The focus normally sits on the list inside a row, hence the ancestor test. Showing the
        // row instead of the list brings its title into view too.
        if (row == now || row->isAncestorOf(now)) {
            m_scroll->ensureWidgetVisible(row, 0, 24);
            return;
        }
    }
    if (m_hero && m_hero->isAncestorOf(now))
        m_scroll->ensureWidgetVisible(m_hero, 0, 24);
}

void KachelStartScreen::openMovie(const VodItemPtr &movie)
{
    routes::open(this, routes::movie(movie));
}

void KachelStartScreen::openSeries(const SeriesItemPtr &series)
{
    routes::open(this, routes::series(series));
}

} // namespace vyl
