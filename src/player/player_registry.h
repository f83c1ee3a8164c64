#pragma once

#include "core/utils/app_lifecycle.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace vyl {

class PlayerController;

// Knows every player between init() and dispose(); pauses film players and
// stops live players when the application leaves the foreground, and stops
// all of them when the user exits. Background work waits at the workload
// gate while a player that holds it is known (every player but the radio's).
class PlayerRegistry : public QObject, public AppLifecycleObserver {
    Q_OBJECT
public:
    static PlayerRegistry &instance();

    // Registers the registry as lifecycle observer (once).
    static void start();
    static void anmelden(PlayerController *player, bool holdsGate = true);
    static void abmelden(PlayerController *player);

    static QCoro::Task<void> alleAnhalten(QString reason);
    static QCoro::Task<void> alleStoppen();
    // "0", or e.g. "2(MpvPlayerControllerx2)".
    static QString uebersicht();
    // A known player waits for a picture that has not come (it loads, or
    // its stream stalled).
    static bool awaitsPicture();

    static int count();

    // Test hook: forgets every player.
    static void resetForTest();

    // The lifecycle handler: hidden, paused and detached halt every player.
    void didChangeAppLifecycleState(AppLifecycleState state) override;

    // One known player.
    struct Entry {
        QPointer<PlayerController> player;
        bool holdsGate = true;
    };

private:
    PlayerRegistry() = default;
    static QCoro::Task<void> walk(QString line, bool stopAll);

    QList<Entry> m_players;
    bool m_started = false;
};

} // namespace vyl
