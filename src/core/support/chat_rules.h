#pragma once

#include "core/support/support_service.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace vyl::chat_rules {

// A message time as "05.03. 14:07" (local time).
QString bubbleTime(const QDateTime &at);
// An expiry date as "5.3.2025" (local date, no leading zeros).
QString expiryDate(qint64 secs);
// A six-character remote-help code as "ABC 234"; other texts unchanged.
QString groupedCode(const QString &code);
// Appends the messages of fresh whose id is above the last one in list, so
// overlapping refreshes never show a message twice. Returns how many.
int appendNewer(QList<ChatMessage> &list, const QList<ChatMessage> &fresh);
// The id to fetch after (0 for an empty list).
int lastId(const QList<ChatMessage> &list);
// A thread's title: its display name, else the fallback with the first 8
// characters of its key.
QString threadTitle(const ChatThread &thread, const std::function<QString(const QString &)> &fallback);

} // namespace vyl::chat_rules
