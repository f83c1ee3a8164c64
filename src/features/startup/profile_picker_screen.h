#pragma once

#include "core/profiles/profile.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace vyl {

// "Who's watching?": every profile as a round avatar with its name. Choosing
// one asks for its PIN when it has one, makes it the active profile and
// hands over to the home shell. The tiles follow the profile list: a change
// of it (a synchronisation pull while the picker shows) builds them anew.
class ProfilePickerScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePickerScreen(QWidget *parent = nullptr);
    // The profile tiles in order (tests).
    QList<QWidget *> tiles() const { return m_tiles; }
    // Chooses the profile with this id (as a tile's activation does).
    void choose(const QString &id);

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend QCoro::Task<void> chooseProfile(QPointer<ProfilePickerScreen> picker, Profile profile);

    // Builds the tiles of the current profile list unless they show it
    // already; the focus stays on the same profile, or moves to the active
    // one when that tile went away.
    void rebuildTiles();
    QWidget *tileOf(const QString &id) const;

    QWidget *m_tileArea = nullptr;
    QStringList m_shown; // what the tiles show, one line per profile
    QList<QWidget *> m_tiles;
    QWidget *m_activeTile = nullptr;
    bool m_busy = false;
};

} // namespace vyl
