/*
 * Shows the episodes of a single folder as a list with an empty-state label; the folder is fixed
 * when the page is built, and reload() runs the page's loader on it again.
 */
#pragma once

#include "features/shared/section_page.h"

class QLabel;

namespace vyl {

class PageLoader;
class RecordingListView;
class SavedRecordingsModel;

// The episodes of one series folder of the recordings folder.
class SeriesRecordingsScreen : public SectionPage {
    Q_OBJECT
public:
    explicit SeriesRecordingsScreen(QString folder, QWidget *parent = nullptr);

    void reload();

    QString folder() const { return m_folder; }
    SavedRecordingsModel *savedModel() const { return m_model; }
    RecordingListView *savedView() const { return m_list; }
    PageLoader *loader() const { return m_loader; }
    QLabel *emptyLabel() const { return m_empty; }

private:
    // Set once by the constructor; each load reads this folder.
    QString m_folder;
    SavedRecordingsModel *m_model = nullptr;
    RecordingListView *m_list = nullptr;
    QLabel *m_empty = nullptr;
    PageLoader *m_loader = nullptr;
};

} // namespace vyl
