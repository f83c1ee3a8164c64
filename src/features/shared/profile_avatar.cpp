/*
 * Paints avatars as a coloured circle with a white symbol and lets the user pick one in a dialog.
 * The display widget and the dialog's buttons go through the same painting routine, so an avatar
 * looks alike in both places. In the picker, a click closes the dialog with that button's index,
 * and the waiting coroutine returns it.
 */
#include "features/shared/profile_avatar.h"

#include "core/shell/pin_rules.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>

namespace vyl {

namespace {
AppIcon symbolFor(int slot)
{
    // The position in this table ties a slot to its symbol, so reordering entries changes the
    // picture behind existing indexes. avatarSlot has to answer 0 to 11 to stay inside it.
    static const AppIcon symbols[12] = {AppIcon::Face,   AppIcon::Face2,   AppIcon::Face3, AppIcon::BabyFace,
                                        AppIcon::Paw,    AppIcon::Gamepad, AppIcon::Rocket, AppIcon::Star,
                                        AppIcon::Heart,  AppIcon::Film,    AppIcon::MusicNote, AppIcon::Football};
    return symbols[avatarSlot(slot)];
}

void paintAvatar(QPainter &p, QPointF centre, qreal radius, int index)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(avatarColour(index)));
    p.drawEllipse(centre, radius, radius);
    // The symbol's square must fit in the circle: at radius 24 its side is 26.4, so its corners
    // lie about 18.7 from the centre.
    const qreal s = 1.1 * radius;
    paintAppIcon(&p, symbolFor(index), QRectF(centre.x() - s / 2, centre.y() - s / 2, s, s), Qt::white);
}

class AvatarButton : public QAbstractButton {
public:
    AvatarButton(int index, bool current, QWidget *parent) : QAbstractButton(parent), m_index(index), m_current(current)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(56, 56);
        setObjectName(QStringLiteral("avatar-%1").arg(index));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintAvatar(p, rect().center() + QPointF(0.5, 0.5), 24, m_index);
        if (m_current) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(palette().color(QPalette::Highlight), 3));
            // The 3 px pen centred on radius 26.5 covers 25 to 28, which leaves a gap of 1 px
            // around the disc of radius 24.
            p.drawEllipse(QPointF(rect().center()) + QPointF(0.5, 0.5), 26.5, 26.5);
        }
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Select || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            click();
            return;
        }
        // Other keys, arrows included, go on to the parent; QAbstractButton's own handling would
        // move the focus among the buttons itself.
        e->ignore();
    }

private:
    int m_index;
    bool m_current;
};
} // namespace

ProfileAvatar::ProfileAvatar(int avatarIndex, int size, QWidget *parent)
    : QWidget(parent), m_index(avatarIndex), m_size(size)
{
    setFixedSize(2 * size, 2 * size);
    // Mouse events go to the widget beneath, so an avatar laid on a button does not take its
    // clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

int ProfileAvatar::slot() const { return avatarSlot(m_index); }

void ProfileAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAvatar(p, QPointF(m_size, m_size), m_size, m_index);
}

QCoro::Task<std::optional<int>> showAvatarPicker(QWidget *context, int current)
{
    const auto tx = LocaleController::instance().screenTexts();
    auto *dialog = new AppDialog(context);
    dialog->setObjectName(QStringLiteral("avatarPicker"));
    dialog->setTitle(tx->shPickClipart());
    auto *grid = new QWidget(dialog);
    grid->setFixedWidth(280);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QWidget *first = nullptr;
    for (int i = 0; i < 12; ++i) {
        auto *b = new AvatarButton(i, i == current, grid);
        QObject::connect(b, &QAbstractButton::clicked, dialog, [dialog, i] { dialog->closeWith(i); });
        layout->addWidget(new FocusRing(b, 28, grid), i / 4, i % 4, Qt::AlignCenter);
        // Button 0 is only the fallback and is replaced when the loop reaches the current slot:
        // with slot 5, first is button 0 and then button 5.
        if (i == avatarSlot(current) || !first)
            first = b;
    }
    dialog->addContent(grid);
    dialog->setInitialFocus(first);
    co_return co_await dialog->run();
}

} // namespace vyl
