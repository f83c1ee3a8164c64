#pragma once

#include "core/search/global_search.h"
#include "features/shared/section_page.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace vyl {

class SearchResultsView;
class SearchScreenModel;
class TvTextField;

// The search section's page: one field searches movies, series, live
// channels, the private library and the recordings at once; the hits show
// grouped by area (at most 50 rows each) and a hit opens its page or
// player. Typing searches after a pause, the search action at once, the
// refresh button runs the query again. The page lives as long as the shell,
// so its results stay when the viewer switches sections; leaving the
// section lets the catalogue search drop its kept lists. In TV mode the
// focus comes back to the chosen hit when an opened page closes.
class GlobalSearchScreen : public SectionPage {
    Q_OBJECT
public:
    // The pages a hit opens. Each builds the page (nullptr: nothing to
    // push); tests put stand-ins here.
    struct Pages {
        std::function<QWidget *(QWidget *from, VodItemPtr movie)> movie;
        std::function<QWidget *(QWidget *from, SeriesItemPtr series)> series;
        std::function<QWidget *(QWidget *from, LiveChannelList channels, int index, LiveChannelList allChannels)> live;
        std::function<QWidget *(QWidget *from, QString file)> recording;
        std::function<QWidget *(QWidget *from, MediaEntry entry)> media;
    };
    static Pages defaultPages();
    static Pages &pages();

    explicit GlobalSearchScreen(QWidget *parent = nullptr);
    ~GlobalSearchScreen() override;

    // View state, for tests.
    SearchScreenModel *model() const { return m_model; }
    TvTextField *field() const { return m_field; }
    QToolButton *refreshButton() const { return m_refresh; }
    QToolButton *clearButton() const { return m_clear; }
    SearchResultsView *resultsView() const { return m_results; }
    QLabel *hintLabel() const { return m_hint; }
    bool showsHint() const;

    // Opens the hit of a results row.
    void _open(int row);
    // In TV mode: the focus back onto the chosen hit, else into the content,
    // else onto the navigation rail.
    void _returnFocus();

private:
    QHBoxLayout *buildFieldRow(QWidget *column);
    QWidget *buildBody(QWidget *column);
    void connectControls();
    void rebuild();

    SearchScreenModel *m_model = nullptr;
    TvTextField *m_field = nullptr;
    QToolButton *m_refresh = nullptr;
    QToolButton *m_clear = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_hint = nullptr;
    SearchResultsView *m_results = nullptr;
    // The hit opened last (area, position), for the way back.
    std::optional<std::pair<SearchArea, int>> m_opened;
};

} // namespace vyl
