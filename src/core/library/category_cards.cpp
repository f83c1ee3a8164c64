/*
 * Turns entries and folders into the cards of a category page, and the failures of its sources
 * into the notice text. The card builders get their data and the translations as arguments, so the
 * arranger can call them on a worker; categoryCards() uses the same builders for a whole list in
 * the order given. CardPlace finds the chosen card again by its id after the list has changed.
 */
#include "core/library/category_cards.h"

#include "l10n/app_localizations.h"

#include <algorithm>

namespace vyl::libview {

namespace {

const QString Joint = QStringLiteral("  •  ");

} // namespace

LibraryCard folderCard(const MediaFolder &folder, const QSet<QString> &olderSources, const L &tx)
{
    LibraryCard card;
    card.id = folder.name;
    card.icon = QStringLiteral("folder");
    card.title = folder.name;
    card.subtitle = tx.libepisodeCount(int(folder.entries.size()));
    // One entry from an older source is enough to mark the folder; without older sources the
    // entries are not walked at all.
    if (!olderSources.isEmpty()
        && std::any_of(folder.entries.cbegin(), folder.entries.cend(),
                       [&olderSources](const MediaEntry &e) { return olderSources.contains(e.sourceId); }))
        card.subtitle += Joint + tx.libentryOlder();
    card.trailing = QStringLiteral("chevron_right");
    card.wantsPicture = true;
    return card;
}

// The line breaks keep the parts of the id apart: without them folder "ab" with name "c" and
// folder "a" with name "bc" would share one id.
LibraryCard entryCard(const MediaEntry &entry, Body body, const L &tx)
{
    LibraryCard card;
    // Unique in the category: files of one name in several folders or
    // sources are different cards.
    card.id = entry.sourceId + QLatin1Char('\n') + entry.folder + QLatin1Char('\n') + entry.name;
    card.wantsPicture = true;
    if (body == Body::Videos) {
        card.icon = QStringLiteral("movie");
        card.title = entryTitle(entry.name);
        card.subtitle = entrySubtitle(entry, tx.libnetwork());
        card.trailing = QStringLiteral("play_arrow");
    } else {
        card.title = entry.name;
    }
    return card;
}

// Appends to the subtitle, so it must run once per card: a second call would add the note again.
// An empty subtitle gets no joint, which would otherwise lead the line. Cards of other bodies stay
// as they are.
void markOlder(LibraryCard &card, Body body, const L &tx)
{
    if (body == Body::Videos)
        card.subtitle += (card.subtitle.isEmpty() ? QString() : Joint) + tx.libentryOlder();
}

QString emptyText(Body body, const L &tx)
{
    return body == Body::Folders  ? tx.libnoSeriesFound()
           : body == Body::Photos ? tx.libnoImagesFoundHint()
                                  : tx.libnoVideosFound();
}

// Tries the row shown before first, which spares the search when the card has not moved. With B
// chosen in A, B, C, a new card in front moves the answer from row 1 to row 2. Without a choice it
// is row 0, or -1 for an empty list.
int CardPlace::rowIn(const QList<LibraryCard> &cards, int shown)
{
    if (!m_chosen.isEmpty()) {
        if (shown >= 0 && shown < cards.size() && cards.at(shown).id == m_chosen)
            return shown;
        for (qsizetype row = 0; row < cards.size(); ++row)
            if (cards.at(row).id == m_chosen)
                return int(row);
        // The chosen card is gone, so the choice is forgotten: if the card comes back later, it is
        // not picked again by itself.
        m_chosen.clear();
    }
    return cards.isEmpty() ? -1 : 0;
}

CategoryCards categoryCards(Body body, const QList<MediaEntry> &entries, const QList<MediaFolder> &folders,
                            const QSet<QString> &olderSources)
{
    const auto tx = L::of();
    CategoryCards result;
    if (body == Body::Folders) {
        for (const MediaFolder &f : folders)
            result.cards.append(folderCard(f, olderSources, *tx));
    } else {
        for (const MediaEntry &e : entries) {
            result.cards.append(entryCard(e, body, *tx));
            if (olderSources.contains(e.sourceId))
                markOlder(result.cards.last(), body, *tx);
        }
    }
    if (result.cards.isEmpty())
        result.emptyText = emptyText(body, *tx);
    return result;
}

// Gives one line for each failed source in the order given. No failures give an empty string,
// which scanNotice() takes as nothing to add.
QString unreadSourcesText(const QList<SourceProblem> &failed)
{
    const auto tx = L::of();
    QStringList lines;
    for (const SourceProblem &p : failed) {
        QString reason;
        // Without a default branch a compiler can warn when a new reason has no text here.
        switch (p.reason) {
        case SourceFailure::NoAnswer:
            reason = tx->libfailNoAnswer(p.waitedSecs);
            break;
        case SourceFailure::Refused:
            reason = tx->libfailRefused();
            break;
        case SourceFailure::HostUnknown:
            reason = tx->libfailHostUnknown();
            break;
        case SourceFailure::Login:
            reason = tx->libfailLogin();
            break;
        case SourceFailure::Folder:
            reason = tx->libfailFolder();
            break;
        case SourceFailure::Other:
            reason = tx->libfailOther();
            break;
        case SourceFailure::Busy:
            reason = tx->libfailBusy();
            break;
        case SourceFailure::Slow:
            reason = tx->libfailSlow(p.waitedSecs);
            break;
        }
        // The notes on an incomplete and on a kept list are independent, so a line can carry
        // either, both or neither.
        QString line = tx->libsourceUnread(p.label, reason);
        if (p.partial)
            line += QLatin1Char(' ') + tx->libsourceIncomplete();
        if (p.kept)
            line += QLatin1Char(' ') + tx->libsourceKept();
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// A scan cut short after 3 of 10 folders gets the time-out line, one cut short at 10 of 10 does
// not. With no line to show the result is empty.
QString scanNotice(bool timedOut, int foldersRead, int foldersTotal, const QList<SourceProblem> &failed)
{
    QStringList notice;
    // Only series folders left unread make a cut-short scan worth a line of
    // its own: a source it could not finish is named below.
    if (timedOut && foldersTotal > foldersRead)
        notice << L::of()->libscanTimedOut(foldersRead, foldersTotal);
    const QString unread = unreadSourcesText(failed);
    if (!unread.isEmpty())
        notice << unread;
    return notice.join(QLatin1Char('\n'));
}

} // namespace vyl::libview
