#pragma once

// What vyl-crash-saver stores and how the crash test finds it again.

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// The "secrets" round: the values sealed in the settings, the private
// library and the planned recordings change every round.
inline QString accessPassword(qint64 round) { return QStringLiteral("geheim-%1").arg(round); }
inline const QString LibraryCategory = QStringLiteral("Filme");
inline const QString LibraryAddress = QStringLiteral("http://nas.example/filme");
inline const QString LibraryUser = QStringLiteral("nasnutzer");
inline QString libraryPassword(qint64 round) { return QStringLiteral("lib-%1").arg(round); }
inline QString recordingTitle(qint64 round) { return QStringLiteral("aufnahme %1").arg(round); }
inline QString recordingAddress(qint64 round)
{
    return QStringLiteral("http://fremd.example:8080/play.php?username=gast&password=pw-%1&stream=101").arg(round);
}
// Clear texts of the round's values that must never reach a file.
inline const QStringList ClearMarks{QStringLiteral("geheim-"), QStringLiteral("lib-"), QStringLiteral("pw-")};

// The "update" round: a package of its own per round, kept in the downloads.
inline QString packageName(qint64 round) { return QStringLiteral("Vyl-%1.tar.gz").arg(round); }
inline QByteArray packageBytes(qint64 round)
{
    QByteArray bytes = QByteArray::number(round) + ' ';
    return bytes.repeated(16 * 1024 / bytes.size());
}

} // namespace vyl::test::crash_saver
