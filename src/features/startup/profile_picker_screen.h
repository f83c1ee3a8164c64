#pragma once

#include "core/profiles/profile.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace vyl {

// "Who's watching?": every profile as a round avatar with its name. Choosing
// one asks for its PIN when it has one, makes it the active profile and
// hands over to the home shell.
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

    QList<QWidget *> m_tiles;
    QWidget *m_activeTile = nullptr;
    bool m_busy = false;
};

} // namespace vyl
