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
class QProgressBar;
class QSlider;
class QToolButton;

namespace vyl {

class BildschirmWach;
class BufferTuner;
class PlayerController;

// Plays one local file or one network address (with the caller's request
// headers) in a full-screen page of its own with a simple control bar.
class FilePlayerScreen : public SectionPage {
    Q_OBJECT
public:
    using Headers = QMap<QString, QString>;

    // A file or an address is required.
    FilePlayerScreen(std::optional<QString> file, std::optional<QString> url, std::optional<QString> title = {},
                     std::optional<Headers> headers = {}, QWidget *parent = nullptr);
    ~FilePlayerScreen() override;

    QString target() const;
    QString displayTitle() const;

    // View state, for tests.
    PlayerController *player() const { return m_player.get(); }
    bool playing() const { return m_playing; }
    bool buffering() const { return m_buffering; }
    qint64 positionMs() const { return m_position; }
    qint64 durationMs() const { return m_duration; }
    std::optional<QString> error() const { return m_error; }
    BufferTuner *tunerIfCreated() const { return m_tuner.get(); }

private:
    QCoro::Task<void> start();
    BufferTuner &tuner();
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
    std::unique_ptr<BufferTuner> m_tuner;
    bool m_playing = false;
    bool m_buffering = false;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    std::optional<QString> m_error;

    QWidget *m_video = nullptr;
    BildschirmWach *m_keepAwake = nullptr;
    QProgressBar *m_spinner = nullptr;
    QLabel *m_errorLabel = nullptr;
    QToolButton *m_playButton = nullptr;
    QLabel *m_positionLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    QSlider *m_slider = nullptr;
    bool m_settingSlider = false;
};

} // namespace vyl
