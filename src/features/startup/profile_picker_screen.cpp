#include "features/startup/profile_picker_screen.h"

#include "core/config/branding.h"
#include "core/profiles/profile_manager.h"
#include "core/shell/pin_rules.h"
#include "features/shared/app_icons.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/pin_dialog.h"
#include "features/shared/profile_avatar.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace vyl {

namespace {

constexpr const char *kVersion = "1.19.213";

// A small dark circle with a white symbol, on the avatar's corner.
class Badge : public QWidget {
public:
    Badge(AppIcon icon, QWidget *parent) : QWidget(parent), m_icon(icon)
    {
        setFixedSize(24, 24);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(255 * 0.54)));
        p.drawEllipse(rect());
        paintAppIcon(&p, m_icon, QRectF(5, 5, 14, 14), Qt::white);
    }

private:
    AppIcon m_icon;
};

class ProfileTile : public QAbstractButton {
public:
    ProfileTile(const Profile &profile, QWidget *parent) : QAbstractButton(parent), m_id(profile.id)
    {
        setObjectName(QStringLiteral("profile-") + profile.id);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(10, 10, 10, 10);
        col->setSpacing(0);
        auto *avatarBox = new QWidget(this);
        avatarBox->setFixedSize(88, 88);
        avatarBox->setAttribute(Qt::WA_TransparentForMouseEvents);
        new ProfileAvatar(profile.avatarIndex, 44, avatarBox);
        if (pinRequired(profile.pin)) {
            auto *lock = new Badge(AppIcon::Lock, avatarBox);
            lock->setObjectName(QStringLiteral("lockBadge"));
            lock->move(88 - 24, 88 - 24);
        }
        if (profile.isKids) {
            auto *kid = new Badge(AppIcon::Child, avatarBox);
            kid->setObjectName(QStringLiteral("kidsBadge"));
            kid->move(0, 88 - 24);
        }
        col->addWidget(avatarBox, 0, Qt::AlignHCenter);
        col->addSpacing(10);
        auto *name = plainLabel(profile.name, this);
        name->setAlignment(Qt::AlignHCenter);
        name->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.7);font-size:16px;"));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        col->addWidget(name, 0, Qt::AlignHCenter);
    }
    QString id() const { return m_id; }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {}
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!e->isAutoRepeat()
            && (e->key() == Qt::Key_Select || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            click();
            return;
        }
        e->ignore();
    }

private:
    QString m_id;
};

} // namespace

// The picker is reached only through the guarded pointer, checked after
// every await.
QCoro::Task<void> chooseProfile(QPointer<ProfilePickerScreen> picker, Profile profile)
{
    const bool ok = co_await verifyProfilePin(picker, profile);
    if (!picker)
        co_return;
    if (!ok) {
        picker->m_busy = false;
        co_return;
    }
    co_await ProfileManager::instance().switchTo(profile.id);
    if (!picker)
        co_return;
    picker->m_busy = false;
    routes::replace(picker, routes::homeShell());
}

ProfilePickerScreen::ProfilePickerScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfilePickerScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ProfilePickerScreen{background:#0A0E21;}"));
    DirectionalFocus::installDefaultTraversal();
    const auto tx = LocaleController::instance().screenTexts();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 16);
    outer->addStretch(1);
    auto *title = plainLabel(tx->shWhoIsWatching(), this);
    title->setAlignment(Qt::AlignHCenter);
    title->setStyleSheet(QStringLiteral("color:white;font-size:30px;font-weight:600;"));
    outer->addWidget(title);
    outer->addSpacing(36);

    // The tiles, centred and wrapped into rows with 28 px between them.
    auto *rows = new QVBoxLayout;
    rows->setSpacing(28);
    const ProfileManager &pm = ProfileManager::instance();
    const int perRow = 5;
    QHBoxLayout *row = nullptr;
    int n = 0;
    for (const Profile &p : pm.profiles) {
        if (n % perRow == 0) {
            row = new QHBoxLayout;
            row->setSpacing(28);
            row->addStretch(1);
            rows->addLayout(row);
        }
        auto *tile = new ProfileTile(p, this);
        const QString id = p.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { choose(id); });
        m_tiles.append(tile);
        if (p.id == pm.activeId)
            m_activeTile = tile;
        row->addWidget(new FocusRing(tile, 16, this));
        ++n;
        if (n % perRow == 0 || n == pm.profiles.size())
            row->addStretch(1);
    }
    outer->addLayout(rows);
    outer->addStretch(1);

    auto *footer = plainLabel(QStringLiteral("Vyl · ") + Branding::defaultTagline() + QStringLiteral(" • ") +
                                  tx->shVersion(QString::fromLatin1(kVersion)),
                              this);
    footer->setAlignment(Qt::AlignHCenter);
    footer->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.38);font-size:13px;"));
    outer->addWidget(footer);
    if (!m_activeTile && !m_tiles.isEmpty())
        m_activeTile = m_tiles.first();
}

void ProfilePickerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_activeTile) {
        QPointer<QWidget> t(m_activeTile);
        afterNextFrame(this, [t] {
            if (t)
                t->setFocus(Qt::OtherFocusReason);
        });
    }
}

void ProfilePickerScreen::choose(const QString &id)
{
    if (m_busy)
        return;
    const Profile *p = ProfileManager::instance().profileById(id);
    if (!p)
        return;
    m_busy = true;
    chooseProfile(QPointer<ProfilePickerScreen>(this), *p);
}

} // namespace vyl
