#include "features/shared/app_dialog.h"

#include "features/shared/directional_focus.h"

#include <QAbstractButton>
#include <algorithm>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <coroutine>

namespace vyl {

namespace {
QList<QPointer<AppDialog>> &registry()
{
    static QList<QPointer<AppDialog>> list;
    return list;
}

// Covers the whole window beneath a dialog: dims it, follows its size and
// takes the pointer presses and keys that would reach what lies beneath.
class DialogScrim : public QWidget {
public:
    explicit DialogScrim(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("vylDialogScrim"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_NoSystemBackground);
        auto *layout = new QGridLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        setGeometry(window->rect());
        window->installEventFilter(this);
        hide();
    }

    void place(QWidget *dialog) { static_cast<QGridLayout *>(layout())->addWidget(dialog, 0, 0, Qt::AlignCenter); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
    void wheelEvent(QWheelEvent *e) override { e->accept(); }
    void keyPressEvent(QKeyEvent *e) override { e->accept(); }
    void keyReleaseEvent(QKeyEvent *e) override { e->accept(); }
};

QWidget *scrimFor(QWidget *opener)
{
    QWidget *window = opener ? opener->window() : nullptr;
    return window ? new DialogScrim(window) : nullptr;
}

bool canTakeTabFocus(const QWidget *w, const QWidget *root)
{
    return w->isVisibleTo(root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}
} // namespace

AppDialog::AppDialog(QWidget *parent) : QDialog(scrimFor(parent)), m_scrim(parentWidget())
{
    if (m_scrim) {
        // A part of its window, not a window of its own.
        setWindowFlags(Qt::Widget);
        setAttribute(Qt::WA_StyledBackground);
        static_cast<DialogScrim *>(m_scrim)->place(this);
        DirectionalFocus::setFocusScope(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocusInside(now); });
    }
    // A dialog belongs to the screen that opened it: when that screen goes
    // away (while its window stays), the dialog closes without a value. The
    // close is queued, so a waiting caller goes on after the screen is gone,
    // never inside its destructor.
    if (parent && parent != window())
        connect(
            parent, &QObject::destroyed, this, [this] { closeWith(std::nullopt); }, Qt::QueuedConnection);
    setAttribute(Qt::WA_DeleteOnClose);
    if (!m_scrim) {
        setModal(true);
        setWindowModality(Qt::WindowModal);
    }
    setProperty("vylRole", QStringLiteral("card"));
    setMinimumWidth(320);
    setMaximumWidth(560);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 16);
    outer->setSpacing(16);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont f = m_title->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setWeight(QFont::DemiBold);
    m_title->setFont(f);
    m_title->hide();
    outer->addWidget(m_title);
    m_content = new QVBoxLayout;
    m_content->setSpacing(0);
    outer->addLayout(m_content);
    m_actions = new QHBoxLayout;
    m_actions->addStretch(1);
    m_actions->setSpacing(8);
    outer->addLayout(m_actions);
    registry().append(this);
}

AppDialog::~AppDialog()
{
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // The scrim goes with its dialog (it is the scrim's only child widget).
    if (m_scrim)
        m_scrim->deleteLater();
}

void AppDialog::setVisible(bool visible)
{
    // The scrim shows first, so that the dialog inside it can show at all,
    // and hides with the dialog.
    if (visible)
        fitActions();
    if (m_scrim && visible) {
        m_scrim->setGeometry(m_scrim->parentWidget()->rect());
        m_scrim->show();
        m_scrim->raise();
    }
    QDialog::setVisible(visible);
    if (m_scrim && !visible)
        m_scrim->hide();
}

// Actions whose labels do not fit side by side in the dialog's width stand
// one above the other, each across the whole width, so no label is cut.
void AppDialog::fitActions()
{
    int need = 0;
    int buttons = 0;
    for (int i = 0; i < m_actions->count(); ++i) {
        QWidget *w = m_actions->itemAt(i)->widget();
        if (!w || w->isHidden())
            continue;
        need += w->sizeHint().width();
        ++buttons;
    }
    need += m_actions->spacing() * std::max(0, buttons - 1);
    const QMargins margins = layout()->contentsMargins();
    const int room = maximumWidth() - margins.left() - margins.right();
    m_actions->setDirection(need > room ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// The newest dialog shown in this window holds the focus.
bool AppDialog::isTopDialog() const
{
    const QList<AppDialog *> open = openDialogs();
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        if ((*it)->window() == window() && (*it)->isVisible())
            return *it == this;
    }
    return false;
}

void AppDialog::keepFocusInside(QWidget *now)
{
    if (!now || !isVisible() || m_closed)
        return;
    if (isAncestorOf(now)) {
        m_lastInside = now;
        return;
    }
    // A move from beneath (a page that placed its focus late) comes back,
    // and the place the page chose is where the focus goes once the dialog
    // closes: the place at opening may have been only the window's first
    // control, before the page had chosen one.
    if (now->window() != window() || !isTopDialog())
        return;
    m_focusBefore = now;
    QMetaObject::invokeMethod(
        this,
        [this] {
            QWidget *f = QApplication::focusWidget();
            if (m_closed || !isVisible() || (f && (isAncestorOf(f) || f->window() != window())) || !isTopDialog())
                return;
            if (m_lastInside && m_lastInside->isVisible() && isAncestorOf(m_lastInside))
                m_lastInside->setFocus(Qt::OtherFocusReason);
            else
                focusFirstInside();
        },
        Qt::QueuedConnection);
}

void AppDialog::focusFirstInside()
{
    const std::vector<QWidget *> order = DirectionalFocus::focusableInReadingOrder(this);
    if (!order.empty())
        order.front()->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// Tab and Shift+Tab go round the dialog's own controls.
bool AppDialog::focusNextPrevChild(bool next)
{
    if (!m_scrim)
        return QDialog::focusNextPrevChild(next);
    QWidget *start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget *w = start;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w != this && isAncestorOf(w) && canTakeTabFocus(w, this)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w && w != start);
    return false;
}

void AppDialog::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    setWindowTitle(title);
}

void AppDialog::setTitleWidget(QWidget *widget)
{
    auto *outer = static_cast<QVBoxLayout *>(layout());
    outer->insertWidget(0, widget);
}

void AppDialog::addContent(QWidget *widget) { m_content->addWidget(widget); }

void AppDialog::addContentSpacing(int px) { m_content->addSpacing(px); }

QPushButton *AppDialog::addAction(const QString &text, int value, bool filled, bool initialFocus)
{
    return addCustomAction(text, [this, value] { closeWith(value); }, filled, initialFocus);
}

QPushButton *AppDialog::addCustomAction(const QString &text, std::function<void()> fn, bool filled,
                                        bool initialFocus)
{
    auto *b = new QPushButton(text, this);
    b->setProperty("vylRole", filled ? QStringLiteral("filled") : QStringLiteral("text"));
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    connect(b, &QPushButton::clicked, this, [fn = std::move(fn)] { fn(); });
    m_actions->addWidget(b);
    if (initialFocus)
        m_initialFocus = b;
    return b;
}

void AppDialog::closeWith(std::optional<int> value)
{
    if (m_closed)
        return;
    m_closed = true;
    m_value = value;
    registry().removeAll(QPointer<AppDialog>(this));
    QPointer<QWidget> back = m_focusBefore;
    // Inside its window the focus is back before anyone hears of the close:
    // a caller that goes on at once (opens a page) finds it where the viewer
    // was, and that page keeps it as the place to come back to.
    if (m_scrim && back && back->isVisible() && openDialogs().isEmpty())
        back->setFocus(Qt::OtherFocusReason);
    // A caller may go on at once, inside the signal (its work did not have to
    // wait), and place the focus on what the dialog made: that place stays.
    QPointer<QWidget> backWindow = back ? back->window() : nullptr;
    QPointer<QWidget> placedBefore = backWindow ? backWindow->focusWidget() : nullptr;
    Q_EMIT closed();
    const bool callerPlaced = backWindow && backWindow->focusWidget() != placedBefore.data()
                              && backWindow->focusWidget() && !isAncestorOf(backWindow->focusWidget());
    QDialog::done(value ? Accepted : Rejected);
    // The remote control continues where it was before the dialog; when
    // that control has gone from view meanwhile, its window still gets the
    // keys back (its own focus widget takes them).
    if (back && openDialogs().isEmpty()) {
        if (QWidget *w = back->window())
            w->activateWindow();
        if (back->isVisible() && !callerPlaced)
            back->setFocus(Qt::OtherFocusReason);
    }
}

void AppDialog::reject()
{
    if (m_dismissible)
        closeWith(std::nullopt);
}

void AppDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Escape) {
        reject();
        event->accept();
        return;
    }
    // Enter activates the focused button only, never a default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Select)) {
        if (auto *b = qobject_cast<QAbstractButton *>(focusWidget()); b && b->isEnabled()) {
            if (!event->isAutoRepeat())
                b->click();
            event->accept();
            return;
        }
    }
    // Inside a window the direction keys that no control used move the
    // focus among the dialog's controls and never beyond them.
    if (const auto direction = DirectionalFocus::directionForKey(event->key());
        m_scrim && direction && !(event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget *f = QApplication::focusWidget();
        if (f && isAncestorOf(f))
            DirectionalFocus::moveFocusFrom(f, *direction, this);
        else
            focusFirstInside();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AppDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_initialFocus)
        m_initialFocus->setFocus(Qt::OtherFocusReason);
    else if (m_scrim)
        focusFirstInside();
}

namespace {
// Waits until the dialog is closed or destroyed (QCoro's signal awaiter
// never resumes when the sender dies first). After a destruction the
// coroutine resumes from the event loop, once the objects being torn down
// are gone, so it never runs inside a destructor.
struct ClosedOrGone {
    AppDialog *dialog; // only connected to, never dereferenced after suspension
    bool gone = false;
    QMetaObject::Connection closed;
    QMetaObject::Connection destroyed;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        closed = QObject::connect(dialog, &AppDialog::closed, [this, h] {
            disconnectAll();
            h.resume(); // may end the coroutine and this awaiter with it
        });
        destroyed = QObject::connect(dialog, &QObject::destroyed, [this, h] {
            disconnectAll();
            gone = true;
            QMetaObject::invokeMethod(
                qApp, [h] { h.resume(); }, Qt::QueuedConnection);
        });
    }
    void disconnectAll()
    {
        QObject::disconnect(closed);
        QObject::disconnect(destroyed);
    }
    bool await_resume() const noexcept { return !gone; }
};
} // namespace

QCoro::Task<std::optional<int>> AppDialog::run()
{
    QPointer<AppDialog> self(this);
    m_focusBefore = QApplication::focusWidget();
    open();
    if (!m_closed && !co_await ClosedOrGone{this, false, {}, {}})
        co_return std::nullopt; // destroyed without a choice
    // The value was stored before the signal (the dialog deletes itself later).
    co_return self ? self->m_value : std::nullopt;
}

QList<AppDialog *> AppDialog::openDialogs()
{
    QList<AppDialog *> out;
    for (const auto &d : registry())
        if (d)
            out.append(d.data());
    return out;
}

} // namespace vyl
