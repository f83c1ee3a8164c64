#pragma once

#include "core/source/catalogue_source.h"

#include <QObject>
#include <QString>
#include <memory>

namespace vyl {

// The broadcaster media library source of XtreamClient ("ARD Mediathek"):
// reads the gateway's home page (kept 30 minutes, process-wide) into
// categories, live channels, movies, shows and their episodes. Items carry
// "ard://" pseudo-addresses that resolve() turns into a stream address.
// Gateway failures never reach the caller: they give empty lists, and
// nothing that failed is kept.
class ArdSource : public CatalogueSource {
public:
    explicit ArdSource(QObject *owner = nullptr);
    ~ArdSource() override;

    QCoro::Task<VodCategoryList> categoriesFor(QString kind) override;
    QCoro::Task<LiveChannelList> getLiveStreams() override;
    QCoro::Task<VodItemList> getVodStreams() override;
    QCoro::Task<SeriesItemList> getSeries() override;
    QCoro::Task<EpisodeList> episodesOf(int seriesId) override;

    static bool isWrapped(const QString &address);
    // The stream address (the widest progressive stream, else HLS) of a
    // pseudo-address; the argument unchanged when there is none.
    QCoro::Task<QString> resolve(QString address);

    // Drops the home page and the episode lists (the settings call it on a
    // playlist switch); the show addresses stay.
    static void forget();

    // The API host that serves the gateway: VYL_ARD_HOST when set (a fake
    // for trying the app by hand), else the public one. Tests set their own.
    static QString host();
    static void setHost(const QString &host);
    static constexpr const char *PublicHost = "https://api.ardmediathek.de";
    static constexpr const char *HomePath = "/page-gateway/pages/ard/home";

    static constexpr qint64 HomeKeepMs = 30LL * 60 * 1000;
    static constexpr int ConnectTimeoutMs = 15000;
    static constexpr int ReceiveTimeoutMs = 30000;
    static constexpr int DeadlineMs = 60000; // the whole of one page request (pages can be large)
    static constexpr const char *Agent = "Mozilla/5.0 (SmartTV) Vyl";

    struct State;

private:
    std::shared_ptr<const State> m_state;
};

} // namespace vyl
