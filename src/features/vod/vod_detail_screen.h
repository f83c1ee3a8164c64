#pragma once

#include "core/catalogue/shared_load.h"
#include "core/models/person.h"
#include "core/models/vod_item.h"
#include "features/shared/section_page.h"

#include <QHash>
#include <QPointer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vyl {

class CastStrip;
class DeferredTmdb;
class ExternerPlayerKnopf;
class FilmPlayerView;
class FskBadge;
class PageLoader;
class PlayerFactory;
class RecordingTask;
class XtreamClient;

// The page of one movie: poster, details, quality variants, cast, trailer,
// favourite and watch-list marks, the download, and the movie's playback
// (full screen or embedded in the page). TMDB lookups start late so they
// never compete with the start of playback.
class VodDetailScreen : public SectionPage {
    Q_OBJECT
public:
    // autoplay: start as soon as the player is ready. categoryNames: category
    // id to name, for the quality of the variants (may be empty). The page's
    // player comes from players.
    VodDetailScreen(VodItemPtr item, bool autoplay, QHash<QString, QString> categoryNames, PlayerFactory &players,
                    QWidget *parent = nullptr);
    ~VodDetailScreen() override;

    bool handleBack() override;
    bool enterContent() override;

    // View state, for tests.
    VodItemPtr item() const { return m_item; }
    VodItemPtr activeItem() const { return m_active; }
    VodItemPtr details() const { return m_details; }
    bool detailsEnded() const { return m_detailsEnded; }
    const VodItemList &variants() const { return m_variants; }
    std::optional<QString> trailerKey() const { return m_trailerKey; }
    std::shared_ptr<RecordingTask> downloadTask() const { return m_downloadTask; }
    bool isDownloading() const;
    FilmPlayerView *player() const { return m_player; }
    QPushButton *playButton() const { return m_playButton; }
    QToolButton *favouriteButton() const { return m_favButton; }
    QToolButton *watchListButton() const { return m_watchButton; }
    QToolButton *downloadButton() const { return m_downloadButton; }
    QPushButton *trailerButton() const { return m_trailerButton; }
    CastStrip *castStrip() const { return m_cast; }
    FskBadge *fskBadge() const { return m_fskBadge; }
    QList<QPushButton *> variantChips() const { return m_chips; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The plot: loading until the details load ended.
    PageLoader *detailsLoader() const { return m_detailsLoader; }

    // The actions of the page's buttons.
    QCoro::Task<void> download();
    void startPlayback();
    void switchVariant(const VodItemPtr &variant);

Q_SIGNALS:
    // The deferred TMDB work begins (cast, age rating, trailer each once).
    void metadataWorkStarted(const QString &task);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPage();
    void buildTitleBar();
    void buildPoster(QVBoxLayout *column);
    void buildActions(QVBoxLayout *column);
    void buildEmbedSlot(QVBoxLayout *column);
    void buildDetails(QVBoxLayout *column);
    QHBoxLayout *buildInfoLine(QWidget *body);
    void buildPlayerControls();
    void connectPlayer();
    void startDetailsLoad();
    void startMetadata();
    void startPlayerFocusOrAutoplay();
    void scrollToTop();
    void refresh();
    void refreshDetails();
    void refreshVariants();
    void refreshDownload();
    void refreshExternal(qint64 storedMs);
    void placePlayer();
    void focusPosterPlay();
    void adoptDownload(std::shared_ptr<RecordingTask> task);
    void saveProgress(qint64 positionMs, qint64 durationMs);
    QCoro::Task<void> loadVariants();
    QCoro::Task<void> loadPoster();
    QCoro::Task<void> offerNextInSeries();
    void showVariantSheet();

    VodItemPtr m_item;
    VodItemPtr m_active;
    bool m_autoplay;
    QHash<QString, QString> m_categoryNames;
    PlayerFactory &m_players;
    std::unique_ptr<XtreamClient> m_client;
    SharedLoad<VodItemPtr> m_detailsLoad;
    PageLoader *m_detailsLoader = nullptr;
    VodItemPtr m_details;
    bool m_detailsEnded = false;
    VodItemList m_variants;
    std::optional<QString> m_trailerKey;
    std::shared_ptr<RecordingTask> m_downloadTask;
    DeferredTmdb *m_tmdb = nullptr;

    QWidget *m_titleBar = nullptr;
    QToolButton *m_favButton = nullptr;
    QToolButton *m_watchButton = nullptr;
    QToolButton *m_downloadButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_navigation = nullptr;
    QLabel *m_poster = nullptr;
    QPushButton *m_playButton = nullptr;
    QHBoxLayout *m_actionsRow = nullptr;
    ExternerPlayerKnopf *m_external = nullptr;
    QString m_externalKey;
    QPushButton *m_trailerButton = nullptr;
    QWidget *m_embedSlot = nullptr;
    FilmPlayerView *m_player = nullptr;
    QToolButton *m_qualityButton = nullptr;
    QToolButton *m_playerDownload = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_releaseLabel = nullptr;
    QLabel *m_clockIcon = nullptr;
    QLabel *m_runtimeLabel = nullptr;
    FskBadge *m_fskBadge = nullptr;
    QLabel *m_ratingLabel = nullptr;
    QLabel *m_genreLabel = nullptr;
    QWidget *m_chipRow = nullptr;
    QList<QPushButton *> m_chips;
    QLabel *m_plotLabel = nullptr;
    CastStrip *m_cast = nullptr;
};

} // namespace vyl
