/*
 * Shows a page's entries in one list view and turns keys, taps and focus changes into the
 * callbacks of its CategorySidebarConfig. setConfig stores the config in the column and gives the
 * model its address, so RowDelegate paints through data() from the page's present values.
 * CategorySidebarList passes key presses to handleKey, which leads to move, toTheRight, activate
 * or the rail hooks. jumpTo scrolls, sets the current row and takes the focus; the resulting news
 * ends in rowFocused, which records m_currentKey and may start the delayed preview. That key,
 * rather than a row number, carries the position across changes of entries. TvFocusRegistry
 * reaches the column through enter, which unfolds it first when it is collapsed.
 */
#include "features/shared/category_sidebar.h"

#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/config/app_theme.h"
#include "core/diagnostics/crash_log.h"
#include "core/metadata/new_items_tracker.h"
#include "core/profiles/profile_look.h"
#include "features/shared/app_icons.h"
#include "features/shared/badges.h"
#include "features/shared/text_binding.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/plain_text.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_focus_registry.h"
#include "l10n/app_localizations.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <utility>

namespace vyl {

namespace {

bool tvMode()
{
    return AppSettings::instance().tvMode;
}

// Numbered above Qt::UserRole so they cannot clash with Qt's own roles. RowDelegate reads them
// through index.data.
enum Role { KeyRole = Qt::UserRole + 1, CountRole, SelectedRole, IconRole, MutedCountRole };

} // namespace

// The entries of the column, derived from the page's values. Counts are
// asked for when a row is painted, so they follow the page's numbers.
class CategorySidebarModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Takes a new config by address, without a copy: `c` must outlive the model or be replaced by
    // another call. With unchanged keys only a repaint is asked for, which keeps the current row
    // and the scroll position; changed keys need a full reset, which clears the view's current
    // index, so CategorySidebar::setConfig sets it again by key.
    void setConfig(const CategorySidebarConfig &c)
    {
        // An entry exists exactly when its callback does, so the flags come from testing the
        // std::functions.
        sidebar::EntryFlags flags;
        flags.guide = bool(c.onGuide);
        flags.resume = bool(c.onResume);
        flags.gemerkt = bool(c.onGemerkt);
        flags.neu = bool(c.onNew);
        QStringList ids;
        ids.reserve(c.categories.size());
        for (const VodCategoryPtr &cat : c.categories)
            ids << cat->id;
        QStringList keys = sidebar::entryKeys(flags, ids);
        m_config = &c;
        // Whatever entryKeys adds beyond the category ids is counted as a pseudo entry: 7 keys for
        // 4 ids give 3, and categoryAt subtracts that from the row.
        m_pseudo = keys.size() - int(ids.size());
        if (keys == m_keys) {
            // With no rows index(0) would be invalid, so nothing is announced.
            if (!m_keys.isEmpty())
                Q_EMIT dataChanged(index(0), index(int(m_keys.size()) - 1));
            return;
        }
        beginResetModel();
        m_keys = std::move(keys);
        // The lookup table belongs to the old keys; left in place, rowOf would return stale rows.
        m_rows.clear();
        endResetModel();
    }

    const QStringList &keys() const { return m_keys; }
    // A row outside the list, -1 included, gives an empty string.
    QString keyAt(int row) const { return row >= 0 && row < m_keys.size() ? m_keys[row] : QString(); }
    // The row of a key; -1 when there is none. The lookup table is made on
    // first use after a change of entries.
    int rowOf(const QString &key) const
    {
        // m_rows is either empty or matches m_keys, so an empty table beside filled keys means it
        // has yet to be built. Should a key occur twice, the later row wins, as insert overwrites.
        if (m_rows.isEmpty() && !m_keys.isEmpty()) {
            m_rows.reserve(m_keys.size());
            for (int i = 0; i < m_keys.size(); ++i)
                m_rows.insert(m_keys[i], i);
        }
        return m_rows.value(key, -1);
    }
    // The category behind a row, or null for a pseudo entry. With 3 pseudo entries row 3 is
    // category 0, while row 2 gives -1 and so null.
    VodCategoryPtr categoryAt(int row) const
    {
        const int i = row - m_pseudo;
        return m_config && i >= 0 && i < m_config->categories.size() ? m_config->categories[i] : nullptr;
    }

    // Every entry again (their texts in a new language).
    void refreshAll()
    {
        if (!m_keys.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_keys.size()) - 1));
    }

    // Repaints one entry, which makes the delegate ask for its count again; a key that is not
    // listed is ignored.
    void refreshKey(const QString &key)
    {
        const int row = rowOf(key);
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row));
    }

    // A flat list: rows themselves have no children, so a valid parent gives 0.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_keys.size()); }

    // Works out each answer from the config at the time of asking and stores nothing, so a repaint
    // is enough to show new counts, texts or selection.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_keys.size() || !m_config)
            return {};
        const CategorySidebarConfig &c = *m_config;
        const QString &key = m_keys[index.row()];
        // A pseudo entry without a count callback shows 0, unlike a category without a count,
        // which shows no number.
        auto count = [](const std::function<int()> &fn) { return fn ? fn() : 0; };
        const auto l = L::of();
        using namespace sidebar;
        switch (role) {
        case KeyRole:
            return key;
        case Qt::DisplayRole:
            if (key == GuideKey)
                return l->liveTvGuide();
            if (key == ResumeKey)
                return l->continueWatching();
            if (key == GemerktKey)
                return l->gemGemerkt();
            if (key == AllKey)
                return l->categoryAll();
            if (key == NewKey)
                return l->categoryNew24h();
            if (auto cat = categoryAt(index.row()))
                return cat->name;
            return {};
        case CountRole:
            if (key == ResumeKey)
                return count(c.resumeCount);
            if (key == GemerktKey)
                return count(c.gemerktCount);
            if (key == NewKey)
                return count(c.newCount);
            // An invalid QVariant tells the delegate to draw no number and leave the title the
            // whole width. The guide and "all" entries end there too, because categoryAt gives
            // null for them.
            if (auto cat = categoryAt(index.row()); cat && cat->count)
                return *cat->count;
            return {};
        // True for real categories, whose numbers are drawn in the outline colour; the pseudo
        // entries' numbers are bold and in the text colour.
        case MutedCountRole:
            return categoryIdOf(key).has_value();
        case SelectedRole:
            if (key == ResumeKey)
                return c.resumeActive;
            if (key == GemerktKey)
                return c.gemerktActive;
            // "All" has no id of its own, so it is the shown entry when no category is selected
            // and the new view is off.
            if (key == AllKey)
                return !c.selectedId && !c.newActive;
            if (key == NewKey)
                return c.newActive;
            if (auto id = categoryIdOf(key))
                return c.selectedId == *id;
            return false;
        case IconRole:
            if (key == GuideKey)
                return QStringLiteral("calendar_view_week");
            if (key == ResumeKey)
                return QStringLiteral("history");
            if (key == GemerktKey)
                return QStringLiteral("bookmark_border");
            if (key == AllKey)
                return QStringLiteral("grid_view");
            // NewKey also gets no symbol here; the delegate draws the NewBadge in that place
            // instead.
            return {};
        default:
            return {};
        }
    }

private:
    // Points at the column's own m_config, which is assigned to but never moves; null until the
    // first setConfig.
    const CategorySidebarConfig *m_config = nullptr;
    QStringList m_keys;
    int m_pseudo = 0;
    // Filled by the const rowOf, hence mutable.
    mutable QHash<QString, int> m_rows;
};

namespace {

// A dense row: symbol, one-line title cut with an ellipsis, trailing count;
// the focus frame with square corners on the current row while the list
// has the focus.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const AppTheme &theme, QObject *parent) : QStyledItemDelegate(parent), m_theme(theme) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // jumpTo computes scroll offsets from the same RowHeight, so the painted height and that
        // constant must stay equal.
        return QSize(200, sidebar::RowHeight);
    }

    // Fills the row from both ends: symbol or badge first, then the count, and the title gets what
    // is left. In a rectangle from 0 to 200 a symbol moves x from 14 to 48, and a count 20 wide
    // moves the right edge from 186 to 156, leaving the title 108.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r =
            QRectF(option.rect)
                .adjusted(FocusRing::kPadding, FocusRing::kPadding, -FocusRing::kPadding, -FocusRing::kPadding);
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        // The current row stays set when the focus leaves, so the list's focus is tested too;
        // otherwise the frame would remain.
        const bool focused = view && view->hasFocus() && view->currentIndex() == index;
        const bool selected = index.data(SelectedRole).toBool();
        // Places are computed from the leading edge and mirrored right to left.
        const LayoutMirror m(r, option.direction);
        if (focused)
            FocusRing::paintFill(p, r, 0);
        if (selected) {
            QColor fill = m_theme.primary;
            fill.setAlphaF(0.22);
            p->fillRect(r, fill);
            p->fillRect(m(QRectF(r.left(), r.top(), 3, r.height())), m_theme.primary);
        }
        const QColor text = selected ? m_theme.secondary : m_theme.onSurface;
        qreal x = r.left() + 14;
        const QString key = index.data(KeyRole).toString();
        const QString icon = index.data(IconRole).toString();
        if (!icon.isEmpty()) {
            paintAppIcon(p, icon, m(QRectF(x, r.center().y() - 10, 20, 20)), text);
            x += 20 + 14;
        } else if (key == sidebar::NewKey) {
            const QSizeF size = NewBadge::badgeSize(true);
            NewBadge::paintBadge(p, m(QRectF(QPointF(x, r.center().y() - size.height() / 2), size)), true);
            x += size.width() + 12;
        }
        qreal right = r.right() - 14;
        const QVariant count = index.data(CountRole);
        QFont font = option.font;
        // An invalid count means the entry has none, which differs from a count of 0, drawn as
        // "0".
        if (count.isValid()) {
            QFont small = font;
            small.setPixelSize(12);
            const bool muted = index.data(MutedCountRole).toBool();
            small.setBold(!muted);
            p->setFont(small);
            p->setPen(muted ? m_theme.outline : text);
            const QString number = QString::number(count.toInt());
            const qreal w = QFontMetricsF(small).horizontalAdvance(number);
            drawOwnDirectionText(*p, m(QRectF(right - w, r.top(), w, r.height())), m(Qt::AlignVCenter | Qt::AlignRight),
                                 number);
            right -= w + 10;
        }
        // Set before measuring, since bold text is wider and the size chosen below must fit the
        // weight that is drawn.
        font.setBold(selected);
        // A long number or a narrow column can push `right` below `x`; the width is then held at 0
        // instead of going negative.
        const QRectF titleRect(x, r.top(), std::max<qreal>(0, right - x), r.height());
        // A name too long for the column is set a little smaller before it
        // is cut, and then cut in its middle: its end often says what the
        // category is ("Nouveau <24h").
        const QString full = index.data(Qt::DisplayRole).toString();
        // Tries 14, 13, 12 and 11 pixels and stops at the first that fits. If none does, the font
        // stays at 11 and elidedText cuts the title; a title that fits passes through it
        // unchanged.
        for (int px = 14; px >= 11; --px) {
            font.setPixelSize(px);
            if (QFontMetricsF(font).horizontalAdvance(full) <= titleRect.width())
                break;
        }
        p->setFont(font);
        p->setPen(text);
        const QString title = QFontMetricsF(font).elidedText(full, Qt::ElideMiddle, titleRect.width());
        drawOwnDirectionText(*p, m(titleRect), m(Qt::AlignVCenter | Qt::AlignLeft) | Qt::TextSingleLine, title);
        if (focused)
            FocusRing::paintBorder(p, r, 0);
        p->restore();
    }

private:
    AppTheme m_theme;
};

} // namespace

// The list: the keys the column handles never reach the view's own
// stepping, and it tells the column when it takes the focus.
class CategorySidebarList : public QListView {
public:
    CategorySidebarList(CategorySidebar *owner) : QListView(owner), m_owner(owner) {}

protected:
    // Never calls the base class, so neither the view's stepping nor its keyboard search runs. A
    // key that handleKey declines is ignored and travels on to the parent widgets.
    void keyPressEvent(QKeyEvent *e) override
    {
        // Keys with Ctrl, Shift, Alt and the like are left to others. The keypad flag is masked
        // out, so arrows and Enter on the number pad still work.
        if (e->modifiers() & ~Qt::KeypadModifier) {
            e->ignore();
            return;
        }
        if (m_owner->handleKey(e->key(), e->isAutoRepeat()))
            e->accept();
        else
            e->ignore();
    }
    void focusInEvent(QFocusEvent *e) override
    {
        // The base class goes first because it may choose a current row when there is none, and
        // listFocusIn reads that row.
        QListView::focusInEvent(e);
        m_owner->listFocusIn(e->reason());
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QListView::focusOutEvent(e);
        // The focus frame depends on hasFocus, so the row must be painted again without it.
        viewport()->update();
    }

private:
    CategorySidebar *m_owner;
};

// The 44 px strip of the collapsed column; a tap enters the column. It
// never takes the focus itself.
class CategorySidebarStrip : public QWidget {
public:
    CategorySidebarStrip(CategorySidebar *owner, const AppTheme &theme)
        : QWidget(owner), m_owner(owner), m_surface(theme.surface), m_outline(theme.outline)
    {
        setFocusPolicy(Qt::NoFocus);
        setFixedWidth(sidebar::CollapsedWidth);
        setObjectName(QStringLiteral("category-strip"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_surface);
        paintAppIcon(&p, QStringLiteral("format_list_bulleted"),
                     QRectF(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20), m_outline);
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_owner->enter(); }

private:
    CategorySidebar *m_owner;
    QColor m_surface;
    QColor m_outline;
};

// Builds the strip and the panel side by side, of which applyCollapsed shows one at a time. The
// section key is copied before the config is moved away and stays fixed from then on.
CategorySidebar::CategorySidebar(CategorySidebarConfig config, QWidget *parent)
    : QWidget(parent), m_sectionKey(config.sectionKey)
{
    // Not a directional scope: keys the column leaves unhandled (Left without
    // the rail, Right without a content area) go on to the page's traversal.
    setObjectName(QStringLiteral("category-root"));
    const AppTheme theme = AppAccent::byName(ProfileLook::effectiveAccent()).theme();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_strip = new CategorySidebarStrip(this, theme);
    m_strip->hide();
    layout->addWidget(m_strip);

    m_panel = new QWidget(this);
    m_panel->setAutoFillBackground(true);
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Window, theme.surface);
    m_panel->setPalette(pal);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    m_heading = plainLabel(QString(), m_panel);
    bindText(m_heading, &L::categories);
    QFont headingFont = m_heading->font();
    headingFont.setPixelSize(14);
    headingFont.setWeight(QFont::DemiBold);
    m_heading->setFont(headingFont);
    m_heading->setContentsMargins(16, 0, 16, 0);
    column->addWidget(m_heading);

    m_model = new CategorySidebarModel(this);
    m_list = new CategorySidebarList(this);
    m_list->setObjectName(QStringLiteral("category-list"));
    // Moves the list into the panel, so hiding the panel hides it too; its m_owner still points at
    // the column.
    m_list->setParent(m_panel);
    m_list->setUniformItemSizes(true);
    m_list->setLayoutMode(QListView::SinglePass);
    // jumpTo sets the scroll bar in pixels, which holds only in this mode; per-item scrolling
    // would read the same value as a row number.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The shown category is painted from SelectedRole, so the view keeps no selection, only a
    // current row.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setAutoScroll(false); // a jump computes its own offset
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setItemDelegate(new RowDelegate(theme, m_list));
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setModel(m_model);
    column->addWidget(m_list, 1);
    layout->addWidget(m_panel, 1);

    // Must come after setModel, which gives the view a new selection model; an earlier connection
    // would listen to the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { currentChanged(current); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { activate(index.row()); });
    m_focusListener =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
    // New items can arrive without a new config from the page, so this one entry's count is
    // repainted by itself.
    m_newListener = connect(&NewItemsTracker::instance(), &NewItemsTracker::changesChanged, this,
                            [this] { m_model->refreshKey(sidebar::NewKey); });

    setConfig(std::move(config));
    // Registered last, when the list and the config are in place, since the registry may call
    // enter from then on.
    TvFocusRegistry::registerCategory(m_sectionKey, m_list);
    TvFocusRegistry::registerCategoryEnter(m_sectionKey, this, [this] { return enter(); });
}

CategorySidebar::~CategorySidebar()
{
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    m_preview.stop();
    // The rows go away after this body: no focus or selection news from them.
    disconnect(m_focusListener);
    disconnect(m_newListener);
    disconnect(m_list->selectionModel(), nullptr, this, nullptr);
    TvFocusRegistry::unregisterCategory(m_sectionKey, m_list);
    TvFocusRegistry::unregisterCategoryEnter(m_sectionKey, this);
}

QListView *CategorySidebar::listView() const
{
    return m_list;
}

QStringList CategorySidebar::entryKeys() const
{
    return m_model->keys();
}

// The entries' texts are looked up on each paint, so a language change only needs a repaint of the
// rows.
void CategorySidebar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    m_model->refreshAll();
    if (m_strip)
        m_strip->update();
}

// Replaces the page's values while keeping the focused entry. The new config must be stored before
// the model is told, because the model reads through the address of m_config.
void CategorySidebar::setConfig(CategorySidebarConfig config)
{
    // The registry entries were made under m_sectionKey and are removed under it, so a different
    // key in the new config is overridden.
    config.sectionKey = m_sectionKey;
    m_config = std::move(config);
    m_model->setConfig(m_config);
    // Keep the focused entry where it was by its key.
    if (m_currentKey) {
        const int row = m_model->rowOf(*m_currentKey);
        if (row >= 0 && m_list->currentIndex().row() != row) {
            // Without the block, currentChanged would run rowFocused and restart the preview
            // although the user has not moved. If the key is gone, m_currentKey is still kept and
            // fits again once the entry returns.
            const QSignalBlocker block(m_list->selectionModel());
            m_list->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
        }
    }
    // While the saved category is still to come, the list takes no focus
    // (nor does the shell's fallback give it one): an entry focused now
    // would be the next Right's choice instead of the saved category.
    m_list->setFocusPolicy(savedCategoryPending() ? Qt::NoFocus : Qt::StrongFocus);
    noteEmptiness();
    applyCollapsed();
}

// Notes an empty category list once per empty spell: empty, empty, filled, empty gives two notes.
void CategorySidebar::noteEmptiness()
{
    if (!m_config.categories.isEmpty()) {
        m_emptyNoted = false;
    } else if (!m_emptyNoted) {
        m_emptyNoted = true;
        CrashLog::note(sidebar::emptyNote(m_sectionKey));
    }
}

void CategorySidebar::applyCollapsed()
{
    m_strip->setVisible(m_collapsed);
    m_panel->setVisible(!m_collapsed);
    if (m_collapsed)
        setFixedWidth(sidebar::CollapsedWidth);
    else if (m_config.width)
        setFixedWidth(*m_config.width);
    else {
        // Undoes an earlier setFixedWidth, which had set both the minimum and the maximum, so that
        // the layout decides the width again.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

// Returns true when the key is used up; false lets it travel on to the page.
bool CategorySidebar::handleKey(int key, bool isRepeat)
{
    switch (DirectionalFocus::logicalKey(key, this)) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        // Steps refused by the repeat gate still count as handled, or a held key would leak into
        // the page's traversal. Only a fresh press may wrap, so a held key halts at the end of the
        // list.
        if (m_repeat.allow(isRepeat, Clock::instance().nowMs()))
            move(key == Qt::Key_Down ? 1 : -1, isRepeat ? sidebar::RepeatStep : 1, !isRepeat);
        return true;
    case Qt::Key_Left:
        // A held Left is swallowed: reaching the rail takes a fresh press.
        if (isRepeat)
            return true;
        // The rail's entry of the shown section, so that Right leads back
        // here rather than into another section.
        if (showAndFocusRailHook) {
            showAndFocusRailHook(false);
            return true;
        }
        if (showAndFocusRailTopHook) {
            showAndFocusRailTopHook();
            return true;
        }
        return false;
    case Qt::Key_Right:
        return isRepeat || toTheRight();
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!isRepeat && m_list->currentIndex().isValid())
            activate(m_list->currentIndex().row());
        return true;
    default:
        return false;
    }
}

// The window becoming active again or a popup closing returns the focus to the same entry, which
// is no new visit and must not restart its preview.
void CategorySidebar::listFocusIn(Qt::FocusReason reason)
{
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    const QModelIndex current = m_list->currentIndex();
    if (current.isValid())
        rowFocused(current.row());
}

// Covers moves within the focused list. When jumpTo sets the row before the list has the focus,
// this stays silent and listFocusIn reports the row instead.
void CategorySidebar::currentChanged(const QModelIndex &current)
{
    if (current.isValid() && m_list->hasFocus())
        rowFocused(current.row());
}

void CategorySidebar::rowFocused(int row)
{
    const QString key = m_model->keyAt(row);
    m_currentKey = key;
    if (key == sidebar::AllKey)
        preview(std::nullopt);
    else if (auto id = sidebar::categoryIdOf(key))
        preview(*id);
    else
        m_preview.stop(); // a pending preview belongs to the entry that was left
}

// Runs an entry at once, for a click or the select keys. The pseudo entries call their own
// callback and leave the focus alone; "all" and the categories go through choose, which also moves
// into the content.
void CategorySidebar::activate(int row)
{
    using namespace sidebar;
    const QString key = m_model->keyAt(row);
    if (key == GuideKey && m_config.onGuide)
        m_config.onGuide();
    else if (key == ResumeKey && m_config.onResume)
        m_config.onResume();
    else if (key == GemerktKey && m_config.onGemerkt)
        m_config.onGemerkt();
    else if (key == NewKey && m_config.onNew)
        m_config.onNew();
    else if (key == AllKey)
        choose(std::nullopt);
    else if (auto id = categoryIdOf(key))
        choose(*id);
}

// Schedules onSelect for an entry the focus rests on, in TV mode only. An empty id stands for all
// items.
void CategorySidebar::preview(std::optional<QString> id)
{
    if (!tvMode())
        return;
    // Stopped before any of the checks below, so moving from A to B within the delay never reports
    // A, even when B itself needs no preview.
    m_preview.stop();
    // Set by enter: arriving in the column must not change the content by itself. One request uses
    // the flag up.
    if (m_skipNextPreview) {
        m_skipNextPreview = false;
        return;
    }
    // The entry is already shown. The second test matters for "all": in the new view both ids can
    // be empty, yet the content differs.
    if (id == m_config.selectedId && !m_config.newActive)
        return;
    if (!sidebar::previewAllowed(m_config.itemCount))
        return;
    m_preview.start(sidebar::PreviewDelayMs, [this, id] {
        // Checked when the timer fires, as the page may have been hidden meanwhile; onSelect is
        // then taken from the config of that moment.
        if (isVisible() && m_config.onSelect)
            m_config.onSelect(id);
    });
}

void CategorySidebar::choose(std::optional<QString> id)
{
    // A preview still pending would otherwise call onSelect a second time after the choice.
    m_preview.stop();
    if (m_config.onSelect)
        m_config.onSelect(id);
    intoContent();
}

// Moves the focus on after a choice, in TV mode only; with a mouse it stays where it is.
void CategorySidebar::intoContent()
{
    if (!tvMode())
        return;
    // Waits a frame so the page can put up the content the callback asked for before a focus
    // target is sought.
    afterNextFrame(this, [this] {
        if (!isVisible() || TvFocusRegistry::enterContentArea(m_sectionKey))
            return;
        // Used when no content area took the focus: a plain move to the right from the list,
        // searched in the scope around the column rather than within it.
        QWidget *outer = parentWidget() ? DirectionalFocus::nearestScope(parentWidget()) : window();
        DirectionalFocus::moveFocusFrom(m_list, DirectionalFocus::screenDirection(FocusDirection::Right, this), outer);
    });
}

// The row that steps start from: the remembered key first, since it survives a reset and does not
// need the focus, then the focused list's current row. Empty when neither applies.
std::optional<int> CategorySidebar::position() const
{
    if (m_currentKey) {
        const int row = m_model->rowOf(*m_currentKey);
        if (row >= 0)
            return row;
    }
    if (m_list->hasFocus() && m_list->currentIndex().isValid())
        return m_list->currentIndex().row();
    return std::nullopt;
}

// Steps from the present position, or with none lands on the selected category, or on row 0 when
// rowOf gives -1.
void CategorySidebar::move(int direction, int step, bool wrap)
{
    QElapsedTimer started;
    started.start();
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    const std::optional<int> pos = position();
    if (!pos) {
        const int row = m_config.selectedId ? m_model->rowOf(sidebar::categoryKey(*m_config.selectedId)) : -1;
        jumpTo(std::max(row, 0));
        return;
    }
    // With 5 entries, row 4 going down and row 0 going up are ends. A step from there is not
    // timed, whether it wraps or stays.
    const bool atEnd = direction > 0 ? *pos >= count - 1 : *pos <= 0;
    const std::optional<int> target = sidebar::stepTarget(*pos, count, direction, step, wrap);
    if (target)
        jumpTo(*target);
    if (!atEnd) {
        // Every step is timed to the next frame; the steps of one frame
        // share one deferred call (a held key steps faster than frames come).
        if (m_stepsToTime.empty())
            afterNextFrame(this, [this] { timeSteps(); });
        m_stepsToTime.push_back({started, direction, count});
    }
}

void CategorySidebar::timeSteps()
{
    // Emptied before the loop: move schedules a call only when the vector is empty, so leftover
    // entries would stop all later timing.
    const std::vector<StepTiming> steps = std::exchange(m_stepsToTime, {});
    for (const StepTiming &step : steps) {
        const qint64 ms = step.started.elapsed();
        if (ms > sidebar::SlowStepMs)
            CrashLog::note(sidebar::slowStepNote(m_sectionKey, ms, step.direction, step.count));
    }
}

// Makes a row the current one and focuses the list; rows out of range are ignored. The focus comes
// last so that listFocusIn finds the new row, not the one left behind.
void CategorySidebar::jumpTo(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_currentKey = m_model->keyAt(row);
    // Uniform rows: the offset follows from the row number alone.
    if (m_list->isVisible()) {
        QScrollBar *bar = m_list->verticalScrollBar();
        const int target = sidebar::scrollOffsetFor(row, sidebar::RowHeight, m_list->viewport()->height(), bar->value(),
                                                    bar->maximum());
        if (target != bar->value())
            bar->setValue(target);
    }
    const QModelIndex index = m_model->index(row);
    // NoUpdate moves the current row without touching the selection.
    if (m_list->currentIndex() != index)
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (!m_list->hasFocus() && m_list->isVisible())
        m_list->setFocus(Qt::OtherFocusReason);
}

// Handles a fresh Right. Without a position there is nothing to choose, so it goes straight into
// the content; otherwise rightActionFor decides from the focused entry and what is shown.
bool CategorySidebar::toTheRight()
{
    using namespace sidebar;
    const std::optional<int> pos = position();
    if (!pos)
        return TvFocusRegistry::enterContentArea(m_sectionKey);
    RightSituation s;
    s.key = m_model->keyAt(*pos);
    s.selectedId = m_config.selectedId;
    s.hasResume = bool(m_config.onResume);
    s.hasGemerkt = bool(m_config.onGemerkt);
    s.hasNew = bool(m_config.onNew);
    s.resumeActive = m_config.resumeActive;
    s.gemerktActive = m_config.gemerktActive;
    s.newActive = m_config.newActive;
    switch (rightActionFor(s)) {
    case RightAction::EnterContent:
        return TvFocusRegistry::enterContentArea(m_sectionKey);
    case RightAction::RunPseudo: {
        m_preview.stop();
        // A copy, so the function stays alive while it runs even if it makes the page call
        // setConfig, which replaces m_config.
        const auto run = s.key == ResumeKey    ? m_config.onResume
                         : s.key == GemerktKey ? m_config.onGemerkt
                                               : m_config.onNew;
        run();
        intoContent();
        return true;
    }
    case RightAction::Choose:
        // "All" is chosen with an empty id, the form in which onSelect expects it.
        choose(s.key == AllKey ? std::nullopt : categoryIdOf(s.key));
        return true;
    }
    return false;
}

// Brings the focus into the column from outside. The result tells the caller whether it was
// entered; when collapsed that is promised ahead, as the focus follows a frame later.
bool CategorySidebar::enter()
{
    // The saved category is not listed yet while the categories still
    // load: not entered, so the shell tries again.
    if (!isVisible() || savedCategoryPending())
        return false;
    m_skipNextPreview = true;
    if (!m_collapsed)
        return firstFocus();
    // The list sits in the hidden panel and cannot take the focus yet. The panel is shown first,
    // and a frame passes so the layout can give the viewport the height jumpTo needs.
    m_collapsed = false;
    applyCollapsed();
    afterNextFrame(this, [this] {
        if (isVisible())
            firstFocus();
    });
    return true;
}

bool CategorySidebar::savedCategoryPending() const
{
    return m_config.selectedId && m_config.categories.isEmpty();
}

// Goes to the selected category if it is listed, else to continue watching, else to "all". A
// selected id missing from the list falls through to the latter two.
bool CategorySidebar::firstFocus()
{
    if (m_config.selectedId) {
        const int row = m_model->rowOf(sidebar::categoryKey(*m_config.selectedId));
        if (row >= 0) {
            jumpTo(row);
            return true;
        }
    }
    if (!DirectionalFocus::canTakeFocus(m_list))
        return false;
    const int resume = m_model->rowOf(sidebar::ResumeKey);
    jumpTo(resume >= 0 ? resume : m_model->rowOf(sidebar::AllKey));
    return true;
}

// Folds or unfolds the column as the focus leaves or enters it, only when a width is configured. A
// null `now`, as when the application loses the focus, counts as outside.
void CategorySidebar::focusChanged(QWidget *now)
{
    if (!m_config.width || !isVisible())
        return;
    const bool collapsed = !(now && (now == this || isAncestorOf(now)));
    // Most focus changes stay on one side; returning here spares the layout a needless pass.
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    applyCollapsed();
}

} // namespace vyl
