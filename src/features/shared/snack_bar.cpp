/*
 * Shows one notice at a time over the window of a given widget and removes it when its time is up.
 * No pointer to the notice is kept: it is a direct child of the window, and clear() and current()
 * find it there by object name. showNotice() clears the old notice, creates the new one and starts
 * its timer, while the notice itself follows the window's size through an event filter.
 */
#include "features/shared/snack_bar.h"

#include "core/utils/clock.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace vyl {

namespace {

// Both the lookup key and the id in the style sheets below, so the two must change together.
constexpr const char *kName = "vylSnackBar";
constexpr const char *kKeepClear = "vylKeepClearOfNotices";

class SnackBarWidget : public QWidget {
public:
    SnackBarWidget(QWidget *window, const QString &text, bool error) : QWidget(window)
    {
        setObjectName(QLatin1String(kName));
        setProperty("vylRole", QStringLiteral("snackbar"));
        setAttribute(Qt::WA_StyledBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 12);
        m_label = new QLabel(this);
        // Otherwise QLabel would guess the format and could render markup contained in a message.
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        m_label->setText(text);
        layout->addWidget(m_label);
        // The theme styles the "snackbar" role; this is the fallback look.
        if (error)
            setStyleSheet(QStringLiteral("#vylSnackBar{background:#b71c1c;border-radius:8px;}"
                                         "#vylSnackBar QLabel{color:white;font-size:14px;}"));
        else if (qApp->styleSheet().isEmpty())
            setStyleSheet(QStringLiteral("#vylSnackBar{background:#323232;border-radius:8px;}"
                                         "#vylSnackBar QLabel{color:white;font-size:14px;}"));
        window->installEventFilter(this);
        // Comes after the label and the style are set, because both affect the measured height.
        place();
    }
    QString text() const { return m_label->text(); }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            place();
        // The window must still receive its own events, so nothing is filtered out.
        return false;
    }

private:
    // Fixes the label's width first, because the wrapped text's height depends on it, then sizes
    // the notice around it. In a window 1000 by 700 the notice is 560 wide at x 220 with a 528 px
    // label; in one 400 wide it is 368 at x 16. A notice 44 high without a bar below lands at y
    // 632.
    void place()
    {
        QWidget *w = parentWidget();
        const int width = qMin(560, w->width() - 32);
        m_label->setFixedWidth(qMax(100, width - 32));
        adjustSize();
        resize(width, sizeHint().height());
        move((w->width() - width) / 2, bottomEdge(w) - height() - 24);
        raise();
    }
    // The lowest line a notice may reach: the window's bottom, or the top of
    // a visible bar that asked to be kept clear (a bottom navigation bar).
    static int bottomEdge(QWidget *window)
    {
        int bottom = window->height();
        for (QWidget *w : window->findChildren<QWidget *>()) {
            // Widgets without the property read as false, and a hidden bar takes up no room.
            if (!w->property(kKeepClear).toBool() || !w->isVisible())
                continue;
            // The bar may be nested deep in the window, so its top is translated to window
            // coordinates; with several bars the highest top counts.
            bottom = qMin(bottom, w->mapTo(window, QPoint(0, 0)).y());
        }
        return bottom;
    }
    QLabel *m_label = nullptr;
};

QWidget *windowOf(QWidget *context)
{
    return context ? context->window() : nullptr;
}

} // namespace

void SnackBar::show(QWidget *context, const QString &text, int durationMs)
{
    showNotice(context, text, durationMs, false);
}

void SnackBar::showError(QWidget *context, const QString &text, int durationMs)
{
    showNotice(context, text, durationMs, true);
}

void SnackBar::showNotice(QWidget *context, const QString &text, int durationMs, bool error)
{
    QWidget *window = windowOf(context);
    if (!window)
        return;
    // Must run before the new notice exists, or it would remove that one as well.
    clear(context);
    auto *bar = new SnackBarWidget(window, text, error);
    bar->show();
    QPointer<QWidget> guard(bar);
    // The timer holds a guarded pointer to its own notice, so one left from a replaced notice
    // finds null or the old widget and never cuts the new notice short.
    Clock::instance().startTimer(durationMs, bar, [guard] {
        if (guard)
            guard->deleteLater();
    });
}

void SnackBar::clear(QWidget *context)
{
    QWidget *window = windowOf(context);
    if (!window)
        return;
    for (QWidget *w : window->findChildren<QWidget *>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) {
        w->hide();
        // deleteLater() leaves the widget among the window's children until the event loop runs.
        // Without its name it is no longer found, so current() right after a replacement gives the
        // new text.
        w->setObjectName(QString());
        w->deleteLater();
    }
}

QString SnackBar::current(QWidget *context)
{
    QWidget *window = windowOf(context);
    if (!window)
        return {};
    for (auto *w : window->findChildren<QWidget *>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        if (auto *s = dynamic_cast<SnackBarWidget *>(w))
            return s->text();
    return {};
}

} // namespace vyl
