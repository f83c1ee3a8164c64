#pragma once

#include "support/fake_http_server.h"

#include <QByteArray>
#include <QString>

namespace vyl::test {

class FakeProvider;

// A broadcaster page gateway on the provider's server: a home page
// ("/page-gateway/pages/ard/home") with live, movie ("ondemand", "poster")
// and show teasers in titled sections, show pages with episode teasers, item
// pages whose media lists point at streams served here ("/ard-media/…", the
// provider's clip: progressive files with the size in the address, and an
// HLS playlist for live channels).
class FakeArd {
public:
    explicit FakeArd(FakeProvider &provider);

    QString host() const; // what ArdSource::setHost needs
    int homeRequests() const;
    // The next `times` home-page answers have this status (-1: all; 0: normal).
    void failHome(int status, int times = -1);
    // Replaces the home page's body.
    void setHome(const QByteArray &body) { m_home = body; }

    // The page address of the i-th movie / episode j of show s (as the
    // teasers link them).
    QString moviePage(int i) const;
    QString episodePage(int show, int j) const;
    static constexpr int Movies = 4;
    static constexpr int Shows = 2;
    static constexpr int EpisodesPerShow = 3;

private:
    FakeHttpServer::Reply reply(const FakeHttpServer::Request &req);
    FakeHttpServer::Reply media(const FakeHttpServer::Request &req);
    QByteArray home() const;

    FakeProvider &m_provider;
    QByteArray m_home;
    int m_failStatus = 0;
    int m_failTimes = 0;
};

} // namespace vyl::test
