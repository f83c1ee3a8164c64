#pragma once

#include "core/library/library_card_model.h"
#include "core/library/library_types.h"
#include "core/library/library_view_rules.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vyl {
class L;
}

namespace vyl::libview {

// What a category page lists after a scan: its cards and, when there are
// none, the message it shows instead.
struct CategoryCards {
    QList<LibraryCard> cards;
    QString emptyText; // empty while there are cards
};

// The cards of a category body: a folder body has a card per folder (its
// name, its episode count, a chevron); a video body a card per entry (its
// title, subtitle and a play symbol); a photo body a card per entry named
// as the file. Every card asks for its picture. A video or folder whose
// entries come from a source of olderSources (one whose list is that of an
// earlier read) says so in its subtitle.
CategoryCards categoryCards(Body body, const QList<MediaEntry> &entries, const QList<MediaFolder> &folders,
                            const QSet<QString> &olderSources = {});

// The cards of one folder and one entry of a category body, and the mark
// of an entry whose source's list is that of an earlier read (a video's
// subtitle says so). Safe on any thread with a text table taken there.
LibraryCard folderCard(const MediaFolder &folder, const QSet<QString> &olderSources, const L &tx);
LibraryCard entryCard(const MediaEntry &entry, Body body, const L &tx);
void markOlder(LibraryCard &card, Body body, const L &tx);
// What a body without cards says.
QString emptyText(Body body, const L &tx);

// Which card a category page's list stands on while its cards change (as
// its sources are read, on a rescan): the first, until the user moves onto
// another card; then that card wherever it goes, while it is listed.
class CardPlace {
public:
    // The user moved onto the card with this id.
    void choose(const QString &cardId) { m_chosen = cardId; }
    // Whether a card the user moved onto is still stood on.
    bool chosen() const { return !m_chosen.isEmpty(); }
    // The row to stand on among these cards, -1 without cards. A chosen
    // card that is no longer listed is forgotten: the first card is stood
    // on again. shown: the row the list stands on now (looked at first).
    int rowIn(const QList<LibraryCard> &cards, int shown = -1);

private:
    QString m_chosen;
};

// What a page says of the sources a scan could not read whole: a line per
// source naming it and why, that the list shown of it is incomplete when
// what it sent before it was cut off is listed, and that its last list
// stays shown when it does. Empty when every source was read.
QString unreadSourcesText(const QList<SourceProblem> &failed);

// What a page says once a scan has ended: that it ran out of time before
// every series folder was read (with how many it read) when it did, and
// every source it could not read. Empty when all was read.
QString scanNotice(bool timedOut, int foldersRead, int foldersTotal, const QList<SourceProblem> &failed);

} // namespace vyl::libview
