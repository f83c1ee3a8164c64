#pragma once

#include "features/shared/section_page.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QSlider;
class QToolButton;

namespace vyl {

class BusySpinner;

class BildschirmWach;
class BufferTuner;
class FilmPlayerEngine;
class FilmPlayerSession;
class PlayerController;
class PlayerFactory;

// Plays one local file or one network address (with the caller's request
// headers) in a full-screen page of its own with a simple control bar.
class FilePlayerScreen : public SectionPage {
    Q_OBJECT
public:
    using Headers = QMap<QString, QString>;

    // A file or an address is required; the page's player comes from players.
    FilePlayerScreen(std::optional<QString> file, std::optional<QString> url, PlayerFactory &players,
                     std::optional<QString> title = {}, std::optional<Headers> headers = {}, QWidget *parent = nullptr);
    ~FilePlayerScreen() override;

    QString target() const;
    QString displayTitle() const;

    // View state, for tests.
    PlayerController *player() const { return m_player.get(); }
    FilmPlayerSession *session() const { return m_session; }
    bool playing() const;
    bool buffering() const;
    qint64 positionMs() const;
    qint64 durationMs() const;
    std::optional<QString> error() const;
    BufferTuner *tunerIfCreated() const;

private:
    // Opens the target once init (already running) has finished.
    QCoro::Task<void> start(QCoro::Task<void> init);
    void buildPage();
    QWidget *buildAppBar(QWidget *parent);
    QWidget *buildVideoArea(QWidget *parent);
    QWidget *buildControlBar(QWidget *parent);
    void rebuild();
    void onSliderMoved(int value);

    std::optional<QString> m_file;
    std::optional<QString> m_url;
    std::optional<QString> m_title;
    std::optional<Headers> m_headers;

    std::unique_ptr<PlayerController> m_player;
    std::unique_ptr<FilmPlayerEngine> m_engine;
    FilmPlayerSession *m_session = nullptr;
    // A seek from the slider shows its target until the player reports.
    std::optional<qint64> m_position;

    QWidget *m_video = nullptr;
    BildschirmWach *m_keepAwake = nullptr;
    BusySpinner *m_spinner = nullptr;
    QLabel *m_pauseMark = nullptr; // over the picture while it stands paused
    QLabel *m_errorLabel = nullptr;
    QToolButton *m_playButton = nullptr;
    QLabel *m_positionLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    QSlider *m_slider = nullptr;
    bool m_settingSlider = false;
};

} // namespace vyl
