#pragma once

#include <QByteArray>
#include <QString>

namespace vyl::shellctx {

// What the home shell reads of the settings and the active profile.
bool tvMode();
// The effective look is the tile look.
bool tileLook();
// The active profile's id.
QString activeProfileId();
// A fingerprint of the active source and its access data: it changes when
// the viewer switches playlists or changes a login, server or list address.
QByteArray accessDataKey();
// A fingerprint of what the start page shows: the access data and what the
// active profile may see and has chosen for its start page (kids mode, age
// limit, allowed categories, the start settings).
QByteArray startPageKey();
// The active profile's start-page switch.
bool startPageAllowed();
// Remembers the last tab (sections 0 to 3) in the active profile.
void saveLastTab(int index);
// Writes the active profile's pending viewing data at once.
void flushViewingData();
// Stops every open player (not awaited), before the application ends.
void stopAllPlayers();

} // namespace vyl::shellctx
