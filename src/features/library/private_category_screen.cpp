#include "features/library/private_category_screen.h"

#include "core/images/image_loader.h"
#include "core/library/cover_resolver.h"
#include "core/library/library_card_model.h"
#include "core/library/library_pictures.h"
#include "core/library/library_listing.h"
#include "core/library/library_scanner.h"
#include "core/library/category_cards.h"
#include "core/library/library_view_rules.h"
#include "core/library/private_library.h"
#include "features/library/image_viewer_screen.h"
#include "features/library/library_card_view.h"
#include "features/library/source_edit_screen.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

constexpr int VideoRowHeight = 100;
// Covers are decoded at twice their shown size, photos at 320 wide.
const QSize CoverBounds(120, 168);
const QSize PhotoBounds(320, 4096);

// What the end of a scan adds to what its sources told as they were read.
struct ScanResult {
    QList<SourceProblem> failed;
    bool timedOut = false;
    int foldersRead = 0;
    int foldersTotal = 0;
};

QUrl pictureUrl(const QString &path)
{
    return CoverResolver::isNetworkCover(path) ? QUrl(path) : QUrl::fromLocalFile(path);
}

QCoro::Task<void> editSourcesAndReload(QPointer<PrivateCategoryScreen> self, QString id)
{
    co_await routes::openAndWait(self, new SourceEditScreen(id));
    if (self)
        self->reload();
}

// Shows the cover a lookup finds (the placeholder stays when there is none).
QCoro::Task<void> loadCover(QPointer<LibraryCardModel> model, QPersistentModelIndex row,
                            QCoro::Task<std::optional<QString>> lookup)
{
    std::optional<QString> cover;
    try {
        cover = co_await std::move(lookup);
    } catch (...) {
        cover.reset();
    }
    if (!model)
        co_return;
    if (!cover) {
        model->setPictureFailed(row);
        co_return;
    }
    const QImage image = co_await ImageLoader::instance().load(pictureUrl(*cover), CoverBounds);
    if (model)
        model->setPicture(row, image);
}

QCoro::Task<void> loadPhoto(QPointer<LibraryCardModel> model, QPersistentModelIndex row, MediaEntry entry)
{
    // The model goes with the page: a fetch still running then ends.
    const LibraryPictures::Loaded loaded =
        co_await LibraryPictures::fetch(LibImage::fromEntry(entry), PhotoBounds, QPointer<QObject>(model.data()));
    if (!model)
        co_return;
    if (loaded.again)
        model->setPictureUnasked(row);
    else
        model->setPicture(row, loaded.image);
}

} // namespace

PrivateCategoryScreen::PrivateCategoryScreen(QString categoryId, std::optional<QString> folder, QWidget *parent)
    : SectionPage(QStringLiteral("library-category"), QString(), TitleBar::Label, parent), m_id(std::move(categoryId)),
      m_folder(std::move(folder))
{
    setObjectName(QStringLiteral("PrivateCategoryScreen"));
    DirectionalFocus::installDefaultTraversal();
    if (const auto c = PrivateLibrary::instance().category(m_id))
        m_kind = c->kind;
    buildActions();

    m_model = new LibraryCardModel(this);
    m_arranger = new CategoryArranger(m_folder, this);
    connect(m_arranger, &CategoryArranger::arranged, this, &PrivateCategoryScreen::showArranged);
    m_outer = new QStackedWidget;
    m_missing = plainLabel(L::of()->libcategoryMissing(), m_outer);
    m_missing->setObjectName(QStringLiteral("category-missing"));
    m_missing->setAlignment(Qt::AlignCenter);
    m_outer->addWidget(m_missing);
    m_noSources = buildNoSources();
    m_outer->addWidget(m_noSources);
    m_body = new QStackedWidget;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_notice = plainLabel(QString(), content);
    m_notice->setObjectName(QStringLiteral("category-notice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("color: #FFB74D; background: rgba(255,183,77,30); border-radius: 8px;"
                                           " padding: 8px 12px; margin: 8px 12px 0px 12px;"));
    m_notice->hide();
    column->addWidget(m_notice);
    column->addWidget(m_body, 1);
    m_view = new LoadView(content, m_outer);
    m_outer->addWidget(m_view);
    setContent(m_outer);

    setUpScan();
    connect(m_loader, &PageLoader::finished, this, [this] { m_slideshow->setEnabled(!entries().isEmpty()); });
    connect(m_model, &LibraryCardModel::pictureNeeded, this, &PrivateCategoryScreen::loadPicture);
    connect(&PrivateLibrary::instance(), &PrivateLibrary::categoriesChanged, this,
            &PrivateCategoryScreen::refreshState);
    reload();
}

// The scan of the category as the page's load: it ends when the page
// closes; meanwhile each source's entries show as its read ends, and the
// page says how far it got through the sources and the series folders.
void PrivateCategoryScreen::setUpScan()
{
    m_loader = new PageLoader(m_view, this);
    QPointer<PrivateCategoryScreen> self(this);
    const QString id = m_id;
    m_loader->setLoad<ScanResult>(
        [id, self](QObject *page) -> QCoro::Task<ScanResult> {
            ScanResult result;
            const auto category = PrivateLibrary::instance().category(id);
            if (!category || !self)
                co_return result;
            // What a superseded scan still tells is dropped.
            const int generation = self->m_loader->generation();
            const auto current = [self, generation] { return self && self->m_loader->generation() == generation; };
            LibraryScanner::ScanControl control;
            control.owner = page;
            control.owned = true;
            control.progress = [self, current](int done, int total) {
                if (current() && total > 0) {
                    self->m_foldersProgress = L::of()->libscanProgress(done, total);
                    self->updateNotice();
                }
            };
            control.waiting = [self, current](int waiting) {
                if (current()) {
                    self->m_waiting = waiting;
                    self->updateNotice();
                }
            };
            // A source that cannot be read keeps what the page showed of it.
            control.lastGood = self->m_arranger->listing().all();
            control.sourceRead = [self, current](const LibraryScanner::SourceScan &read) {
                if (current())
                    self->sourceRead(read);
            };
            LibraryScanner::CategoryScan scan =
                co_await LibraryScanner::instance().scanCategoryWith(*category, std::move(control));
            result.timedOut = scan.timedOut;
            result.foldersRead = scan.foldersRead;
            result.foldersTotal = scan.foldersTotal;
            result.failed = std::move(scan.failed);
            // The page shows what each source gave, not the scan's own list
            // of all: it is freed on a worker thread (tens of thousands of
            // entries take milliseconds to free).
            static_cast<void>(QtConcurrent::run([all = std::move(scan.entries)] {}));
            // The load ends once the page shows all that was read.
            while (self && self->m_arranger->busy()) {
                const QFuture<void> handedOut = self->m_arranger->handedOut();
                co_await handedOut;
            }
            co_return result;
        },
        [self](ScanResult result) {
            if (!self)
                return;
            self->m_foldersProgress.clear();
            self->m_waiting = 0;
            // The page itself goes on naming the sources it could not read:
            // the notice covers the list only briefly.
            const QString notice =
                libview::scanNotice(result.timedOut, result.foldersRead, result.foldersTotal, result.failed);
            if (!notice.isEmpty())
                SnackBar::showError(self, notice);
            self->applyScan();
        });
}

void PrivateCategoryScreen::sourceRead(const LibraryScanner::SourceScan &read)
{
    m_arranger->sourceRead(read);
    updateNotice();
}

libview::Body PrivateCategoryScreen::body() const
{
    const auto category = PrivateLibrary::instance().category(m_id);
    return libview::bodyFor(category ? category->kind : m_kind, m_folder);
}

void PrivateCategoryScreen::buildActions()
{
    const auto tx = L::of();
    m_slideshow = makeAppBarAction(u"slideshow", tx->libslideshowStart(), QStringLiteral("category-slideshow"));
    m_slideshow->setEnabled(false);
    connect(m_slideshow, &QToolButton::clicked, this, [this] { openImages(0, true); });
    if (m_kind == PrivateKind::Image)
        addAppBarAction(m_slideshow);
    else
        m_slideshow->hide();
    m_rescan = makeAppBarAction(u"refresh", tx->librescan(), QStringLiteral("category-rescan"));
    connect(m_rescan, &QToolButton::clicked, this, [this] {
        m_enterOnOpen = false; // the user chose the bar: the focus stays there
        reload();
    });
    addAppBarAction(m_rescan);
    m_sources = makeAppBarAction(u"settings", tx->libsources(), QStringLiteral("category-sources"));
    connect(m_sources, &QToolButton::clicked, this, &PrivateCategoryScreen::editSources);
    if (!m_folder)
        addAppBarAction(m_sources);
    else
        m_sources->hide();
}

QWidget *PrivateCategoryScreen::buildNoSources()
{
    const auto tx = L::of();
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->addStretch(1);
    auto *icon = new QLabel(page);
    const QColor outline(255, 255, 255, 140);
    icon->setPixmap(appPixmap(u"folder_off", outline, 56, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    auto *text = plainLabel(tx->libnoSourceYet(), page);
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    v->addSpacing(12);
    auto *add = new QPushButton(appIcon(u"add", QColor(255, 255, 255), 20), tx->libaddSource(), page);
    add->setObjectName(QStringLiteral("category-add-source"));
    add->setProperty("vylRole", QStringLiteral("filled"));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &PrivateCategoryScreen::editSources);
    v->addWidget(new FocusRing(add, 12, page), 0, Qt::AlignHCenter);
    v->addStretch(2);
    return page;
}

bool PrivateCategoryScreen::refreshState()
{
    const auto category = PrivateLibrary::instance().category(m_id);
    if (!category) {
        if (topBar())
            topBar()->hide();
        m_outer->setCurrentWidget(m_missing);
        return false;
    }
    const QString title = m_folder ? *m_folder : category->name;
    if (titleLabel())
        titleLabel()->setText(title);
    if (topBar())
        topBar()->show();
    m_outer->setCurrentWidget(category->sources.isEmpty() ? m_noSources : static_cast<QWidget *>(m_view));
    return true;
}

void PrivateCategoryScreen::showEvent(QShowEvent *event)
{
    SectionPage::showEvent(event);
    refreshState();
    if (m_enterOnOpen)
        afterNextFrame(this, [this] { enterOnOpen(); });
}

// The opened screen takes the focus on its content (the add-source button,
// the first video, folder or photo), once there is some: the scan may end
// after the page's first control in the bar (the rescan) has taken the
// focus, and the first OK would scan again. A focus the user has moved into
// the content already stays.
void PrivateCategoryScreen::enterOnOpen()
{
    if (!m_enterOnOpen || !isVisible())
        return;
    QWidget *focus = QApplication::focusWidget();
    const bool placedByOpening =
        !focus || focus == this || !isAncestorOf(focus) || (topBar() && topBar()->isAncestorOf(focus));
    if (!placedByOpening) {
        m_enterOnOpen = false;
        return;
    }
    if (enterContent())
        m_enterOnOpen = false;
}

bool PrivateCategoryScreen::showsMissing() const
{
    return m_outer->currentWidget() == m_missing;
}

bool PrivateCategoryScreen::showsNoSources() const
{
    return m_outer->currentWidget() == m_noSources;
}

void PrivateCategoryScreen::reload()
{
    m_slideshow->setEnabled(false);
    const auto category = PrivateLibrary::instance().category(m_id);
    m_arranger->begin(category ? category->sources : QList<LibrarySource>(), body());
    // Sources no longer in the category go.
    m_arranger->arrange(body());
    m_foldersProgress.clear();
    m_waiting = 0;
    refreshState();
    m_loader->start();
    // The list read before stays while the scan runs.
    if (m_empty && m_loader->running())
        showListing();
    updateNotice();
}

// The lists and the empty message, made with the first result.
void PrivateCategoryScreen::buildBodyViews()
{
    m_list = new LibraryCardView(m_model, VideoRowHeight, false, m_body);
    m_list->setObjectName(QStringLiteral("category-list"));
    connect(m_list, &LibraryCardView::triggered, this, [this](int row, int) { openRow(row); });
    m_grid = new PhotoGridView(m_model, m_body);
    m_grid->setObjectName(QStringLiteral("category-grid"));
    connect(m_grid, &PhotoGridView::triggered, this, &PrivateCategoryScreen::openRow);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PrivateCategoryScreen::currentMoved);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PrivateCategoryScreen::currentMoved);
    m_empty = new QWidget(m_body);
    auto *v = new QVBoxLayout(m_empty);
    v->addStretch(1);
    m_emptyText = plainLabel(QString(), m_empty);
    m_emptyText->setObjectName(QStringLiteral("category-empty"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
    v->addWidget(m_emptyText);
    v->addSpacing(12);
    auto *again = new QPushButton(appIcon(u"refresh", QColor(255, 255, 255), 20), L::of()->librescan(), m_empty);
    again->setObjectName(QStringLiteral("category-empty-rescan"));
    again->setProperty("vylRole", QStringLiteral("outlined"));
    again->setAutoDefault(false);
    connect(again, &QPushButton::clicked, this, &PrivateCategoryScreen::reload);
    v->addWidget(new FocusRing(again, 12, m_empty), 0, Qt::AlignHCenter);
    v->addStretch(2);
    m_body->addWidget(m_list);
    m_body->addWidget(m_grid);
    m_body->addWidget(m_empty);
}

void PrivateCategoryScreen::applyScan()
{
    showListing();
    refreshState();
    enterOnOpen();
}

// The cards change row by row to what the sources have given so far. The
// first card is current until the user moves onto another, which then
// stays current as the list grows.
void PrivateCategoryScreen::showArranged(const CategoryArrangement &arrangement)
{
    if (!m_empty)
        buildBodyViews();
    QAbstractItemView *view = body() == libview::Body::Photos ? static_cast<QAbstractItemView *>(m_grid) : m_list;
    // The card the user stands on keeps its place on the screen while
    // cards come in above it.
    const bool keepPlace = m_place.chosen() && view->currentIndex().isValid();
    const int placeBefore = keepPlace ? view->visualRect(view->currentIndex()).top() : 0;
    {
        const QScopedValueRollback placing(m_placing, true);
        m_model->applyChanges(arrangement.cards, arrangement.changes);
        const int shown = view->currentIndex().row();
        const int current = m_place.rowIn(m_model->cards(), shown);
        if (current >= 0 && current != shown)
            view->setCurrentIndex(m_model->index(current));
    }
    if (keepPlace && m_place.chosen() && view->currentIndex().isValid()) {
        const int moved = view->visualRect(view->currentIndex()).top() - placeBefore;
        if (moved != 0)
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + moved);
    }
    showListing();
    enterOnOpen();
}

// Shows the cards, or what the page says without any; while the scan runs,
// a list without entries keeps the loading state rather than saying
// nothing was found.
void PrivateCategoryScreen::showListing()
{
    if (!m_empty)
        buildBodyViews();
    const libview::Body shownBody = body();
    m_unread = libview::unreadSourcesText(m_arranger->listing().problems());
    QAbstractItemView *view =
        shownBody == libview::Body::Photos ? static_cast<QAbstractItemView *>(m_grid) : m_list;
    const bool empty = m_model->rowCount() == 0;
    if (empty) {
        // Nothing found because a source could not be read: say so.
        m_emptyText->setText(m_unread.isEmpty() ? libview::emptyText(shownBody, *L::of(this)) : m_unread);
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentWidget(view);
    }
    if (m_loader->running()) {
        if (empty)
            m_view->showLoading();
        else
            m_view->showContent();
    }
    updateNotice();
}

void PrivateCategoryScreen::currentMoved(const QModelIndex &current)
{
    if (m_placing)
        return;
    if (const LibraryCard *card = m_model->cardAt(current.row()))
        m_place.choose(card->id);
}

void PrivateCategoryScreen::updateNotice()
{
    QStringList progress;
    if (m_loader->running()) {
        if (!m_foldersProgress.isEmpty())
            progress << m_foldersProgress;
        const CategoryListing &listing = m_arranger->listing();
        if (listing.sourceCount() > 1)
            progress << L::of()->libscanSources(listing.readCount(), listing.sourceCount());
        if (m_waiting > 0)
            progress << L::of()->libsourcesWaiting(m_waiting);
    }
    QStringList loading = progress;
    if (!m_unread.isEmpty())
        loading << m_unread;
    m_view->setLoadingText(loading.join(QLatin1Char('\n')));
    // The empty page names the unread sources itself.
    QStringList notice = progress;
    if (!m_unread.isEmpty() && m_body->currentWidget() != m_empty)
        notice << m_unread;
    m_notice->setText(notice.join(QLatin1Char('\n')));
    m_notice->setVisible(!notice.isEmpty());
}

void PrivateCategoryScreen::loadPicture(int row)
{
    // The answer goes to the row's card wherever rows are put in meanwhile.
    const QPersistentModelIndex at(m_model->index(row));
    QPointer<LibraryCardModel> model(m_model);
    const libview::Body shownBody = body();
    if (shownBody == libview::Body::Folders) {
        if (row < folders().size())
            loadCover(model, at, CoverResolver::instance().coverForFolder(folders().at(row)));
    } else if (row < entries().size()) {
        if (shownBody == libview::Body::Photos)
            loadPhoto(model, at, entries().at(row));
        else
            loadCover(model, at, CoverResolver::instance().coverFor(entries().at(row)));
    }
}

bool PrivateCategoryScreen::enterContent()
{
    QWidget *target = m_outer->currentWidget();
    if (target == m_view && m_body->currentWidget())
        target = m_body->currentWidget();
    if (target == m_list || target == m_grid) {
        target->setFocus(Qt::OtherFocusReason);
        return target->hasFocus();
    }
    return SectionPage::enterContent();
}

void PrivateCategoryScreen::editSources()
{
    editSourcesAndReload(QPointer<PrivateCategoryScreen>(this), m_id);
}

void PrivateCategoryScreen::openImages(int index, bool slideshow)
{
    QList<LibImage> images;
    for (const MediaEntry &e : entries())
        images.append(LibImage::fromEntry(e));
    if (images.isEmpty())
        return;
    auto *viewer = new ImageViewerScreen(images, index, slideshow);
    // Back from the viewer, the grid stands on the photo shown last.
    connect(viewer, &ImageViewerScreen::shownChanged, this, &PrivateCategoryScreen::standOnPhoto);
    routes::open(this, viewer);
}

void PrivateCategoryScreen::standOnPhoto(int row)
{
    if (!m_grid || row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex at = m_model->index(row);
    m_grid->setCurrentIndex(at);
    m_grid->scrollTo(at);
}

void PrivateCategoryScreen::openRow(int row)
{
    const libview::Body shownBody = body();
    if (shownBody == libview::Body::Folders) {
        if (row < 0 || row >= folders().size())
            return;
        const QString name = folders().at(row).name;
        const QString folder = name == QLatin1String(LooseFilesGroup) ? QString() : name;
        routes::open(this, new PrivateCategoryScreen(m_id, folder));
        return;
    }
    if (row < 0 || row >= entries().size())
        return;
    if (shownBody == libview::Body::Photos) {
        openImages(row, false);
        return;
    }
    routes::open(this, playerPage()(videoTarget(entries().at(row))));
}

PrivateCategoryScreen::VideoTarget PrivateCategoryScreen::videoTarget(const MediaEntry &entry)
{
    VideoTarget t;
    t.title = entry.name;
    if (entry.file) {
        t.file = entry.file;
        return t;
    }
    t.url = PrivateLibrary::instance().engineAddress(entry);
    t.headers = entry.headers;
    return t;
}

std::function<QWidget *(const PrivateCategoryScreen::VideoTarget &)> &PrivateCategoryScreen::playerPage()
{
    static std::function<QWidget *(const VideoTarget &)> make = [](const VideoTarget &t) -> QWidget * {
        if (t.file)
            return routes::filePlayer(*t.file, t.title);
        return routes::streamPlayer(t.url.value_or(QString()), t.title, t.headers);
    };
    return make;
}

} // namespace vyl
