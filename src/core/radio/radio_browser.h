#pragma once

#include "core/net/http_client.h"
#include "core/radio/radio_list_rules.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The client of the open radio directory: stations by genre tag, country
// code, name or id, and the report that a station is played. The base
// addresses come from the service configuration and are tried in order; a
// request that fails, answers no JSON array or no usable station goes on to
// the next; the address that answered last is asked first. Non-empty
// answers are kept per path for the process's life.
// Failures never reach the caller: every query yields a list, empty when
// all addresses failed. A query given an owner (the page that asked) ends
// once the owner is destroyed: its request is aborted, no further address
// is tried, and it yields an empty list.
class RadioBrowser {
public:
    static constexpr const char *UserAgent = "Vyl-Player/1.0";
    static constexpr int ConnectTimeoutMs = 10000;
    static constexpr int ReceiveTimeoutMs = 20000;
    // One directory request as a whole, however slowly its answer trickles
    // in; when it runs out, the next mirror is asked.
    static constexpr int DeadlineMs = 30000;
    static constexpr int MaxIds = 60;

    static RadioBrowser &instance();

    // What one directory request gave, for a page that tells an empty
    // answer from an unreachable directory: reached is false when no base
    // address answered at all (every request failed), and failure then
    // holds the last failed answer.
    struct Answer {
        RadioStationList stations;
        bool reached = true;
        std::optional<HttpResponse> failure;
        // One line per address that failed: the address and what happened.
        QStringList failures;
    };
    // The same requests as genre, land and suche, with what they reached;
    // with an owner, the request ends when the owner goes.
    QCoro::Task<Answer> fetch(QString path, QObject *owner = nullptr);
    static QString genrePath(const QString &tag);
    static QString landPath(const QString &countryCode);
    static QString nameSearchPath(const QString &name);

    QCoro::Task<RadioStationList> genre(QString tag, QObject *owner = nullptr);
    QCoro::Task<RadioStationList> land(QString countryCode, QObject *owner = nullptr);
    QCoro::Task<RadioStationList> suche(QString name, QObject *owner = nullptr);
    // The stations of the first 60 ids, asked one after the other.
    QCoro::Task<RadioStationList> nachIds(QStringList ids, QObject *owner = nullptr);
    // Reports a play; callers do not wait for it.
    QCoro::Task<void> klickMelden(QString stationId);

    // A value as a form query component: blank "+", letters, digits and
    // "-._~" as they are, everything else percent-encoded UTF-8.
    static QString encode(const QString &value);
    // The request paths of the three searches.
    static QString searchPath(const QString &key, const QString &value, int limit);

    // The base addresses in force (service configuration).
    static QStringList bases();
    // Their host names, joined by ", " (what a page names as the directory).
    static QString hostsText();

    // The base addresses in the order they are asked: the one that last
    // gave an answer first (a dead or trickling first mirror then holds up
    // only the first request), the others in configured order.
    QStringList orderedBases() const;

    void resetForTest()
    {
        m_cache.clear();
        m_answered.clear();
    }
    // Test hook: another overall limit per request (0: the normal one).
    static void setDeadlineForTest(int ms);

private:
    RadioBrowser() = default;
    QCoro::Task<RadioStationList> hole(QString path, QPointer<QObject> owner, bool owned);
    QCoro::Task<Answer> fetchOwned(QString path, QPointer<QObject> owner, bool owned);

    QHash<QString, RadioStationList> m_cache;
    QString m_answered;
};

} // namespace vyl
