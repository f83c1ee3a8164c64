#pragma once

#include "support/fake_catalogue.h"
#include "support/fake_http_server.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace vyl::test {

// A fake TMDB API ("/3/…"), image service ("/t/p/…", generated PNG images)
// and video platform check ("/oembed") on 127.0.0.1, whose movies and series
// are the titles of a fake provider's catalogue: search, details, release
// dates, content ratings, credits, videos, collections and people.
class FakeTmdb : public QObject {
    Q_OBJECT
public:
    struct Title {
        int id = 0;
        QString title; // without the " (year)" of the provider's listing
        int year = 0;
    };

    explicit FakeTmdb(CatalogueSizes sizes = {}, QObject *parent = nullptr);

    quint16 listen(quint16 port = 0);
    QString baseUrl() const { return m_http.baseUrl(); }
    FakeHttpServer &http() { return m_http; }
    // Points every TmdbClient of the process at this server.
    void install() const;
    // Keys answered 401 as TMDB answers a wrong key; so is every key that
    // begins with "wrong" (for trying it by hand).
    void refuseKey(const QString &key) { m_refusedKeys.append(key); }

    const QList<Title> &movies() const { return m_movies; }
    const QList<Title> &series() const { return m_series; }
    // The title as the provider lists it, split into title and year.
    static Title splitTitle(const QString &listed);
    // The German age rating of the i-th movie or series.
    static int fskOf(int i) { return QList<int>{0, 6, 12, 16, 18}.at(i % 5); }
    // The collection of movie i: movies 2k and 2k+1 form one.
    static int collectionId(int i) { return 7000 + i / 2; }
    static int personId(int n) { return 3000 + n; }
    // Every title gets a cast of n people of its own (as real films do)
    // instead of three of twelve shared ones; 0 goes back to the shared ones.
    void setCastPerTitle(int n) { m_castPerTitle = n; }

private:
    FakeHttpServer::Reply answer(const FakeHttpServer::Request &req) const;
    // The numbers of the people playing in title i.
    QList<int> castOf(int i) const;

    FakeHttpServer m_http;
    QStringList m_refusedKeys;
    QList<Title> m_movies;
    QList<Title> m_series;
    int m_castPerTitle = 0;
};

} // namespace vyl::test
