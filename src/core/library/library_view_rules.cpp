/*
 * Decides what the library screens show and how the image viewer moves, as plain functions and a
 * small state class without widgets. Titles and subtitles are composed from an entry's data, and
 * the dialog functions turn raw input into a choice or into nothing. ViewerState keeps the
 * requested index as given and bounds it when it is shown; its step methods report whether the
 * index changed, so a caller can tell a real move from a key press at the end of the list.
 */
#include "core/library/library_view_rules.h"

#include "core/library/cover_resolver.h"
#include "core/recording/recording_listing.h"

#include <QRegularExpression>

#include <QStringList>
#include <Qt>

namespace vyl::libview {

Body bodyFor(PrivateKind kind, const std::optional<QString> &folder)
{
    if (kind == PrivateKind::Series && !folder)
        return Body::Folders;
    if (kind == PrivateKind::Image)
        return Body::Photos;
    return Body::Videos;
}

QString kindIcon(PrivateKind kind)
{
    switch (kind) {
    case PrivateKind::Video:
        return QStringLiteral("movie");
    case PrivateKind::Series:
        return QStringLiteral("tv");
    case PrivateKind::Image:
        return QStringLiteral("photo_library");
    }
    return QStringLiteral("movie");
}

QString sourceIcon(SourceType type)
{
    switch (type) {
    case SourceType::Local:
        return QStringLiteral("folder");
    case SourceType::Http:
        return QStringLiteral("lan");
    case SourceType::Ftp:
        return QStringLiteral("cloud");
    case SourceType::Smb:
        return QStringLiteral("storage");
    }
    return QStringLiteral("folder");
}

QString entryTitle(const QString &name)
{
    // The code must start the name or follow a character that is no letter or digit, and the
    // episode number must not run on: "S01E1234" gives no match at all instead of episode 123.
    static const QRegularExpression code(QStringLiteral("(?:^|[^A-Za-z0-9])[Ss](\\d{1,2})[Ee](\\d{1,3})(?![0-9])"));
    const QString title = CoverResolver::cleanTitle(name);
    const QRegularExpressionMatch m = code.match(name);
    if (!m.hasMatch())
        return title;
    // Two digits are the minimum width, not a limit: "s1e5" becomes "S01E05" and "s1e105" becomes
    // "S01E105".
    const QString episode = QStringLiteral("S%1E%2")
                                .arg(m.captured(1).toInt(), 2, 10, QLatin1Char('0'))
                                .arg(m.captured(2).toInt(), 2, 10, QLatin1Char('0'));
    // The cleaned title may still contain the code; without this test it would appear twice.
    if (title.contains(episode, Qt::CaseInsensitive))
        return title;
    return title + QLatin1Char(' ') + episode;
}

QString entrySubtitle(const MediaEntry &entry, const QString &networkLabel)
{
    QStringList parts;
    if (entry.size && *entry.size > 0)
        parts.append(formatBytes(*entry.size));
    if (!entry.folder.isEmpty())
        parts.append(entry.folder);
    if (entry.url)
        parts.append(networkLabel);
    return parts.join(QStringLiteral("  •  "));
}

QList<MediaEntry> inFolder(const QList<MediaEntry> &entries, const std::optional<QString> &folder)
{
    // No folder and an empty folder differ: the first gives all entries, the second just those
    // whose folder is empty. The comparison is exact, so "A" does not bring in the entries of
    // "A/B".
    if (!folder)
        return entries;
    QList<MediaEntry> out;
    for (const MediaEntry &e : entries)
        if (e.folder == *folder)
            out.append(e);
    return out;
}

std::optional<CategoryChoice> categoryChoice(bool adult, PrivateKind kind, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return CategoryChoice{adult, kind, trimmed};
}

std::optional<NetworkChoice> networkChoice(const QString &address, const QString &user, const QString &password)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The password stays untrimmed because spaces at its ends can belong to it.
    return NetworkChoice{trimmed, user.trimmed(), password};
}

ViewerState::ViewerState(int count, int startIndex) : m_count(count < 0 ? 0 : count), m_index(startIndex) {}

int ViewerState::shownIndex() const
{
    // Has to come before qBound, whose upper limit would be -1 for an empty list and so lie below
    // the lower one.
    if (m_count == 0)
        return 0;
    return qBound(0, m_index, m_count - 1);
}

bool ViewerState::next(bool wrap)
{
    if (m_count == 0)
        return false;
    if (m_index < m_count - 1) {
        ++m_index;
        return true;
    }
    // With three images, wrapping leads from index 2 back to 0. A single image already at 0
    // returns false, since nothing would change on the screen.
    if (wrap && m_index != 0) {
        m_index = 0;
        return true;
    }
    return false;
}

bool ViewerState::previous()
{
    if (m_count == 0 || m_index <= 0)
        return false;
    --m_index;
    return true;
}

bool ViewerState::setIndex(int index)
{
    // Choosing the current index again counts as no change and returns false.
    if (m_count == 0 || index < 0 || index >= m_count || index == m_index)
        return false;
    m_index = index;
    return true;
}

QString ViewerState::position() const
{
    return QStringLiteral("%1 / %2").arg(shownIndex() + 1).arg(m_count);
}

ViewerKey viewerKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Right:
    case Qt::Key_MediaNext:
        return ViewerKey::Next;
    case Qt::Key_Left:
    case Qt::Key_MediaPrevious:
        return ViewerKey::Previous;
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    case Qt::Key_MediaTogglePlayPause:
        return ViewerKey::ToggleSlideshow;
    default:
        return ViewerKey::None;
    }
}

} // namespace vyl::libview
