#pragma once

// What vyl-crash-saver stores and how the crash test finds it again.

#include <QByteArray>
#include <QString>

namespace vyl::test::crash_saver {

// The settings key of every run (the helper and the test are separate
// processes, so the key cannot be a random one).
inline QByteArray key() { return QByteArray(32, 'k'); }

inline const QString Host = QStringLiteral("http://crash.example:8080");
inline const QString User = QStringLiteral("crashuser");
inline const QString Password = QStringLiteral("Pw-nie-im-Klartext-81");
inline const QString M3uUrl =
    QStringLiteral("http://crash.example/get.php?username=crashuser&password=M3u-nie-im-Klartext&type=m3u");
inline const QString SecondProfile = QStringLiteral("Zweiter");
inline const QString FilmTitle = QStringLiteral("Sturzflug");
constexpr int FilmId = 7;
constexpr int FilmYear = 2020;
constexpr qint64 FilmDurationMs = 1'000'000'000'000;

// The crash log round: lines per flush, each carrying this many extra
// characters, so that every flush makes the log long enough to be trimmed.
constexpr int LogLinesPerRound = 500;
constexpr int LogPadding = 600;
inline QString logLine(qint64 round, int line) { return QStringLiteral("runde %1 zeile %2 ").arg(round).arg(line); }

// The file the key round seals its value into.
inline const QString SealedFile = QStringLiteral("versiegelt.txt");

} // namespace vyl::test::crash_saver
