/*
 * Builds a page that lists the episodes of one folder and lets the viewer open or delete each. The
 * constructor gives the loader two parts: the first reads the files and their metadata, the second
 * fills the model and chooses between the list and the empty label. The delete callback runs the
 * same load again, so the rows come from a fresh read of the folder.
 */
#include "features/recordings/series_recordings_screen.h"

#include "core/recording/recording_listing.h"
#include "core/recording/saved_recordings_model.h"
#include "features/recordings/recording_tile.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vyl {

// The title is made from folder before the move empties it, because the base class is initialised
// before m_folder.
SeriesRecordingsScreen::SeriesRecordingsScreen(QString folder, QWidget *parent)
    : SectionPage(QStringLiteral("recordings-series"), folderDisplayName(folder), parent), m_folder(std::move(folder))
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 8);
    m_model = new SavedRecordingsModel(this);
    m_list = new RecordingListView(m_model, body);
    m_list->setObjectName(QStringLiteral("series-episodes"));
    column->addWidget(m_list);
    m_empty = plainLabel(L::of()->libnoEpisodes(), body);
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty, 1);
    column->addStretch(1);
    scroll->setWidget(body);

    m_loader = setLoadedContent(scroll);
    QPointer<SeriesRecordingsScreen> self(this);
    const QString dir = m_folder;
    m_loader->setLoad<QList<SavedEntry>>(
        [dir](QObject *) -> QCoro::Task<QList<SavedEntry>> {
            QList<SavedEntry> episodes;
            // The metadata is awaited file by file, so the entries keep the order seriesEpisodes()
            // gave them.
            for (const QString &file : seriesEpisodes(dir)) {
                SavedEntry e;
                e.path = file;
                e.meta = co_await recMeta(file);
                episodes.append(std::move(e));
            }
            co_return episodes;
        },
        [self](QList<SavedEntry> episodes) {
            // The page may have been destroyed while the metadata was being read.
            if (!self)
                return;
            // The entries go in first, because the row count then decides what shows: 0 rows hides
            // the list and shows the label, 1 or more does the reverse.
            self->m_model->setEntries(std::move(episodes));
            self->m_list->setVisible(self->m_model->rowCount() > 0);
            self->m_empty->setVisible(self->m_model->rowCount() == 0);
            RecordingListView::loadCovers(self->m_model);
        });

    connect(m_list, &RecordingListView::openRequested, this, [this](int row) {
        if (const SavedEntry *e = m_model->entryAt(row))
            RecordingListView::openFile(this, e->path,
                                        m_model->index(row).data(SavedRecordingsModel::NameRole).toString());
    });
    connect(m_list, &RecordingListView::deleteRequested, this, [this](int row) {
        const SavedEntry *e = m_model->entryAt(row);
        if (!e)
            return;
        // Guards the callback, which may run after the page is gone.
        QPointer<SeriesRecordingsScreen> page(this);
        RecordingListView::askDeleteFile(this, e->path, [page] {
            if (page)
                page->reload();
        });
    });
    // Needs m_loader with its load set, so it comes last.
    reload();
}

void SeriesRecordingsScreen::reload()
{
    m_loader->start();
}

} // namespace vyl
