#pragma once

#include "core/config/source_kind.h"
#include "core/source/catalogue_source.h"

#include <QObject>
#include <QString>
#include <QUrlQuery>
#include <memory>
#include <optional>

namespace vyl {

// The Stalker portal source of XtreamClient: the subscriber is the MAC
// address of a set-top box (XtreamConfig::username) on a portal
// (XtreamConfig::host). Items carry "stalker://" pseudo-addresses that
// resolve() turns into a stream address just before playback.
//
// The tokens and lists are kept process-wide per portal and MAC until
// forget(). A list is kept only when the portal answered it; a failed
// request gives an empty answer that is asked for again next time. Failures
// never reach the caller: they give empty lists.
class StalkerSource : public CatalogueSource {
public:
    explicit StalkerSource(XtreamConfig config, QObject *owner = nullptr);
    ~StalkerSource() override;

    QCoro::Task<VodCategoryList> categoriesFor(QString kind) override;
    QCoro::Task<LiveChannelList> getLiveStreams() override;
    QCoro::Task<VodItemList> getVodStreams() override;
    QCoro::Task<SeriesItemList> getSeries() override;
    QCoro::Task<EpisodeList> episodesOf(int seriesId) override;

    static QString wrap(const QString &command, const QString &episode = {});
    static bool isWrapped(const QString &address);
    // The stream address of a pseudo-address (the argument unchanged when the
    // portal gives none).
    QCoro::Task<QString> resolve(QString address);

    // Drops every token and list (the settings call it on a playlist switch).
    static void forget();

    QString base() const;
    QString mac() const;
    QString key() const;
    QString cookie() const;

    static constexpr int ConnectTimeoutMs = 15000;
    static constexpr int ReceiveTimeoutMs = 30000;
    // Overall limits of one request: the whole channel list, every other call.
    static constexpr int ListDeadlineMs = 120000;
    static constexpr int AnswerDeadlineMs = 30000;
    static constexpr int MaxPages = 400;
    static constexpr const char *BoxAgent = "Mozilla/5.0 (QtEmbedded; U; Linux; C) AppleWebKit/533.3 (KHTML, like "
                                            "Gecko) MAG200 stbapp ver: 2 rev: 250 Safari/533.3";
    static constexpr const char *BoxModel = "Model: MAG250; Link: WiFi";

    struct State;

private:
    std::shared_ptr<const State> m_state;
};

} // namespace vyl
