#include "features/shared/tv_text_field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace vyl {

namespace {

constexpr int kFrameWidth = 3;
constexpr qreal kFrameRadius = 8;
constexpr int kFrameMs = 120;
constexpr int kMoveTries = 10;

bool plain(const QKeyEvent *e)
{
    return !(e->modifiers() & ~Qt::KeypadModifier);
}

// A key that types a visible character (letters with Shift included), not
// a shortcut and not Space, which starts editing without typing.
bool typesCharacter(const QKeyEvent *e)
{
    Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier | Qt::GroupSwitchModifier);
    // AltGr arrives as Ctrl+Alt on some systems ("@" on German keyboards).
    if (mods == (Qt::ControlModifier | Qt::AltModifier))
        mods = {};
    if (mods)
        return false;
    const QString text = e->text();
    if (text.isEmpty() || e->key() == Qt::Key_Space)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() && !c.isSpace(); });
}

// A key that changes or selects the text without typing a character
// (Backspace, Delete, select all, cut, paste, undo): it works on the
// focused field as it does while editing.
bool editsText(QKeyEvent *e)
{
    if (plain(e) && (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete))
        return true;
    for (QKeySequence::StandardKey k :
         {QKeySequence::SelectAll, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
          QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine,
          QKeySequence::DeleteCompleteLine}) {
        if (e->matches(k))
            return true;
    }
    return false;
}

constexpr qreal kTintAlpha = 0.22;

// Lies over the whole field while it is being edited: a light wash in the
// highlight colour that sets editing apart from mere focus.
class EditingTint : public QWidget {
public:
    explicit EditingTint(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("tv-field-editing"));
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor colour = palette().color(QPalette::Highlight);
        colour.setAlphaF(kTintAlpha);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(rect()), kFrameRadius, kFrameRadius);
    }
};

} // namespace

TvTextField::TvTextField(QWidget *parent) : QWidget(parent)
{
    DirectionalFocus::installDefaultTraversal();
    setObjectName(QStringLiteral("tv-field"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("tv-field-edit"));
    // Reached only through Select/Enter/Space on the field (or a click).
    m_edit->setFocusPolicy(Qt::NoFocus);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, &TvTextField::textChanged);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFrameWidth, kFrameWidth, kFrameWidth, kFrameWidth);
    layout->setSpacing(0);
    layout->addWidget(m_edit);
    setSizePolicy(m_edit->sizePolicy());

    m_tint = new EditingTint(this);

    m_frame = new QVariantAnimation(this);
    m_frame->setDuration(kFrameMs);
    m_frame->setStartValue(0.0);
    m_frame->setEndValue(0.0);
    connect(m_frame, &QVariantAnimation::valueChanged, this, [this] { update(); });

    connect(qApp, &QApplication::focusChanged, this, [this] { updateFocused(); });
    updateFocused();
}

TvTextField::~TvTextField()
{
    // The line edit leaves the focus while the widget base is torn down,
    // which would call back into this no longer complete object.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

QString TvTextField::text() const
{
    return m_showingForm ? m_text : m_edit->text();
}

void TvTextField::setText(const QString &text)
{
    if (!m_showingForm) {
        m_edit->setText(text);
        return;
    }
    const bool changed = text != m_text;
    m_text = text;
    showForm();
    if (changed)
        Q_EMIT textChanged(m_text);
}

void TvTextField::setShownForm(std::function<QString(const QString &)> form)
{
    showText();
    m_shownForm = std::move(form);
    if (!m_edit->hasFocus())
        showForm();
}

// The shown form in the line edit; the text stays in m_text. Changes no
// text: nothing is signalled.
void TvTextField::showForm()
{
    if (!m_shownForm)
        return;
    if (!m_showingForm)
        m_text = m_edit->text();
    m_showingForm = true;
    const QSignalBlocker block(m_edit);
    m_edit->setText(m_shownForm(m_text));
}

// The text itself in the line edit, before editing begins.
void TvTextField::showText()
{
    if (!m_showingForm)
        return;
    m_showingForm = false;
    const QSignalBlocker block(m_edit);
    m_edit->setText(m_text);
}

bool TvTextField::isEditing() const
{
    return m_edit->hasFocus();
}

void TvTextField::keyPressEvent(QKeyEvent *event)
{
    // Only while the field itself (not the editing part) has the focus.
    const int key = event->key();
    if (hasFocus() && !event->isAutoRepeat() && plain(event)
        && (key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        showText();
        m_edit->setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    if (hasFocus() && (typesCharacter(event) || editsText(event))) {
        // Typing or an editing key on the field starts editing with that
        // key, rather than dropping it.
        showText();
        m_edit->setFocus(Qt::OtherFocusReason);
        QKeyEvent typed(QEvent::KeyPress, key, event->modifiers(), event->text(), event->isAutoRepeat(),
                        event->count());
        QCoreApplication::sendEvent(m_edit, &typed);
        event->accept();
        return;
    }
    event->ignore();
}

bool TvTextField::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && hasFocus()) {
        // The editing keys belong to the field, not to window shortcuts.
        auto *key = static_cast<QKeyEvent *>(event);
        if (editsText(key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TvTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_edit)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Keep these keys from window shortcuts while editing.
        auto *key = static_cast<QKeyEvent *>(event);
        if (plain(key) && (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))
            key->accept();
        return false;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->isAutoRepeat() || !plain(key))
            return false;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            leaveEditing();
            moveOn(key->key() == Qt::Key_Up ? FocusDirection::Up : FocusDirection::Down, kMoveTries);
            return true;
        case Qt::Key_Escape:
            leaveEditing();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Consumed either way, so the field does not start editing anew.
            if (m_edit->hasAcceptableInput())
                submit();
            return true;
        default:
            return false;
        }
    }
    case QEvent::MouseButtonPress:
        if (!m_edit->hasFocus()) {
            showText();
            m_edit->setFocus(Qt::MouseFocusReason);
        }
        return false;
    case QEvent::FocusIn:
        showText();
        return false;
    case QEvent::FocusOut:
        // A context menu of the line edit leaves it being edited.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            showForm();
        return false;
    default:
        return false;
    }
}

void TvTextField::leaveEditing()
{
    setFocus(Qt::OtherFocusReason);
}

void TvTextField::submit()
{
    leaveEditing();
    if (m_onSubmitted)
        m_onSubmitted(m_edit->text());
    else if (m_action == InputAction::Next)
        moveOn(FocusDirection::Down, kMoveTries);
}

void TvTextField::moveOn(FocusDirection direction, int triesLeft)
{
    if (hasFocus()) {
        // On as if the key had come to the field itself: the same moves as
        // Up or Down on a field not being edited, including those its page
        // leaves to its surroundings (the bottom bar below the content).
        QKeyEvent key(QEvent::KeyPress, direction == FocusDirection::Up ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(this, &key);
        return;
    }
    // The focus has not arrived on the field yet: try again next frame.
    if (triesLeft <= 1)
        return;
    afterNextFrame(this, [self = QPointer<TvTextField>(this), direction, triesLeft] {
        if (self)
            self->moveOn(direction, triesLeft - 1);
    });
}

void TvTextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_tint->setGeometry(rect());
}

void TvTextField::updateFocused()
{
    if (m_edit->hasFocus() != m_tint->isVisible()) {
        m_tint->setGeometry(rect());
        m_tint->setVisible(m_edit->hasFocus());
        m_tint->raise();
    }
    const bool focused = hasFocus() || m_edit->hasFocus();
    if (focused == m_focused)
        return;
    m_focused = focused;
    const qreal from = m_frame->currentValue().toReal();
    m_frame->stop();
    m_frame->setStartValue(from);
    m_frame->setEndValue(focused ? 1.0 : 0.0);
    m_frame->start();
}

void TvTextField::paintEvent(QPaintEvent *)
{
    const qreal strength = m_frame->currentValue().toReal();
    if (strength <= 0)
        return;
    QColor colour = palette().color(QPalette::Highlight);
    colour.setAlphaF(colour.alphaF() * strength);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = kFrameWidth / 2.0;
    p.setPen(QPen(colour, kFrameWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kFrameRadius, kFrameRadius);
}

} // namespace vyl
