#pragma once

#include "core/radio/radio_list_rules.h"
#include "features/shared/section_page.h"

#include <memory>

class QLabel;
class QToolButton;

namespace vyl {

class BusySpinner;
class PlayerController;
class PlayerFactory;
class RadioPlayerEngine;
class RadioPlayerSession;

// Plays one station of a list; Up and Down (and the two buttons) step to
// the previous or next station without wrapping. Shows the station's
// artwork, name and technical line, the title it is sending, and lets the
// user add the station to or remove it from the profile's list.
class RadioPlayerScreen : public SectionPage {
    Q_OBJECT
public:
    // The page's player and its engine come from players.
    RadioPlayerScreen(RadioStationList stations, int index, PlayerFactory &players, QWidget *parent = nullptr);
    ~RadioPlayerScreen() override;

    // For tests.
    RadioPlayerSession *session() const { return m_session; }
    QString statusText() const;
    QToolButton *previousButton() const { return m_prev; }
    QToolButton *nextButton() const { return m_next; }
    QToolButton *listButton() const { return m_listButton; }
    BusySpinner *spinner() const { return m_spinner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QWidget *buildBody();
    QWidget *buildArtwork(QWidget *parent);
    QWidget *buildStatus(QWidget *parent);
    QWidget *buildButtons(QWidget *parent);
    void rebuild();
    void loadArtwork();
    void enterBody();
    // The station button that can take the focus (next first), if any.
    QToolButton *enabledStepButton() const;

    std::unique_ptr<PlayerController> m_player;
    std::unique_ptr<RadioPlayerEngine> m_engine;
    RadioPlayerSession *m_session = nullptr;

    QToolButton *m_listButton = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_artwork = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_noTitle = nullptr;
    BusySpinner *m_spinner = nullptr;
    QToolButton *m_prev = nullptr;
    QToolButton *m_next = nullptr;
    QString m_artworkFor;
    bool m_opened = false;
};

} // namespace vyl
