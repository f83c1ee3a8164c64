/*
 * Formats the support chat's times, codes and thread titles, and merges newly fetched messages
 * into a list by id.
 */
#include "core/support/chat_rules.h"

#include "l10n/app_localizations.h"

namespace vyl::chat_rules {

QString bubbleTime(const QDateTime &at)
{
    return l10n::leftToRight(*L::of(), at.toLocalTime().toString(QStringLiteral("dd.MM. HH:mm")));
}

QString expiryDate(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).toLocalTime().date().toString(QStringLiteral("d.M.yyyy"));
}

QString groupedCode(const QString &code)
{
    if (code.size() != 6)
        return code;
    return code.left(3) + QLatin1Char(' ') + code.mid(3);
}

int lastId(const QList<ChatMessage> &list) { return list.isEmpty() ? 0 : list.last().id; }

int appendNewer(QList<ChatMessage> &list, const QList<ChatMessage> &fresh)
{
    int added = 0;
    for (const ChatMessage &m : fresh) {
        // Compared with the last id after each append, so fresh must be ascending: with a list
        // ending at 7, the ids 6, 8, 8, 9 add 8 and 9 and return 2, while 9, 8 add only 9.
        if (m.id > lastId(list)) {
            list.append(m);
            ++added;
        }
    }
    return added;
}

QString threadTitle(const ChatThread &thread, const std::function<QString(const QString &)> &fallback)
{
    if (!thread.displayName.isEmpty())
        return thread.displayName;
    return fallback(thread.accountKey.left(8));
}

} // namespace vyl::chat_rules
