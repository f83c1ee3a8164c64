#pragma once

#include "support/fake_http_server.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace vyl::test {

// Internet radio streams on 127.0.0.1 as stations send them: an MP3 made by
// ffmpeg, looped at its bit rate, with ICY metadata ("icy-metaint" header,
// StreamTitle='…'; blocks) for clients that ask for it ("Icy-MetaData: 1").
// Paths: /station/<n> streams with titles "<artist n> - Song <k>" changing
// every few seconds, /notitle/<n> streams without metadata, /icy/<n> streams
// after the status line "ICY 200 OK" of older stream servers, /silent sends
// its head and then nothing, /missing answers 404.
class FakeIcyStreams : public QObject {
    Q_OBJECT
public:
    explicit FakeIcyStreams(QObject *parent = nullptr);

    quint16 listen(quint16 port = 0);
    QString baseUrl() const { return m_http.baseUrl(); }
    QString stationUrl(int n) const;
    QString noTitleUrl(int n) const;
    QString icyUrl(int n) const { return baseUrl() + QStringLiteral("/icy/%1").arg(n); }
    QString silentUrl() const { return baseUrl() + QStringLiteral("/silent"); }
    QString missingUrl() const { return baseUrl() + QStringLiteral("/missing"); }
    // The first title station n sends.
    static QString firstTitle(int n);
    FakeHttpServer &http() { return m_http; }

    // Makes the MP3 once per process; false when ffmpeg fails.
    static bool prepareMedia(QString *error = nullptr);

private:
    FakeHttpServer::Reply stream(const FakeHttpServer::Request &r, int n, bool titles, bool icyStatus = false);
    FakeHttpServer m_http;
};

// The radio directory's JSON API on three loopback mirrors, in the order
// the app tries them. Each mirror can answer normally, with status 500,
// with an empty list, with text that is no JSON, or with status 200 and
// then one byte every 200 ms without end. Its stations play from a
// FakeIcyStreams server.
class FakeRadioDirectory : public QObject {
    Q_OBJECT
public:
    enum class Mode { Normal, Error500, Empty, Garbage, Trickle };

    // streamBase: the address of the streams ("http://127.0.0.1:<port>").
    explicit FakeRadioDirectory(const QString &streamBase, QObject *parent = nullptr);

    // Listens all three mirrors; false when one cannot.
    bool listen();
    // The mirrors' base addresses in order.
    QStringList bases() const;
    // Puts the mirrors into the service configuration file of the app's
    // data folder (folder: the application-support folder).
    static bool writeServiceConfig(const QString &folder, const QStringList &bases);

    void setMode(int mirror, Mode mode) { m_modes[mirror] = mode; }
    // Requests that reached one mirror, whose path starts with prefix.
    int count(int mirror, const QString &prefix = QStringLiteral("/json/")) const;
    QList<FakeHttpServer::Request> requests(int mirror) const { return m_http[mirror]->requests(); }
    void clearLog();

    // The stations the directory knows, as JSON objects.
    struct Station {
        QString uuid;
        QString name;
        QString url;
        QString tags;
        QString countrycode;
        QString country;
        int bitrate;
        QString codec;
        int clickcount;
    };
    const QList<Station> &stations() const { return m_stations; }

private:
    FakeHttpServer::Reply answer(int mirror, const FakeHttpServer::Request &r) const;
    QByteArray search(const FakeHttpServer::Request &r) const;

    std::unique_ptr<FakeHttpServer> m_http[3];
    Mode m_modes[3] = {Mode::Error500, Mode::Normal, Mode::Normal};
    QList<Station> m_stations;
};

} // namespace vyl::test
