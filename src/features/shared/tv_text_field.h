#pragma once

#include <QWidget>
#include <functional>

#include "features/shared/directional_focus.h"

class QLineEdit;
class QVariantAnimation;

namespace vyl {

// A text field for the remote control. The field itself takes part in
// focus traversal, so the direction keys pass over it without starting to
// edit; Select, Enter or Space start editing (the line edit inside, which
// traversal skips, takes the focus), and so does typing a character, which
// goes into the text. While editing, Up and Down leave the
// field in that direction, Escape ends editing and keeps the focus on the
// field, and Enter submits: focus returns to the field, then the submit
// function runs, or with the Next action the focus moves on downwards.
// A 3 px frame in the palette's highlight colour shows while either part
// has the focus; while editing, the field is also tinted in that colour, so
// editing never looks like mere focus. Backspace, Delete and the editing
// shortcuts (select all, cut, paste, undo) work on the focused field as
// while editing: they start editing and act at once.
//
// Configure the editing part (validator, maximum length, alignment, echo
// mode for passwords, font, placeholder) through lineEdit().
class TvTextField : public QWidget {
    Q_OBJECT
public:
    enum class InputAction { Done, Next };

    explicit TvTextField(QWidget *parent = nullptr);

    ~TvTextField() override;

    QLineEdit *lineEdit() const { return m_edit; }
    // The text itself, also while the field shows its shown form.
    QString text() const;
    void setText(const QString &text);
    // While the field is not being edited it shows form(text) in place of
    // the text (an address with its secrets masked); editing shows the text
    // itself and changes it. An empty function shows the text always.
    void setShownForm(std::function<QString(const QString &)> form);
    bool showsForm() const { return m_showingForm; }

    void setOnSubmitted(std::function<void(const QString &)> fn) { m_onSubmitted = std::move(fn); }
    void setTextInputAction(InputAction action) { m_action = action; }

    bool isEditing() const;
    // The wash over the field that shows it is being edited.
    QWidget *editingTint() const { return m_tint; }
    // The field or its editing part has the focus.
    bool isFieldFocused() const { return m_focused; }

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void submit();
    void leaveEditing();
    void moveOn(FocusDirection direction, int triesLeft);
    void updateFocused();
    void showForm();
    void showText();

    QLineEdit *m_edit = nullptr;
    QVariantAnimation *m_frame = nullptr;
    QWidget *m_tint = nullptr;
    std::function<void(const QString &)> m_onSubmitted;
    InputAction m_action = InputAction::Done;
    bool m_focused = false;
    std::function<QString(const QString &)> m_shownForm;
    QString m_text; // the text while the shown form stands in its place
    bool m_showingForm = false;
};

} // namespace vyl
