/*
 * Lets the user walk through folders and closes the page with the chosen path. Everything meets in
 * openFolder: the storage chips, the parent entry and the subfolders all lead there, and it takes
 * a new listing, rebuilds the page and places the focus. The build methods of the two screens lay
 * out that stored state with the help of the shared base class. Each screen first appears without
 * a folder, searches the storage places and opens a starting folder once the result is in.
 */
#include "features/settings/file_browser_screen.h"

#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/focus_ring.h"
#include "features/shared/focus_wrap.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFrame>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>

namespace vyl {

namespace {

// The storage places; none when the search fails.
QCoro::Task<QList<SpeicherOrt>> storagePlaces()
{
    // A failed search looks to the callers like one that found no place, so they still reach their
    // fallback folder.
    try {
        co_return co_await SpeicherOrte::alle();
    } catch (const std::exception &) {
        co_return QList<SpeicherOrt>{};
    }
}

QString nameOf(const QString &path)
{
    // fileName() is empty for a path that ends in a slash. So "/media/usb" gives "usb", while "/"
    // is shown whole.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

SettingsTile *entryTile(const QString &icon, const QString &title, bool chevron, QWidget *parent)
{
    auto *t = new SettingsTile(icon, title, QString(), parent);
    t->setChevron(chevron);
    t->setSingleLine(true);
    return t;
}

} // namespace

// ---------------------------------------------------------------------------
// BrowserPage

BrowserPage::BrowserPage(const QString &key, const QString &title, QWidget *parent) : SettingsPage(key, title, parent) {}

void BrowserPage::openFolder(const QString &folder)
{
    // The listing has to be in place before rebuild(), which draws from it, and the focus comes
    // last because it goes to a row of the rebuilt page. m_shown stays true from the first folder
    // on, even if a later one cannot be read.
    m_listing = listFolder(folder, m_extensions);
    m_shown = true;
    rebuild();
    focusStart();
}

std::optional<QString> BrowserPage::shownFolder() const
{
    // Before the first openFolder the listing holds no folder, so none is reported instead of an
    // empty path.
    return m_shown ? std::optional<QString>(m_listing.folder) : std::nullopt;
}

void BrowserPage::choose(const QString &path) { routes::close(this, QVariant(path)); }

void BrowserPage::focusStart()
{
    // The rows are found by the object names given while building. When picking a file there is no
    // "take" row, so the parent entry gets the focus; where there is no parent either, it is
    // "entry-0". If none of them exists, the focus is left alone.
    if (auto *take = row<QPushButton>(QStringLiteral("take")))
        take->setFocus(Qt::OtherFocusReason);
    else if (auto *first = row<QPushButton>(QStringLiteral("parent")))
        first->setFocus(Qt::OtherFocusReason);
    else if (auto *entry = row<QPushButton>(QStringLiteral("entry-0")))
        entry->setFocus(Qt::OtherFocusReason);
}

void BrowserPage::addHeader(SettingsList *list)
{
    // An ellipsis stands in for the path until the first folder is open.
    auto *path = plainLabel(m_shown ? m_listing.folder : QStringLiteral("\u2026"), list->body());
    path->setObjectName(QStringLiteral("path"));
    QFont f = path->font();
    f.setBold(true);
    path->setFont(f);
    path->setWordWrap(true);
    path->setContentsMargins(4, 4, 4, 4);
    list->addWidget(path);
    if (m_shown && !m_listing.readable) {
        auto *error = plainLabel(L::of(this)->setbFolderNotReadable(), list->body());
        error->setObjectName(QStringLiteral("error"));
        error->setWordWrap(true);
        error->setContentsMargins(4, 2, 4, 2);
        error->setStyleSheet(QStringLiteral("color: #e5484d;"));
        list->addWidget(error);
    }
}

// Adds nothing until a folder has been opened. Folders come before files and share one counter:
// with two folders and three files the names run from entry-0 to entry-4, and the first file is
// entry-2.
void BrowserPage::addEntries(SettingsList *list, bool filesEnabled, const QString &emptyText)
{
    if (!m_shown)
        return;
    auto *rows = new QWidget(list->body());
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto add = [rows, column](QPushButton *tile) { column->addWidget(new FocusRing(tile, 12, rows)); };
    // The parent entry is not counted in i, so a folder that offers only the way up still gets the
    // empty text.
    if (const std::optional<QString> up = parentFolder(m_listing.folder)) {
        auto *t = entryTile(QStringLiteral("expand_less"), L::of(this)->setbParentFolder(), false, rows);
        t->setObjectName(QStringLiteral("parent"));
        // The path is copied into the handler, since up ends with this block.
        connect(t, &QPushButton::clicked, this, [this, folder = *up] { openFolder(folder); });
        add(t);
    }
    int i = 0;
    for (const QString &folder : m_listing.folders) {
        auto *t = entryTile(QStringLiteral("folder"), nameOf(folder), true, rows);
        t->setObjectName(QStringLiteral("entry-%1").arg(i++));
        t->setProperty("vylPath", folder);
        connect(t, &QPushButton::clicked, this, [this, folder] { openFolder(folder); });
        add(t);
    }
    for (const QString &file : m_listing.files) {
        auto *t = entryTile(QStringLiteral("description"), nameOf(file), false, rows);
        t->setObjectName(QStringLiteral("entry-%1").arg(i++));
        t->setProperty("vylPath", file);
        // When a folder is being picked, files are still listed to show what it holds, but they
        // cannot be chosen.
        t->setEnabled(filesEnabled);
        if (filesEnabled)
            connect(t, &QPushButton::clicked, this, [this, file] { choose(file); });
        add(t);
    }
    // For an unreadable folder addHeader already shows an error, and calling it empty would be
    // misleading.
    if (i == 0 && m_listing.readable) {
        auto *empty = plainLabel(emptyText, rows);
        empty->setObjectName(QStringLiteral("empty"));
        empty->setWordWrap(true);
        empty->setContentsMargins(4, 8, 4, 8);
        empty->setProperty("vylRole", QStringLiteral("subtle"));
        column->addWidget(empty);
    }
    // Only the widgets inside rows take part in the wrapping; the header, chips and buttons above
    // stay outside it.
    list->addWidget(new FocusWrap(rows, list, true, list->body()));
}

QPushButton *BrowserPage::chip(const QString &icon, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setIcon(appIcon(icon, palette().color(QPalette::WindowText), 18));
    b->setProperty("vylRole", QStringLiteral("chip"));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// ---------------------------------------------------------------------------
// FileBrowserScreen

FileBrowserScreen::FileBrowserScreen(QStringList extensions, const QString &title, bool pickFolder, QWidget *parent)
    : BrowserPage(QStringLiteral("filebrowser"), title, parent), m_pickFolder(pickFolder)
{
    setObjectName(QStringLiteral("FileBrowserScreen"));
    // Assigned here because the field belongs to the base class and cannot stand in the
    // initialiser list. It must be set before the first openFolder, which passes it to listFolder.
    m_extensions = std::move(extensions);
    rebuild();
    runPageAction<QList<SpeicherOrt>>(
        [](QObject *) { return storagePlaces(); },
        [this](const QList<SpeicherOrt> &places) {
            // The roots are collected before openFolder, because its rebuild makes the chips from
            // them.
            for (const SpeicherOrt &p : places)
                m_roots << p.path;
            // Without any storage place the browser starts in the working directory of the
            // program.
            openFolder(m_roots.isEmpty() ? QDir::currentPath() : m_roots.first());
        });
}

void FileBrowserScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    addHeader(list);
    // The button returns the folder of the listing, so it waits until there is one.
    if (m_pickFolder && m_shown) {
        auto *take = new QPushButton(tx->setbTakeThisFolder(), list->body());
        take->setObjectName(QStringLiteral("take"));
        take->setProperty("vylRole", QStringLiteral("filled"));
        take->setIcon(appIcon(QStringLiteral("check"), palette().color(QPalette::HighlightedText), 20));
        take->setAutoDefault(false);
        connect(take, &QPushButton::clicked, this, [this] { choose(m_listing.folder); });
        list->addRow(take);
    }
    // A single root was already opened at the start, so chips appear only when there is a choice.
    if (m_roots.size() > 1) {
        auto *chips = new QWidget(list->body());
        auto *h = new QHBoxLayout(chips);
        h->setContentsMargins(0, 0, 0, 0);
        int i = 0;
        for (const QString &root : m_roots) {
            // On Android the internal storage is typically /storage/emulated/0, for which nameOf
            // would give just "0"; such a root gets a readable name and its own icon. A root like
            // /storage/1A2B-3C4D is shown as "1A2B-3C4D".
            const bool internal = root.contains(QLatin1String("emulated"));
            auto *c = chip(internal ? QStringLiteral("memory") : QStringLiteral("save"),
                           internal ? tx->setbStorageInternal() : nameOf(root), chips);
            c->setObjectName(QStringLiteral("root-%1").arg(i++));
            connect(c, &QPushButton::clicked, this, [this, root] { openFolder(root); });
            h->addWidget(new FocusRing(c, 16, chips));
        }
        h->addStretch(1);
        list->addWidget(chips);
    }
    auto *divider = new QFrame(list->body());
    divider->setFrameShape(QFrame::HLine);
    list->addWidget(divider);
    addEntries(list, !m_pickFolder, m_pickFolder ? tx->setbFolderEmpty() : tx->setbNoMatchingFiles());
}

// ---------------------------------------------------------------------------
// DirectoryBrowserScreen

DirectoryBrowserScreen::DirectoryBrowserScreen(std::optional<QString> initialPath, QWidget *parent)
    : BrowserPage(QStringLiteral("folderbrowser"), L::of()->libchooseFolder(), parent)
{
    setObjectName(QStringLiteral("DirectoryBrowserScreen"));
    // This button sits in the app bar, outside the list, so it is made once and build() only shows
    // or hides it. It has to exist before the first rebuild(), as build() uses it unchecked.
    m_thisOne = new QPushButton(L::of(this)->setbPickFolderThis(), this);
    m_thisOne->setObjectName(QStringLiteral("thisOne"));
    m_thisOne->setIcon(appIcon(QStringLiteral("check"), palette().color(QPalette::WindowText), 20));
    m_thisOne->setAutoDefault(false);
    m_thisOne->setVisible(false);
    connect(m_thisOne, &QPushButton::clicked, this, [this] { choose(m_listing.folder); });
    addAppBarAction(m_thisOne);
    // Set before rebuild(), so that the rescan chip is drawn busy and disabled during this first
    // search too.
    m_searching = true;
    rebuild();
    [](QPointer<DirectoryBrowserScreen> self, std::optional<QString> initial) -> QCoro::Task<void> {
        const QList<SpeicherOrt> places = co_await storagePlaces();
        if (!self)
            co_return;
        self->m_places = places;
        // Cleared before openFolder, whose rebuild would otherwise draw the chip as still busy.
        self->m_searching = false;
        // The given path counts only if it is an existing directory. A blank one, a deleted folder
        // or the path of a file leads to the first storage place, or to the working directory if
        // there is none.
        if (initial && !initial->trimmed().isEmpty() && QFileInfo(*initial).isDir())
            self->openFolder(*initial);
        else
            self->openFolder(places.isEmpty() ? QDir::currentPath() : places.first().path);
    }(QPointer<DirectoryBrowserScreen>(this), std::move(initialPath));
}

void DirectoryBrowserScreen::rescan()
{
    // Only one search runs at a time, and the one begun by the constructor counts as well.
    if (m_searching)
        return;
    m_searching = true;
    // Shows the busy chip before the search begins.
    rebuild();
    [](QPointer<DirectoryBrowserScreen> self) -> QCoro::Task<void> {
        const QList<SpeicherOrt> places = co_await storagePlaces();
        if (!self)
            co_return;
        self->m_places = places;
        self->m_searching = false;
        // Rebuilds without openFolder, so the listing is kept as it was. The chip was disabled
        // during the search and could not hold the focus, so its name is passed along.
        self->rebuild(QStringLiteral("rescan"));
    }(QPointer<DirectoryBrowserScreen>(this));
}

QWidget *DirectoryBrowserScreen::buildChips(QWidget *parent)
{
    const auto tx = L::of(this);
    auto *chips = new QWidget(parent);
    auto *h = new QHBoxLayout(chips);
    h->setContentsMargins(0, 0, 0, 0);
    int i = 0;
    for (const SpeicherOrt &place : m_places) {
        QPushButton *c = nullptr;
        // Every kind of place needs a case that sets c, because c is used right after the switch
        // without a check.
        switch (place.art) {
        case SpeicherArt::intern:
            c = chip(QStringLiteral("memory"), tx->setbStorageInternal(), chips);
            break;
        case SpeicherArt::wechsel:
            c = chip(QStringLiteral("save"), tx->setbStorageRemovable() + QStringLiteral(" (") + place.label + u')',
                     chips);
            break;
        case SpeicherArt::rechner:
            c = chip(QStringLiteral("folder"), place.label, chips);
            break;
        }
        c->setObjectName(QStringLiteral("place-%1").arg(i++));
        // The handler keeps its own copy of the path, independent of m_places, which a rescan
        // replaces.
        connect(c, &QPushButton::clicked, this, [this, path = place.path] { openFolder(path); });
        h->addWidget(new FocusRing(c, 16, chips));
    }
    auto *rescanChip = chip(QStringLiteral("refresh"), tx->setbStorageRescan(), chips);
    rescanChip->setObjectName(QStringLiteral("rescan"));
    rescanChip->setEnabled(!m_searching);
    if (m_searching) {
        // A small turning ring stands where the refresh icon was.
        QPixmap room(18, 18);
        // The empty picture has the 18 by 18 size of the usual icon, so the text of the chip stays
        // where it was.
        room.fill(Qt::transparent);
        rescanChip->setIcon(QIcon(room));
        auto *ring = new BusySpinner(rescanChip);
        ring->setObjectName(QStringLiteral("rescanBusy"));
        ring->setFixedSize(18, 18);
        QPalette colours = ring->palette();
        // The chip is disabled while searching, and that disables its child ring too. Giving the
        // disabled state the active colour keeps the ring from being greyed out.
        colours.setColor(QPalette::Disabled, QPalette::WindowText, colours.color(QPalette::Active, QPalette::WindowText));
        ring->setPalette(colours);
        // A layout inside the button puts the ring over the room left free; the margin of 12 moves
        // it in from the edge.
        auto *inside = new QHBoxLayout(rescanChip);
        inside->setContentsMargins(12, 0, 0, 0);
        inside->addWidget(ring, 0, Qt::AlignLeft | Qt::AlignVCenter);
        inside->addStretch(1);
    }
    connect(rescanChip, &QPushButton::clicked, this, &DirectoryBrowserScreen::rescan);
    h->addWidget(new FocusRing(rescanChip, 16, chips));
    h->addStretch(1);
    return chips;
}

void DirectoryBrowserScreen::build(SettingsList *list)
{
    const auto tx = L::of(this);
    // Without a shown folder a click would close the page with an empty path.
    m_thisOne->setVisible(m_shown);
    addHeader(list);
    list->addWidget(buildChips(list->body()));
    if (m_shown) {
        auto *take = new QPushButton(tx->setbTakeThisFolder(), list->body());
        take->setObjectName(QStringLiteral("take"));
        take->setProperty("vylRole", QStringLiteral("filled"));
        take->setIcon(appIcon(QStringLiteral("check"), palette().color(QPalette::HighlightedText), 20));
        take->setAutoDefault(false);
        // The folder is read from the listing at the moment of the click.
        connect(take, &QPushButton::clicked, this, [this] { choose(m_listing.folder); });
        list->addRow(take);
    }
    auto *divider = new QFrame(list->body());
    divider->setFrameShape(QFrame::HLine);
    list->addWidget(divider);
    // This screen returns folders only, so any files in the listing appear as disabled rows.
    addEntries(list, false, tx->setbNoSubfolders());
}

} // namespace vyl
