#pragma once

#include "core/library/category_arranger.h"
#include "core/library/category_cards.h"
#include "core/library/library_types.h"
#include "features/shared/section_page.h"

#include <QList>
#include <QMap>
#include <functional>
#include <optional>

class QLabel;
class QModelIndex;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vyl {

class LibraryCardModel;
class LibraryCardView;
class LoadView;
class PageLoader;
class PhotoGridView;

// The content of one library category: the videos, the series folders (a
// series category without folder) or the photo grid, scanned anew on every
// visit, rescan and return from the source editor. folder (given) limits
// the entries to that folder; the empty folder is the group of files in
// the sources' roots. A video plays in the file player, a photo opens the
// image viewer on all photos. Each source's entries show as its read ends;
// while a rescan runs the list read before stays, and a source that could
// not be read stays named on the page until a read of it succeeds.
class PrivateCategoryScreen : public SectionPage {
    Q_OBJECT
public:
    PrivateCategoryScreen(QString categoryId, std::optional<QString> folder, QWidget *parent = nullptr);

    // What the file player gets for a video: the local file, or the address
    // for the playback engine with the share's request headers, and the
    // file name as the title.
    struct VideoTarget {
        std::optional<QString> file;
        std::optional<QString> url;
        QString title;
        std::optional<QMap<QString, QString>> headers;
    };
    static VideoTarget videoTarget(const MediaEntry &entry);
    // Makes the player page of a video (tests put a stand-in here).
    static std::function<QWidget *(const VideoTarget &)> &playerPage();

    QString categoryId() const { return m_id; }
    std::optional<QString> folder() const { return m_folder; }

    // Scans again.
    void reload();
    // Opens the source editor and reloads when it closes.
    void editSources();
    // The image viewer on all photos from index (with the slideshow running).
    void openImages(int index, bool slideshow);
    void openRow(int row);
    // The photo grid stands on this row (the photo the viewer shows).
    void standOnPhoto(int row);

    // View state, for tests.
    const QList<MediaEntry> &entries() const { return m_arranger->entries(); }
    const QList<MediaFolder> &folders() const { return m_arranger->folders(); }
    LibraryCardModel *model() const { return m_model; }
    LibraryCardView *list() const { return m_list; }
    PhotoGridView *grid() const { return m_grid; }
    PageLoader *loader() const { return m_loader; }
    QToolButton *slideshowButton() const { return m_slideshow; }
    QToolButton *rescanButton() const { return m_rescan; }
    QToolButton *sourcesButton() const { return m_sources; }
    QLabel *emptyLabel() const { return m_emptyText; }
    // The line above the content: how far a scan is, and the sources that
    // could not be read.
    QLabel *noticeLabel() const { return m_notice; }
    QLabel *missingLabel() const { return m_missing; }
    bool showsMissing() const;
    bool showsNoSources() const;

    bool enterContent() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Looks the category up again and shows what fits (missing, no sources,
    // the scanned content); false when it is gone.
    bool refreshState();
    void buildActions();
    void setUpScan();
    QWidget *buildNoSources();
    void buildBodyViews();
    void applyScan();
    // A source's read ended: the page shows what is known so far once it is
    // arranged.
    void sourceRead(const LibraryScanner::SourceScan &read);
    libview::Body body() const;
    // The cards change to a new arrangement of what was read.
    void showArranged(const CategoryArrangement &arrangement);
    void showListing();
    void updateNotice();
    // The current card of a list changed; one the user moved onto stays
    // current as the list changes.
    void currentMoved(const QModelIndex &current);
    void enterOnOpen();
    void loadPicture(int row);

    QString m_id;
    std::optional<QString> m_folder;
    PrivateKind m_kind = PrivateKind::Video;
    // Every source's entries as last read (a source that cannot be read
    // keeps them on the next scan), and what is known of those that could
    // not be read, sorted and grouped off the UI thread; how far the series
    // folders are read.
    CategoryArranger *m_arranger = nullptr;
    QString m_unread;
    libview::CardPlace m_place;
    bool m_placing = false; // the page, not the user, moves the current card
    QString m_foldersProgress;
    int m_waiting = 0; // sources waiting for a free connection

    QStackedWidget *m_outer = nullptr;
    QLabel *m_missing = nullptr;
    QWidget *m_noSources = nullptr;
    LoadView *m_view = nullptr;
    PageLoader *m_loader = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_notice = nullptr;
    LibraryCardModel *m_model = nullptr;
    LibraryCardView *m_list = nullptr;
    PhotoGridView *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyText = nullptr;
    QToolButton *m_slideshow = nullptr;
    QToolButton *m_rescan = nullptr;
    QToolButton *m_sources = nullptr;
    bool m_enterOnOpen = true;
};

} // namespace vyl
