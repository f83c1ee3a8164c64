#pragma once

#include "features/shared/settings_widgets.h"

#include <QPointer>

class QLabel;
class QProgressBar;

namespace vyl {

class TvTextField;

// "Collect film data": starts a collection of metadata for the whole
// catalogue on request and follows the film pass with its progress and a
// stop button. Rebuilds whenever the release-date worker publishes.
class TmdbCollectSection : public QWidget {
    Q_OBJECT
public:
    explicit TmdbCollectSection(QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    // Asks, then runs the collection (as the fetch button does).
    void start();

private:
    QWidget *buildIdle();
    QWidget *buildRunning();
    void showProgress();
    void setBusy(bool on);
    void parkFocus();

    bool m_busy = false;
    QPushButton *m_fetch = nullptr;
    QWidget *m_idle = nullptr;
    QWidget *m_running = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_progressText = nullptr;
    QPushButton *m_stop = nullptr;
    QPointer<QWidget> m_parked; // where the focus waits for the stop button
};

// The TMDB page: status, what the add-on brings and how to get a key, the
// masked key field with activate / update and deactivate, and, with a key,
// the collection of film data. A stored key TMDB refused shows as "Key
// refused" with what to do.
class TmdbSettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit TmdbSettingsScreen(QWidget *parent = nullptr);

    // Asks TMDB about the field's key (trimmed) and stores it unless TMDB
    // refuses it; a blank field or the placeholder only shows a notice.
    void apply();
    // Removes the stored key.
    void deactivate();

protected:
    void build(SettingsList *list) override;

private:
    QWidget *buildHeader(QWidget *parent, bool active, bool refused);
    void buildSteps(SettingsList *list);
    void buildKeyField(SettingsList *list);
    QWidget *buildButtons(QWidget *parent, bool active);

    QString m_keyText;
    bool m_checking = false; // a key is being checked and stored
};

} // namespace vyl
