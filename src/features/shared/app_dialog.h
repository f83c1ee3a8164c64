#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace vyl {

// A modal dialog of the application's look: a title, content and a row of
// actions at the bottom right. Each action closes the dialog with its value;
// Escape or Back closes it without a value. Texts are plain text.
//
// The dialog is drawn inside the window of the widget that opens it, centred
// over a dark scrim that covers the whole window and takes every pointer
// press and key meant for what lies beneath; the focus stays inside the
// dialog (Tab, the direction keys and focus moves from behind all return to
// it). Only without any window to open in does it become a window itself.
class AppDialog : public QDialog {
    Q_OBJECT
public:
    explicit AppDialog(QWidget *parent);

    void setTitle(const QString &title);
    // A title row with a symbol in front of the text.
    void setTitleWidget(QWidget *widget);
    // Adds a widget to the content column.
    void addContent(QWidget *widget);
    void addContentSpacing(int px);
    QVBoxLayout *contentLayout() const { return m_content; }
    // Adds an action button; filled draws it in the primary colour.
    QPushButton *addAction(const QString &text, int value, bool filled = false, bool initialFocus = false);
    // An action that runs fn instead of closing (fn may call closeWith).
    QPushButton *addCustomAction(const QString &text, std::function<void()> fn, bool filled = false,
                                 bool initialFocus = false);
    void closeWith(std::optional<int> value);
    // The widget that takes the focus when the dialog opens.
    void setInitialFocus(QWidget *widget) { m_initialFocus = widget; }
    // Whether Escape and Back may close the dialog (true by default).
    void setDismissible(bool on) { m_dismissible = on; }

    std::optional<int> value() const { return m_value; }
    // Opens the dialog window-modal and waits until it is closed. Completes
    // with none when the dialog is destroyed first (its window or the screen
    // that opened it went away), so an awaiting caller never hangs.
    QCoro::Task<std::optional<int>> run();

    // The dialogs open at this moment (for tests and for closing a dialog
    // from outside, e.g. a progress dialog).
    static QList<AppDialog *> openDialogs();

    ~AppDialog() override;
    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void reject() override;

Q_SIGNALS:
    void closed();

private:
    bool isTopDialog() const;
    void fitActions();
    void keepFocusInside(QWidget *now);
    void focusFirstInside();

    QWidget *m_scrim = nullptr; // the parent that covers the window (none: a window of its own)
    QPointer<QWidget> m_lastInside;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_content = nullptr;
    QHBoxLayout *m_actions = nullptr;
    QWidget *m_initialFocus = nullptr;
    QPointer<QWidget> m_focusBefore;
    std::optional<int> m_value;
    bool m_dismissible = true;
    bool m_closed = false;
};

} // namespace vyl
