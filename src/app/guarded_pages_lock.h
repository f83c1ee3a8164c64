#pragma once

#include "core/profiles/profile.h"

#include <QObject>

namespace vyl {

class NavigationStack;

// Keeps an adult's open pages from a child: when a kids profile becomes
// active while an adult profile has a PIN (profile_guard::closesGuardedPages),
// the pages that a guarded route entry made or the adult PIN opened close,
// together with every page over them, so the next visit asks the PIN again.
class GuardedPagesLock : public QObject {
    Q_OBJECT
public:
    explicit GuardedPagesLock(NavigationStack *stack);

private:
    void profilesChanged();
    void closeGuardedPages();

    NavigationStack *m_stack;
    Profile m_before; // the active profile as last seen
};

} // namespace vyl
