#pragma once

#include "core/models/person.h"
#include "core/net/http_client.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// One movie of a person's filmography.
struct PersonMovieCredit {
    QString title;
    QString originalTitle; // null when absent
    std::optional<int> year;
};

// The next part of a film collection.
struct CollectionPart {
    QString title;
    std::optional<int> year;
};

// One entry of a video list, as the trailer ranking reads it.
struct TmdbVideo {
    QString key;
    QString type;     // "Trailer", "Teaser", "Featurette" …
    QString language; // iso_639_1, empty when absent
    bool official = false;
};

// The hosts the client talks to (scheme, host and port, no path).
struct TmdbHosts {
    QString api;    // the API; requests go below "/3"
    QString images; // posters and portraits ("/t/p/…")
    QString video;  // the video platform: "/oembed" and the "/watch" pages
};

// TMDB refused the key (an answer 401): the key is wrong or withdrawn.
// TmdbKeyState remembers it.
class TmdbKeyRefused : public HttpError {
public:
    using HttpError::HttpError;
};

// What TMDB says to a key when it is entered.
enum class TmdbKeyCheck { Accepted, Refused, Unreachable };

// Client of the TMDB API version 3: title matching, German age ratings,
// posters, cast, trailer keys, collections and filmographies. Cheap and
// stateless besides its key: create one per use. Operations may run at the
// same time and keep working when the client is destroyed first.
class TmdbClient {
public:
    // owner: when given, its requests are aborted once it is destroyed (a
    // page's loads end when it closes).
    explicit TmdbClient(QString apiKey, QObject *owner = nullptr);
    ~TmdbClient();

    // The hosts used by every client of the process. Tests and the hand-run
    // fake point them at loopback; defaultHosts() are the public services.
    static TmdbHosts hosts();
    static void setHosts(const TmdbHosts &hosts);
    static TmdbHosts defaultHosts();

    // Overall limits of one request, however slowly its answer trickles in:
    // an API answer, and one check of a trailer at the video platform.
    static constexpr int DeadlineMs = 30000;
    static constexpr int EmbedDeadlineMs = 10000;
    // Test hook: other overall limits for clients built and checks started
    // afterwards (0: the normal ones).
    static void setDeadlinesForTest(int apiMs, int embedMs);

    // The title key (see core/metadata/title_key.h).
    static QString normalizeTitle(const QString &title);
    // 0..1: equal 1.0, prefix 0.8, contained 0.7, else the word overlap.
    static double similarity(const QString &a, const QString &b);
    // The German age rating (0, 6, 12, 16, 18) of a certification text.
    static std::optional<int> fskFromCertification(const QString &certification);
    // The ranking score of a video for a user interface in uiLanguage.
    static int trailerScore(const TmdbVideo &video, const QString &uiLanguage);
    // The keys of the best five videos, highest score first, stable.
    static QStringList rankTrailers(const QList<TmdbVideo> &videos, const QString &uiLanguage);
    // True when the key is a bearer token (a JSON web token).
    static bool isBearerToken(const QString &key);
    // True when the text has the form of a key: 32 hexadecimal digits (an
    // API key) or a bearer token of at most 2,048 characters of the token
    // alphabet (letters, digits, "-", "_", ".").
    static bool hasKeyForm(const QString &key);

    // Asks TMDB whether it takes the key (one small request).
    QCoro::Task<TmdbKeyCheck> checkKey() const;

    QCoro::Task<std::optional<int>> findMovieId(QString title, std::optional<int> year) const;
    QCoro::Task<std::optional<int>> findTvId(QString name, std::optional<int> year) const;
    QCoro::Task<std::optional<int>> getMovieFskDE(int movieId) const;
    QCoro::Task<std::optional<int>> getTvFskDE(int tvId) const;
    QCoro::Task<QString> posterForMovie(QString title, std::optional<int> year) const; // null: none
    QCoro::Task<QString> posterForTv(QString title, std::optional<int> year) const;
    QCoro::Task<PersonList> getMovieCast(int movieId) const;
    QCoro::Task<PersonList> getTvCast(int tvId) const;
    QCoro::Task<QStringList> movieTrailerKeys(int movieId) const;
    QCoro::Task<QStringList> tvTrailerKeys(int tvId) const;
    QCoro::Task<QString> firstEmbeddable(QStringList keys) const; // null: none
    QCoro::Task<std::optional<CollectionPart>> nextCollectionPart(int movieId) const;
    QCoro::Task<QList<PersonMovieCredit>> getPersonMovieCredits(int personId) const;

    struct State;

private:
    std::shared_ptr<const State> m_state;
};

} // namespace vyl
