#pragma once

#include "core/config/source_kind.h"
#include "support/fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace vyl::test {

class FakeProvider;

// A Stalker portal on the provider's server ("/stalker/portal.php", client
// page "/stalker/c/"): one subscriber MAC, bearer tokens from a handshake,
// genres and categories, all channels at once, movies and series in pages of
// max_page_items, and create_link answers "ffmpeg <address>" that point at
// the provider's own streams. Faults: answers with 401, a token that
// expires, pages without total_items, endless pages, other link answers.
class FakeStalker {
public:
    explicit FakeStalker(FakeProvider &provider, QString mac = QStringLiteral("00:1A:79:AB:CD:EF"));

    QString portalUrl() const; // the client page address a user types
    QString mac() const { return m_mac; }
    XtreamConfig config() const; // a stalker source for this portal

    int channels() const { return m_channels; }
    int movies() const { return m_movies; }
    int series() const { return m_series; }
    int episodesPerSeries() const { return 3; }
    static int channelId(int i) { return 1000 + i; }
    static int movieId(int i) { return 100000 + i; }
    static int seriesId(int i) { return 5000 + i; }

    // The current token is no longer accepted (401 until a new handshake).
    void expireToken() { m_token.clear(); }
    // The next `times` calls (handshakes excepted) answer this status (-1: all).
    void failCalls(int status, int times = -1);
    void setPerPage(int perPage) { m_perPage = perPage; }
    void setSendTotal(bool send) { m_sendTotal = send; }
    // Every page holds one new movie and claims a million in total.
    void setEndlessPages(bool endless) { m_endless = endless; }
    // create_link answers {"cmd": cmd} instead; null: the normal answer.
    void setLinkAnswer(const QString &cmd) { m_linkAnswer = cmd; }
    // Whether create_link puts "ffmpeg " before the address.
    void setLinkPrefix(bool prefix) { m_linkPrefix = prefix; }

    // Requests per action (handshake, get_profile, get_ordered_list …).
    int count(const QString &action) const { return m_counts.value(action); }
    QList<FakeHttpServer::Request> requests(const QString &action) const;
    void clearCounts();
    QString token() const { return m_token; }

private:
    FakeHttpServer::Reply reply(const FakeHttpServer::Request &req);
    QByteArray answer(const FakeHttpServer::Request &req);
    QByteArray link(const QUrlQuery &q) const;

    FakeProvider &m_provider;
    QString m_mac;
    QString m_token;
    int m_nextToken = 1;
    int m_channels;
    int m_movies;
    int m_series;
    int m_perPage = 14;
    bool m_sendTotal = true;
    bool m_endless = false;
    bool m_linkPrefix = true;
    QString m_linkAnswer;
    int m_failStatus = 0;
    int m_failTimes = 0;
    QHash<QString, int> m_counts;
    QList<FakeHttpServer::Request> m_log;
};

} // namespace vyl::test
