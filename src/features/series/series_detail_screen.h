#pragma once

#include "core/models/person.h"
#include "core/models/series_item.h"
#include "core/recording/recording_service.h"
#include "core/source/catalogue_source.h"
#include "core/vod/episode_session.h"
#include "features/shared/section_page.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vyl {

class CastStrip;
class FilmPlayerView;
class LoadView;
class PageLoader;
class PlayerFactory;
class SeriesEpisodeModel;
class DeferredTmdb;
class TvDetailNavigation;
class XtreamClient;

// The page of one series: cover, title line, plot, trailer, the resume
// button, the seasons with their episodes and downloads, the cast, and an
// embedded player that plays the episodes one after another. Its rules live
// in core/vod (series_detail_rules.h, episode_playback.h).
class SeriesDetailScreen : public SectionPage {
    Q_OBJECT
public:
    // autoResume: play the remembered episode once details and player are
    // ready. The page's player comes from players.
    SeriesDetailScreen(SeriesItemPtr series, bool autoResume, PlayerFactory &players, QWidget *parent = nullptr);
    ~SeriesDetailScreen() override;

    // In full screen Back leaves full screen (TV mode: ends playback).
    bool handleBack() override;

    // The page's actions (the buttons and rows call these).
    void chooseSeason(int season);
    // Plays an episode from its start position (ignored until the player is ready).
    void playEpisode(EpisodePtr episode);
    // Marks the current episode watched (once) and, automatic, moves on (once).
    QCoro::Task<void> finishEpisode(bool automatic);
    // The episode after the current one, across seasons; none at the end.
    EpisodePtr nextEpisode() const;
    // Downloads episodes into the recordings folder; what names them in the notice.
    void downloadEpisodes(EpisodeList episodes, QString what);
    void downloadSeason();
    void downloadSeries();
    QCoro::Task<void> stopPlayback();

    // View state, for tests.
    const SeriesItem &series() const { return *m_series; }
    bool detailsDone() const { return m_detailsDone; }
    const std::optional<SeriesDetails> &details() const { return m_details; }
    bool playerReady() const { return m_playerReady; }
    EpisodePtr currentEpisode() const { return m_session.current(); }
    std::optional<int> shownSeason() const;
    bool nextShown() const { return m_nextShown; }
    bool episodeCompleted() const { return m_session.marks().completed(); }
    std::optional<QString> trailerKey() const { return m_trailerKey; }
    std::optional<QString> errorText() const { return m_error; }
    FilmPlayerView *playerView() const { return m_player; }
    QListView *episodeList() const { return m_episodeList; }
    SeriesEpisodeModel *episodeModel() const { return m_episodes; }
    QComboBox *seasonBox() const { return m_seasonBox; }
    QAbstractButton *resumeButton() const;
    QAbstractButton *nextEpisodeButton() const;
    QAbstractButton *trailerButton() const;
    QToolButton *downloadMenuButton() const { return m_downloadMenu; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *descriptionLabel() const { return m_description; }
    // The details part of the page: loading until the details request ended.
    PageLoader *detailsLoader() const { return m_detailsLoader; }
    CastStrip *castStrip() const { return m_castStrip; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildPage();
    void buildAppBar();
    QWidget *buildPlayer();
    void buildEpisodeControls();
    QWidget *buildErrorLine();
    QWidget *buildDescriptionBlock();
    void buildHeadline(QVBoxLayout *inner);
    QWidget *buildLoadedPart();
    void buildDescription(QVBoxLayout *inner);
    void buildTrailerAndResume(QVBoxLayout *inner);
    void buildSeasonRow(QVBoxLayout *inner);
    void buildDownloadMenu();
    void buildEpisodeList(QVBoxLayout *inner);
    void rebuild();
    void rebuildInfo();
    void rebuildSeasons();
    void rebuildEpisodes();
    QWidget *buildEpisodeButtons(const EpisodePtr &ep);
    void rebuildResume();
    void rebuildAppBar();
    void updateNextButton();
    void placeNextButton();
    void layoutForFullscreen(bool on);
    void settleLayout();
    void loadCover();
    void paintCover();

    void startDetailsLoad();
    void applyDetails(std::optional<SeriesDetails> details);
    QCoro::Task<void> startResume();
    QCoro::Task<void> startDownload(QList<EpisodeDownload> records, QString what);

    void onPlayerReady();
    void onPosition(qint64 ms);
    void maybeSaveProgress();
    void onPlaybackEnded();
    QCoro::Task<void> follow(EpisodeSession::Advance advance);
    void focusEpisodeRow(int episodeId);
    void activateRow(int row);
    void revealEpisodeRow();
    void scrollToEpisodeRow();
    bool m_revealQueued = false;
    bool enterFirstControl();

    SeriesItemPtr m_series;
    bool m_autoResume;
    PlayerFactory &m_players;
    std::unique_ptr<XtreamClient> m_client;

    std::optional<SeriesDetails> m_details;
    bool m_detailsDone = false;
    bool m_playerReady = false;
    DeferredTmdb *m_tmdb = nullptr;
    std::optional<int> m_selectedSeason;
    std::optional<QString> m_trailerKey;
    std::optional<QString> m_error;
    EpisodeSession m_session;
    bool m_nextShown = false;
    bool m_fullscreen = false;

    // View.
    QWidget *m_appBar = nullptr;
    QToolButton *m_favButton = nullptr;
    QToolButton *m_watchButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    TvDetailNavigation *m_nav = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_cover = nullptr;
    QImage m_coverImage;
    FilmPlayerView *m_player = nullptr;
    QPushButton *m_nextButton = nullptr;
    QToolButton *m_skipButton = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_infoRow = nullptr;
    QStringList m_infoShown; // what the info row shows
    PageLoader *m_detailsLoader = nullptr;
    QWidget *m_descriptionBlock = nullptr;
    QLabel *m_description = nullptr;
    QPushButton *m_trailer = nullptr;
    QWidget *m_resumeRow = nullptr;
    QWidget *m_seasonRow = nullptr;
    QComboBox *m_seasonBox = nullptr;
    QToolButton *m_downloadMenu = nullptr;
    QLabel *m_noEpisodes = nullptr;
    QListView *m_episodeList = nullptr;
    SeriesEpisodeModel *m_episodes = nullptr;
    CastStrip *m_castStrip = nullptr;
    std::optional<qint64> m_resumeShownFor; // the episode id the resume row was built for
    QString m_resumeShownLabel;
};

} // namespace vyl
