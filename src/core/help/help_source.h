#pragma once

#include <QJsonObject>
#include <QObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace vyl {

// The guides of the help pages, read from the service backend's
// "/hilfe/api.php" (no token) in the interface language:
//   ?lang=L        {"ok": true, "themen": [{"id", "titel", "unter", "symbol"}]}
//   ?t=ID&lang=L   {"ok": true, "titel", "abschnitte": [{"titel", "absaetze":
//                   [{"art", "text", "punkte": [...], "paare": [{"was", "text"}]}]}]}
//   failure        {"ok": <not true>, "error": "..."}
// Successful answers stay in memory for one hour.
struct HelpTopic {
    QString id;
    QString titel;
    QString unter;
    QString symbol;
};

struct HelpParagraph {
    QString art; // "text", "liste", "paare", "merk"
    QString text;
    QStringList punkte;
    QList<QPair<QString, QString>> paare; // was, text
};

struct HelpSection {
    QString titel;
    QList<HelpParagraph> absaetze;
};

// The backend answered, but not with what was asked for.
class HelpServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failed load as the help pages show it.
struct HelpFailure {
    bool server = false;  // the backend's own error (or an unexpected answer)
    bool network = false; // no way to the server: not found, refused, timed out
    QString description;  // the error's text, without secrets
    static HelpFailure from(std::exception_ptr error);
};

class HelpSource {
public:
    // owner (the page that shows them): the request is aborted once it is
    // destroyed, and the load fails as cancelled.
    static QCoro::Task<QList<HelpTopic>> topics(QString language, QObject *owner = nullptr);
    static QCoro::Task<QList<HelpSection>> topic(QString id, QString language, QObject *owner = nullptr);
    // The answer object for a query, from the cache while it is at most an
    // hour old; throws HttpError or HelpServerError.
    static QCoro::Task<QJsonObject> fetch(QUrlQuery query, QString cacheKey, QObject *owner = nullptr);

    static QList<HelpTopic> topicsOf(const QJsonObject &answer);
    static QList<HelpSection> sectionsOf(const QJsonObject &answer);

    // The cache ("liste:<language>", "thema:<id>:<language>").
    static std::optional<QJsonObject> cacheRead(const QString &key);
    static void cacheWrite(const QString &key, const QJsonObject &answer);
    static void cacheClear();

    static constexpr const char *Path = "/hilfe/api.php";
    static constexpr qint64 CacheMs = 3'600'000;

private:
    HelpSource() = delete;
};

} // namespace vyl
