/*
 * Shows one tile per profile and leads from a click on a tile to the home shell. The tiles are
 * built from the ProfileManager's list and built again on its change notice, but only when
 * something visible in them differs. A click goes through choose(), which admits one choice at a
 * time, to the coroutine chooseProfile(), which asks for the PIN, switches the profile and then
 * replaces the picker's route. Since the list can change or the picker be destroyed during each
 * wait, profiles are looked up again by id and the picker is held by a guarded pointer.
 */
#include "features/startup/profile_picker_screen.h"

#include "core/config/branding.h"
#include "core/profiles/profile_manager.h"
#include "core/shell/pin_rules.h"
#include "features/shared/store_write_notice.h"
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
#include <QApplication>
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
        // Lets the mouse through, so that a click on the badge still counts as a click on the
        // tile.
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
        // The 14 px symbol sits centred in the 24 px circle: (24 - 14) / 2 = 5.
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
            // Bottom right corner, at 88 - 24 = 64. The kids badge takes the bottom left, so a
            // profile with both shows them side by side without overlap.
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
    // Draws nothing itself: the avatar and name are child widgets and the focus frame is the
    // FocusRing around the tile.
    void paintEvent(QPaintEvent *) override {}
    void keyPressEvent(QKeyEvent *e) override
    {
        // A held key clicks once, as its repeats are not taken. The base class is not called, so
        // its own handling of Space and the arrow keys does not run; other keys are ignored and
        // travel on to the parent.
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

// What a tile shows of a profile.
QString shownLine(const Profile &p)
{
    // Absent flags stay as empty fields, so a PIN and a kids mark can't be confused. Only whether
    // a PIN is needed goes in, not the PIN: changing one PIN for another rebuilds nothing.
    return QStringList{p.id, p.name, QString::number(p.avatarIndex),
                       pinRequired(p.pin) ? QStringLiteral("pin") : QString(),
                       p.isKids ? QStringLiteral("kids") : QString()}
        .join(QChar(0x1f));
}

} // namespace

// The picker is reached only through the guarded pointer, checked after
// every await.
QCoro::Task<void> chooseProfile(QPointer<ProfilePickerScreen> picker, Profile profile)
{
    const bool ok = co_await verifyProfilePin(picker, profile);
    if (!picker)
        co_return;
    if (!ok) {
        // A PIN that was not confirmed frees the picker for another choice.
        picker->m_busy = false;
        co_return;
    }
    ProfileManager &pm = ProfileManager::instance();
    // The switch holds for this run also when the list is not written.
    const StoreWrite write = co_await pm.switchTo(profile.id);
    if (!picker)
        co_return;
    storedOrSaid(picker, write, UnstoredChange::KeptForRun);
    // Cleared before the check below, because the picker may stay open and must take clicks again.
    picker->m_busy = false;
    // The profile went away while its PIN was asked (a synchronisation
    // pull): the picker stays with the profiles there are now.
    if (pm.activeId != profile.id || !pm.profileById(profile.id)) {
        picker->rebuildTiles();
        co_return;
    }
    routes::replace(picker, routes::homeShell());
}

ProfilePickerScreen::ProfilePickerScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfilePickerScreen"));
    // A QWidget subclass paints its style sheet background only with this attribute.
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
    // An empty placeholder that holds the place between the stretches; rebuildTiles() swaps it for
    // the real tiles, so it must be in the layout before the first call.
    m_tileArea = new QWidget(this);
    outer->addWidget(m_tileArea);
    outer->addStretch(1);

    auto *footer = plainLabel(QStringLiteral("Vyl · ") + Branding::defaultTagline() + QStringLiteral(" • ") +
                                  tx->shVersion(QString::fromLatin1(kVersion)),
                              this);
    footer->setAlignment(Qt::AlignHCenter);
    footer->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.38);font-size:13px;"));
    outer->addWidget(footer);
    rebuildTiles();
    connect(&ProfileManager::instance(), &ProfileManager::profilesChanged, this, &ProfilePickerScreen::rebuildTiles);
}

QWidget *ProfilePickerScreen::tileOf(const QString &id) const
{
    // The cast holds because rebuildTiles() puts nothing but ProfileTile objects into m_tiles.
    for (QWidget *t : m_tiles)
        if (static_cast<ProfileTile *>(t)->id() == id)
            return t;
    return nullptr;
}

void ProfilePickerScreen::rebuildTiles()
{
    const ProfileManager &pm = ProfileManager::instance();
    // While the list is reloaded it is empty for a moment; the reload ends
    // with a change notice that builds the tiles.
    if (pm.profiles.isEmpty())
        return;
    QStringList shown;
    for (const Profile &p : pm.profiles)
        shown << shownLine(p);
    // Same look, same order: the tiles and their focus are left alone and only the active tile is
    // looked up anew.
    if (shown == m_shown) {
        if (QWidget *active = tileOf(pm.activeId))
            m_activeTile = active;
        return;
    }
    m_shown = shown;

    QWidget *focus = QApplication::focusWidget();
    // No focus anywhere counts as ours too, so that keyboard control finds a tile again after the
    // rebuild.
    const bool hadFocus = !focus || focus == this || m_tileArea->isAncestorOf(focus);
    // Kept as an id, since the focused tile itself is about to be replaced.
    QString focusedId;
    for (QWidget *t : m_tiles)
        if (t == focus)
            focusedId = static_cast<ProfileTile *>(t)->id();

    // The tiles, centred and wrapped into rows with 28 px between them.
    auto *area = new QWidget(this);
    auto *rows = new QVBoxLayout(area);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(28);
    const int perRow = 5;
    QHBoxLayout *row = nullptr;
    int n = 0;
    m_tiles.clear();
    for (const Profile &p : pm.profiles) {
        if (n % perRow == 0) {
            row = new QHBoxLayout;
            row->setSpacing(28);
            row->addStretch(1);
            rows->addLayout(row);
        }
        auto *tile = new ProfileTile(p, area);
        const QString id = p.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { choose(id); });
        m_tiles.append(tile);
        row->addWidget(new FocusRing(tile, 16, area));
        ++n;
        // Closes a full row or the last one. With 7 profiles this happens at n = 5 and n = 7; with
        // exactly 5 both conditions meet at once and still add a single stretch, which keeps the
        // row centred.
        if (n % perRow == 0 || n == pm.profiles.size())
            row->addStretch(1);
    }
    m_activeTile = tileOf(pm.activeId);
    if (!m_activeTile && !m_tiles.isEmpty())
        m_activeTile = m_tiles.first();

    QWidget *old = m_tileArea;
    delete layout()->replaceWidget(old, area); // the old widget's layout item is ours to delete
    m_tileArea = area;
    old->hide();
    // Deleted later, not at once: choose() can call this from the click of a tile inside the old
    // area, which must outlive its own signal.
    old->deleteLater();
    if (hadFocus && isVisible()) {
        QWidget *target = focusedId.isEmpty() ? nullptr : tileOf(focusedId);
        if (!target)
            target = m_activeTile;
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    }
}

void ProfilePickerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_activeTile) {
        // A rebuild may delete the tile before the frame has passed, hence the guarded pointer.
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
    if (!p) {
        // Its profile went away: the tiles show the profiles there are now.
        rebuildTiles();
        return;
    }
    // Stays set through the PIN query and the switch, so further clicks do nothing;
    // chooseProfile() clears it on each path where the picker still exists.
    m_busy = true;
    // The profile is passed by value, because the pointer into the manager's list may not outlast
    // a reload during the waits.
    chooseProfile(QPointer<ProfilePickerScreen>(this), *p);
}

} // namespace vyl
