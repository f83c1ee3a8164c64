/*
 * Shows the private categories as a list of cards, or a page with a create button when there are
 * none, and runs the dialogs that add, change and delete them. The data stays in PrivateLibrary;
 * m_shown is the page's copy of the visible categories, taken in rebuild(), and the card rows, the
 * menu and the focus code index into it. The add, edit and remove coroutines send their change to
 * PrivateLibrary and leave the cards alone; its revisionChanged signal leads back to rebuild(). As
 * the page can be destroyed while a dialog or a write is pending, the coroutines hold it by
 * QPointer.
 */
#include "features/library/private_library_screen.h"

#include "core/library/library_card_model.h"
#include "core/library/private_library.h"
#include "core/profiles/profile_manager.h"
#include "features/library/library_card_view.h"
#include "features/library/library_widgets.h"
#include "features/library/private_category_screen.h"
#include "features/library/source_edit_screen.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/settings_widgets.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vyl {

namespace {

constexpr int CardRowHeight = 84;

// The text is in the language current at the call, so a caller that keeps it has to ask again
// after a language change, as rebuild() does for the cards.
QString kindLabel(PrivateKind kind)
{
    const auto tx = L::of();
    switch (kind) {
    case PrivateKind::Video:
        return tx->libkindVideo();
    case PrivateKind::Series:
        return tx->libkindSeries();
    case PrivateKind::Image:
        return tx->libkindImage();
    }
    // Reached only by a value outside the three cases. The switch has no default, so the compiler
    // can warn when a kind is added and not handled.
    return tx->libkindVideo();
}

// parent must not be null: its pixel ratio sets the sharpness of the picture, which is drawn once
// here.
QLabel *iconLabel(QStringView icon, int size, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(appPixmap(icon, color, size, parent->devicePixelRatioF()));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// White at an alpha of 140 out of 255, about 55 percent, so the background shows through.
QColor outlineColour(const QWidget *)
{
    return QColor(255, 255, 255, 140);
}

// Asks for the category, stores it, opens the source editor on it and at last puts the focus on
// its card. self is taken by value, so it lives in the coroutine's frame and reads null once the
// page is destroyed.
QCoro::Task<void> runNewCategory(QPointer<PrivateLibraryScreen> self)
{
    auto *dialog = new CategoryDialog(std::nullopt, self);
    const std::optional<libview::CategoryChoice> choice = co_await dialog->ask();
    if (!choice)
        co_return;
    // Shared between this coroutine and the storing task, so the result has a place to land
    // whichever of the two ends first. The id in it may be used only after the store has
    // succeeded.
    auto made = std::make_shared<PrivateCategory>();
    // Captures nothing on purpose: a coroutine copies its parameters into its frame, while
    // captures stay in the lambda object and would dangle if that went away before the task ended.
    const auto add = [](std::shared_ptr<PrivateCategory> made, libview::CategoryChoice choice) -> QCoro::Task<void> {
        *made = co_await PrivateLibrary::instance().addCategory(choice.adult, choice.kind, choice.name);
    };
    if (!co_await libraryChangeStored(self, add(made, *choice)))
        co_return;
    // The user may have left while the category was stored. It stays stored then, but no editor
    // opens over whatever is shown now.
    if (!self || !self->isVisible())
        co_return;
    co_await routes::openAndWait(self, new SourceEditScreen(made->id));
    if (self)
        self->focusCategory(made->id);
}

QCoro::Task<void> runEditCategory(QPointer<PrivateLibraryScreen> self, PrivateCategory category)
{
    auto *dialog = new CategoryDialog(category, self);
    const std::optional<libview::CategoryChoice> choice = co_await dialog->ask();
    if (!choice)
        co_return;
    co_await libraryChangeStored(
        self, PrivateLibrary::instance().updateCategory(category.id, choice->adult, choice->kind, choice->name));
}

QCoro::Task<void> runRemoveCategory(QPointer<PrivateLibraryScreen> self, PrivateCategory category)
{
    const auto tx = L::of();
    auto *dialog = new AppDialog(self);
    dialog->setObjectName(QStringLiteral("removeCategoryDialog"));
    dialog->setTitle(tx->libdeleteCategoryTitle());
    auto *body = plainLabel(tx->libdeleteCategoryBody(category.name), dialog);
    body->setWordWrap(true);
    dialog->addContent(body);
    dialog->addAction(tx->actionCancel(), 0, false, true);
    dialog->addAction(tx->libremove(), 1, true);
    const std::optional<int> answer = co_await dialog->run();
    // An empty optional also differs from 1, so closing the dialog without an answer deletes
    // nothing, the same as Cancel with its 0.
    if (answer != 1)
        co_return;
    co_await libraryChangeStored(self, PrivateLibrary::instance().deleteCategory(category.id));
}

} // namespace

// ---------------------------------------------------------------------------
// CategoryDialog

CategoryDialog::CategoryDialog(const std::optional<PrivateCategory> &category, QWidget *parent) : AppDialog(parent)
{
    // Serves both cases: a given category fills in name, kind and adult switch, while nullopt
    // starts with an empty name, Video and the switch off.
    const auto tx = L::of();
    setObjectName(QStringLiteral("categoryDialog"));
    setTitle(category ? tx->libeditCategory() : tx->libnewCategory());
    auto *form = new QWidget(this);
    form->setFixedWidth(460);
    auto *v = new QVBoxLayout(form);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(libraryFieldLabel(tx->libname(), form));
    m_name = new TvTextField(form);
    m_name->setObjectName(QStringLiteral("name"));
    followPageDirection(m_name->lineEdit());
    m_name->lineEdit()->setPlaceholderText(tx->libnameHint());
    m_name->setText(category ? category->name : QString());
    v->addWidget(m_name);
    v->addSpacing(8);
    v->addWidget(libraryFieldLabel(tx->libcontentKind(), form));
    // The order has to match the array in setKind(), which pairs rows and kinds by index.
    for (PrivateKind kind : {PrivateKind::Video, PrivateKind::Series, PrivateKind::Image}) {
        auto *row = new SettingsTile(QString(), kindLabel(kind), QString(), form);
        row->setObjectName(QStringLiteral("kind-") + kindWord(kind));
        row->setChevron(false);
        // kind is captured by value because the loop variable is gone by the time of a click.
        connect(row, &QPushButton::clicked, this, [this, kind] { setKind(kind); });
        m_kinds.append(row);
        v->addWidget(new FocusRing(row, 12, form));
    }
    auto *line = new QFrame(form);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,40);"));
    v->addWidget(line);
    m_adult = new SettingsSwitch(QStringLiteral("lock"), tx->libadultOnly(), tx->libadultOnlyHint(),
                                 category && category->adult, form);
    m_adult->setObjectName(QStringLiteral("adult"));
    v->addWidget(new FocusRing(m_adult, 12, form));
    addContent(form);
    // Has to follow the loop above, since it marks the rows collected in m_kinds.
    setKind(category ? category->kind : PrivateKind::Video);

    addAction(tx->actionCancel(), 0)->setObjectName(QStringLiteral("cancel"));
    m_confirm = addCustomAction(
        category ? tx->actionSave() : tx->libcreate(),
        [this] {
            // The choice is kept before closing because ask() reads it once run() has ended. Input
            // that categoryChoice turns down gives no value, and closeWith(1) is not reached.
            m_choice = libview::categoryChoice(m_adult->isChecked(), m_kind, m_name->text());
            if (m_choice)
                closeWith(1);
        },
        true);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    // Submitting the name moves on to the first kind row instead of confirming the dialog.
    m_name->setOnSubmitted([this](const QString &) { m_kinds.first()->setFocus(Qt::TabFocusReason); });
    setInitialFocus(m_name);
}

// Makes the rows act as one radio group by repainting all of them on each change. For Image, row 2
// gets the checked icon in the accent colour, and rows 0 and 1 the unchecked one in the muted
// colour.
void CategoryDialog::setKind(PrivateKind kind)
{
    m_kind = kind;
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    // Needs an entry for every row in m_kinds, as the loop runs to the number of rows.
    const PrivateKind kinds[] = {PrivateKind::Video, PrivateKind::Series, PrivateKind::Image};
    for (int i = 0; i < m_kinds.size(); ++i) {
        const bool on = kinds[i] == kind;
        m_kinds[i]->setIconName(on ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"));
        m_kinds[i]->setIconColor(on ? accent : muted);
        m_kinds[i]->setProperty("vylSelected", on);
    }
}

// Gives the choice only when the confirm button closed the dialog with 1; Cancel, no answer and a
// destroyed dialog all give nullopt.
QCoro::Task<std::optional<libview::CategoryChoice>> CategoryDialog::ask()
{
    // This is a member coroutine, so after the wait its own object may be gone; self is tested
    // before m_choice is touched.
    QPointer<CategoryDialog> self(this);
    const std::optional<int> answer = co_await run();
    if (!self || answer != 1)
        co_return std::nullopt;
    std::optional<libview::CategoryChoice> choice = m_choice;
    co_return choice;
}

// ---------------------------------------------------------------------------
// PrivateLibraryScreen

PrivateLibraryScreen::PrivateLibraryScreen(QWidget *parent)
    : SectionPage(QStringLiteral("library"), QString(), TitleBar::Label, parent)
{
    setObjectName(QStringLiteral("PrivateLibraryScreen"));
    DirectionalFocus::installDefaultTraversal();
    bindPageTitle(&L::navPrivate);
    m_add = makeAppBarAction(u"add", &L::libnewCategoryTooltip, QStringLiteral("library-add"));
    connect(m_add, &QToolButton::clicked, this, &PrivateLibraryScreen::newCategory);
    addAppBarAction(m_add);
    // The add button sits at the right edge, above the bottom bar's last
    // entry: Down enters the content (the centred "create first" button or
    // the cards) rather than whatever lies straight below the button.
    setTopBarDownEntersContent(true);

    // Created before buildList(), which hands the model to the card view.
    m_model = new LibraryCardModel(this);
    m_stack = new QStackedWidget;
    m_emptyPage = buildEmpty();
    m_listPage = buildList();
    m_stack->addWidget(m_emptyPage);
    m_stack->addWidget(m_listPage);
    setContent(m_stack);

    connect(&PrivateLibrary::instance(), &PrivateLibrary::revisionChanged, this, &PrivateLibraryScreen::rebuild);
    // A negative action means the card itself was triggered. Any other is a button on it, and as
    // rebuild() gives each card just one, that opens the menu.
    connect(m_list, &LibraryCardView::triggered, this, [this](int row, int action) {
        if (row < 0 || row >= m_shown.size())
            return;
        if (action < 0)
            openCategory(m_shown.at(row).id);
        else
            openMenu(row);
    });
    // The cards' lines are made of texts of the table.
    onLanguage(this, [this](const L &) { rebuild(); });
}

QWidget *PrivateLibraryScreen::buildEmpty()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("library-empty"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(32, 24, 32, 24);
    // With 1 part of stretch above and 2 below, the block sits over the middle: 300 spare pixels
    // become 100 above and 200 below.
    v->addStretch(1);
    v->addWidget(iconLabel(u"folder", 64, outlineColour(this), page));
    auto *title = plainLabel(QString(), page);
    bindText(title, &L::libownLibraryTitle);
    QFont f = title->font();
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    auto *body = plainLabel(QString(), page);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    body->setFixedWidth(560);
    onLanguage(body, [body](const L &l) {
        // The text goes in first because the height is measured from it. Each language wraps
        // differently at 560 pixels, so the minimum height is worked out again every time.
        setPlainText(body, l.libownLibraryBody());
        body->setMinimumHeight(body->heightForWidth(560));
    });
    v->addWidget(body, 0, Qt::AlignHCenter);
    v->addSpacing(16);
    m_createFirst = new QPushButton(appIcon(u"add", QColor(255, 255, 255), 20), QString(), page);
    bindText(m_createFirst, &L::libcreateFirstCategory);
    m_createFirst->setObjectName(QStringLiteral("library-create-first"));
    m_createFirst->setProperty("vylRole", QStringLiteral("filled"));
    m_createFirst->setAutoDefault(false);
    connect(m_createFirst, &QPushButton::clicked, this, &PrivateLibraryScreen::newCategory);
    v->addWidget(new FocusRing(m_createFirst, 12, page), 0, Qt::AlignHCenter);
    v->addStretch(2);
    return page;
}

// The cards and the hint share one scroll area, so the hint moves along with the list instead of
// staying fixed at the bottom.
QWidget *PrivateLibraryScreen::buildList()
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 8, 0, 16);
    v->setSpacing(0);
    m_list = new LibraryCardView(m_model, CardRowHeight, true, body);
    m_list->setObjectName(QStringLiteral("library-categories"));
    v->addWidget(m_list);
    v->addSpacing(8);
    auto *hint = plainLabel(QString(), body);
    bindText(hint, &L::libfilesStayHint);
    hint->setObjectName(QStringLiteral("library-hint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    QFont f = hint->font();
    f.setPixelSize(12);
    hint->setFont(f);
    QPalette pal = hint->palette();
    pal.setColor(QPalette::WindowText, outlineColour(this));
    hint->setPalette(pal);
    v->addWidget(hint);
    // Takes up the spare height, so a short list stays at the top.
    v->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

// Reads the visible categories again and remakes all cards, then restores the current row and the
// focus as far as they still fit.
void PrivateLibraryScreen::rebuild()
{
    const auto tx = L::of();
    const bool kids = ProfileManager::instance().active().isKids;
    m_shown = PrivateLibrary::instance().visible(kids);
    // Focus and row are read before the cards and the shown page change; afterwards they would
    // describe the new state. Without a current card the row is -1.
    const bool hadFocus = DirectionalFocus::focusInside(m_stack);
    const int keepRow = m_list->currentIndex().row();
    QList<LibraryCard> cards;
    for (const PrivateCategory &c : m_shown) {
        LibraryCard card;
        card.id = c.id;
        card.icon = libview::kindIcon(c.kind);
        card.title = c.name;
        card.lock = c.adult;
        card.subtitle = kindLabel(c.kind) + QStringLiteral(" · ") + tx->libsourceCount(int(c.sources.size()));
        card.actions = {QStringLiteral("more_vert")};
        card.tooltips = {tx->libmore()};
        cards.append(card);
    }
    m_model->setCards(cards);
    m_stack->setCurrentWidget(m_shown.isEmpty() ? m_emptyPage : m_listPage);
    // The place is kept by position, not by category. With row 2 current among four cards,
    // deleting that one leaves three, and row 2 is now the card that followed it. Had row 3 been
    // current, it would be out of range and the current card stays as setCards() left it.
    if (keepRow > 0 && keepRow < m_model->rowCount())
        m_list->setCurrentIndex(m_model->index(keepRow));
    // The focus stays on the page when its part is replaced.
    if (hadFocus && !DirectionalFocus::focusInside(m_stack->currentWidget())) {
        if (m_shown.isEmpty())
            m_createFirst->setFocus(Qt::OtherFocusReason);
        else
            m_list->setFocus(Qt::OtherFocusReason);
    }
}

// Returns whether the focus really arrived, since setFocus() has no effect on a widget that cannot
// take it.
bool PrivateLibraryScreen::enterContent()
{
    if (m_shown.isEmpty()) {
        m_createFirst->setFocus(Qt::OtherFocusReason);
        return m_createFirst->hasFocus();
    }
    m_list->setFocus(Qt::OtherFocusReason);
    return m_list->hasFocus();
}

// Searches m_shown, so an id that the last rebuild() did not include changes neither the current
// card nor the focus.
void PrivateLibraryScreen::focusCategory(const QString &id)
{
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_shown.at(row).id != id)
            continue;
        m_list->setCurrentIndex(m_model->index(row));
        m_list->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void PrivateLibraryScreen::newCategory()
{
    // The returned task can be dropped: a QCoro task starts at once and runs on without its
    // handle.
    runNewCategory(QPointer<PrivateLibraryScreen>(this));
}

void PrivateLibraryScreen::editCategory(const QString &id)
{
    // Looked up afresh by id, so a category deleted in the meantime is passed over. The coroutine
    // gets its own copy, which later changes to the library do not touch.
    if (const auto c = PrivateLibrary::instance().category(id))
        runEditCategory(QPointer<PrivateLibraryScreen>(this), *c);
}

void PrivateLibraryScreen::removeCategory(const QString &id)
{
    if (const auto c = PrivateLibrary::instance().category(id))
        runRemoveCategory(QPointer<PrivateLibraryScreen>(this), *c);
}

void PrivateLibraryScreen::openCategory(const QString &id)
{
    // nullopt means no limit to a folder; an empty string would instead ask for the group of files
    // in the sources' roots.
    routes::open(this, new PrivateCategoryScreen(id, std::nullopt));
}

void PrivateLibraryScreen::manageSources(const QString &id)
{
    routes::open(this, new SourceEditScreen(id));
}

QMenu *PrivateLibraryScreen::openMenu(int row)
{
    if (row < 0 || row >= m_shown.size())
        return nullptr;
    // The entries keep the id, not the row: a rebuild() while the menu is open could put another
    // category on that row.
    const QString id = m_shown.at(row).id;
    const auto tx = L::of();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("library-menu"));
    // The menu deletes itself on closing, so the returned pointer is good only while it is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PrivateLibraryScreen> self(this);
    menu->addAction(appIcon(u"settings", QColor(255, 255, 255, 220), 20), tx->libmanageSources(), this,
                    [self, id] { if (self) self->manageSources(id); });
    menu->addAction(appIcon(u"edit", QColor(255, 255, 255, 220), 20), tx->librenameOrKind(), this,
                    [self, id] { if (self) self->editCategory(id); });
    menu->addAction(appIcon(u"delete", QColor(255, 255, 255, 220), 20), tx->libremove(), this,
                    [self, id] { if (self) self->removeCategory(id); });
    const QRect action =
        LibraryCardDelegate::actionRect(m_list->visualRect(m_model->index(row)), 0, 1);
    // The rectangle is in viewport coordinates and popup() wants screen ones. Unlike exec(),
    // popup() returns at once, so the open menu can be handed to the caller.
    menu->popup(m_list->viewport()->mapToGlobal(action.bottomLeft()));
    // Marks the first entry, so the keys have a starting point without a mouse.
    menu->setActiveAction(menu->actions().first());
    return menu;
}

} // namespace vyl
