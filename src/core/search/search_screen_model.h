#pragma once

#include "core/search/global_search.h"
#include "core/utils/clock.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

inline size_t qHash(SearchArea area, size_t seed = 0) noexcept
{
    return ::qHash(int(area), seed);
}

// The areas in the order the search page starts and shows them.
inline constexpr std::array<SearchArea, 6> kSearchAreas{SearchArea::Vod,     SearchArea::Series,
                                                        SearchArea::Live,    SearchArea::Mediathek,
                                                        SearchArea::Private, SearchArea::Recordings};

// The area's label and its symbol (an icon font name) on the search page.
QString searchAreaLabel(SearchArea area);
QString searchAreaIcon(SearchArea area);

// At most this many hits of one area get a row; the rest is counted in one line.
inline constexpr int kSearchRowsPerArea = 50;
// Typing starts a search after this pause.
inline constexpr int kSearchDebounceMs = 500;
// Queries shorter than this (after trimming) start no search.
inline constexpr int kSearchMinChars = 2;

// One line of the results list.
struct SearchRow {
    enum class Kind { Header, Hit, Error, More, Progress };
    Kind kind = Kind::Hit;
    SearchArea area = SearchArea::Vod;
    QString text;      // the line's text (a hit row: its subtitle line)
    int hitIndex = -1; // a hit row: the hit's position in its area's list
};

// What a search has gathered so far.
struct SearchState {
    QString query;
    QHash<SearchArea, QList<SearchHit>> results; // only non-empty lists
    QList<SearchArea> searching;                 // in the fixed order
    QHash<SearchArea, QString> errors;           // the failure's text
};

// The header of an area: the label, with the count when given.
QString searchHeaderText(SearchArea area, std::optional<int> count);
// The line under the rows of an area with more than kSearchRowsPerArea hits.
QString searchMoreText(SearchArea area, int hitCount);
// The line that lists the areas still searching.
QString searchProgressText(const QList<SearchArea> &searching);
// The subtitle line of a hit: the area's label, then its own subtitle.
QString searchHitLine(const SearchHit &hit);
// The hint shown instead of the list (too short a query, nothing found), or
// none when the list shows.
std::optional<QString> searchHint(const SearchState &state);
// The rows of the list: per area its header, its first rows, the count line
// or the error line; while areas search, the progress line at the end.
QList<SearchRow> searchRows(const SearchState &state);

// What the live player gets for a chosen channel hit: the live hits of the
// query to zap through, starting at the chosen one, and the whole channel
// list (the zap list when that is empty).
struct LiveZap {
    LiveChannelList channels;
    int index = 0;
    LiveChannelList allChannels;
};
LiveZap liveZapFor(const QList<SearchHit> &liveHits, const LiveChannelPtr &chosen, const LiveChannelList &all);

// The search page's state without widgets: the debounce on the application
// clock, the six area searches side by side behind a generation counter
// (answers of a superseded search are dropped), the per-area errors and the
// list rows with the hits' thumbnails. Drops the catalogue search's kept
// lists whenever another section becomes visible.
class SearchScreenModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // SearchRow::Kind as int
        AreaRole,                    // SearchArea as int
        TitleRole,                   // a hit's title; the line's text otherwise
        LineRole,                    // a hit's subtitle line
        ImageRole,                   // a hit's image address
        ThumbRole,                   // a hit's loaded thumbnail (QImage; null while none)
    };

    // How the model reaches the catalogue; the default is GlobalSearch.
    struct Backend {
        std::function<QCoro::Task<QList<SearchHit>>(SearchArea, QString)> search;
        std::function<void()> forget;
        // Loads a thumbnail (null on failure); empty: thumbnails are not loaded.
        std::function<QCoro::Task<QImage>(QString url)> thumbnail;
    };
    static Backend defaultBackend();

    explicit SearchScreenModel(QObject *parent = nullptr);
    SearchScreenModel(Backend backend, QObject *parent);
    ~SearchScreenModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // A text edit: a search after the debounce pause, or for a short text
    // the hint at once.
    void _onChanged(const QString &text);
    // The search action: a search at once for at least two characters.
    void submitQuery(const QString &text);
    // The refresh action: the current query again.
    void refresh();
    // Starts the six area searches for query.
    void _start(const QString &query);
    // The rows and the hint again, in the language chosen now.
    void retranslate() { setState(m_state); }

    const SearchState &state() const { return m_state; }
    QString query() const { return m_state.query; }
    int generation() const { return m_generation; }
    bool debouncing() const { return m_debounce.isActive(); }
    bool canRefresh() const { return m_state.query.size() >= kSearchMinChars; }
    // The number of hits over all areas.
    int _total() const;
    std::optional<QString> hint() const { return searchHint(m_state); }
    const QList<SearchRow> &rows() const { return m_rows; }

    // The hit of a row, or nullptr for other lines.
    const SearchHit *hitAt(int row) const;
    // The row of an area's hit, or -1.
    int rowOfHit(SearchArea area, int hitIndex) const;
    // All hits of an area (also those beyond the rows shown).
    QList<SearchHit> hitsOf(SearchArea area) const { return m_state.results.value(area); }

    // Reacts to another section becoming visible (index of the search: 8).
    void _onSectionChanged(int index);

Q_SIGNALS:
    // The query, the results, the searching set or the errors changed
    // (after the rows were rebuilt).
    void changed();

private:
    void setState(SearchState state);
    void requestThumb(const QString &url) const;
    QCoro::Task<void> loadThumb(QString url);

    Backend m_backend;
    SearchState m_state;
    QList<SearchRow> m_rows;
    int m_generation = 0;
    ClockTimer m_debounce;
    QHash<QString, QImage> m_thumbs;
    mutable QSet<QString> m_thumbsAsked;
};

} // namespace vyl
