#pragma once

#include <QListView>
#include <QStyledItemDelegate>
#include <functional>

namespace vyl {

class LayoutMirror;
class SavedRecordingsModel;

// One saved recording or series folder of a SavedRecordingsModel, drawn as
// a card: the cover (or a fallback symbol), the name in up to two lines with
// the age rating, the running time and size (or the episode count), and a
// delete symbol at the end (folders also a chevron).
class RecordingTile : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 88;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the delete symbol of a row lies.
    static QRect deleteRect(const QRect &row, Qt::LayoutDirection direction = Qt::LeftToRight);

private:
    static void paintPicture(QPainter *p, const QRect &pic, const QModelIndex &index);
    static void paintTexts(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index,
                           const LayoutMirror &m, int textLeft, int textRight);
};

// The saved list: a tap or Enter opens a row, a tap on its delete symbol or
// the Delete or Menu key asks to delete it. It grows with its rows and
// leaves scrolling to the page around it.
class RecordingListView : public QListView {
    Q_OBJECT
public:
    explicit RecordingListView(SavedRecordingsModel *model, QWidget *parent = nullptr);

    SavedRecordingsModel *savedModel() const { return m_model; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Asks in a dialog and deletes the file (a failure is ignored); calls
    // onDeleted after a yes.
    static void askDeleteFile(QWidget *from, const QString &file, std::function<void()> onDeleted);
    // Loads the covers of the model's rows into it.
    static void loadCovers(SavedRecordingsModel *model);
    // The file player for a saved recording, under the title its row shows.
    static void openFile(QWidget *from, const QString &file, const QString &title);

Q_SIGNALS:
    void openRequested(int row);
    void deleteRequested(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    SavedRecordingsModel *m_model;
};

} // namespace vyl
