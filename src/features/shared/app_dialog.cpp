#include "features/shared/app_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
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
} // namespace

AppDialog::AppDialog(QWidget *parent) : QDialog(parent ? parent->window() : nullptr)
{
    // A dialog belongs to the screen that opened it: when that screen goes
    // away (while its window stays), the dialog closes without a value. The
    // close is queued, so a waiting caller goes on after the screen is gone,
    // never inside its destructor.
    if (parent && parent != parentWidget())
        connect(
            parent, &QObject::destroyed, this, [this] { closeWith(std::nullopt); }, Qt::QueuedConnection);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowModality(Qt::WindowModal);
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
    Q_EMIT closed();
    QDialog::done(value ? Accepted : Rejected);
    // The remote control continues where it was before the dialog; when
    // that control has gone from view meanwhile, its window still gets the
    // keys back (its own focus widget takes them).
    if (back && openDialogs().isEmpty()) {
        if (QWidget *w = back->window())
            w->activateWindow();
        if (back->isVisible())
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
        if (auto *b = qobject_cast<QPushButton *>(focusWidget())) {
            b->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void AppDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_initialFocus)
        m_initialFocus->setFocus(Qt::OtherFocusReason);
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
