#pragma once

#include "core/start/start_rules.h"
#include "core/utils/clock.h"
#include "features/shared/section_page.h"

#include <QDateTime>
#include <QHash>
#include <functional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vyl {

class LoadView;
class PageLoader;
class SchaufensterReihe;

// The tile start page: a header with the product name and a clock, five
// large tiles (live, movies, series, settings, profiles) with their own
// arrow map, and below them a featured new movie and three poster rows.
// onSelect switches to a section (with the remember flag), onSettings
// opens the settings.
class KachelStartScreen : public SectionPage {
    Q_OBJECT
public:
    KachelStartScreen(std::function<void(int, bool)> onSelect, std::function<void()> onSettings,
                      QWidget *parent = nullptr);
    ~KachelStartScreen() override;

    QWidget *kachel(Tile k) const { return m_tiles.value(int(k)); }
    // The rows shown (for tests): their titles and the rows themselves.
    QList<SchaufensterReihe *> reihen() const;
    QWidget *hero() const { return m_hero; }
    QString clockLabelText() const;
    bool loaded() const { return m_loaded; }

    bool enterContent() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void apply(ShowcaseContent inhalt);
    void buildRows();
    void autofokus();
    void tick();
    void showClock();
    void onFocusChanged(QWidget *now);
    QWidget *buildFirstBlock();
    QHBoxLayout *buildHeader();
    LoadView *buildBelow();
    QWidget *buildTiles();
    QWidget *buildHero(const VodItemPtr &movie);
    QWidget *buildHeroPlay(const VodItemPtr &movie);
    void openMovie(const VodItemPtr &movie);
    void openSeries(const SeriesItemPtr &series);

    std::function<void(int, bool)> m_onSelect;
    std::function<void()> m_onSettings;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_first = nullptr;
    QVBoxLayout *m_below = nullptr;
    QWidget *m_hero = nullptr;
    QList<SchaufensterReihe *> m_rows;
    QHash<int, QWidget *> m_tiles;
    QLabel *m_clock = nullptr;
    QLabel *m_date = nullptr;
    QDateTime m_clockTime;
    ClockTimer m_clockTimer;
    PageLoader *m_loader = nullptr;
    ShowcaseContent m_inhalt;
    bool m_loaded = false;
    QMetaObject::Connection m_focusWatch;
};

} // namespace vyl
