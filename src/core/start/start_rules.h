#pragma once

#include "core/config/app_settings.h"
#include "core/models/series_item.h"
#include "core/models/vod_item.h"
#include "core/profiles/viewing_data.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace vyl {

class Profile;

// One board of the showcase start page: exactly one of film and serie is set.
struct Tafel {
    VodItemPtr film;
    SeriesItemPtr serie;

    // "s" and the series id for a series board, else "v" and the stream id.
    QString schluessel() const;
    // The age rating from the age-rating cache; none when not stored.
    std::optional<int> fsk() const;
    // A movie board of the given movie (the same movie with its details).
    Tafel mitDetails(VodItemPtr item) const { return Tafel{std::move(item), nullptr}; }

    bool isSerie() const { return serie != nullptr; }
    QString titel() const;
    // The movie's icon, else the series' cover.
    QString bild() const;
    // The plot, trimmed; empty when there is none.
    QString handlung() const;
    std::optional<int> jahr() const;
    std::optional<double> bewertung() const;
};

// What the new-items tracker and the age-rating cache know, as functions so
// that the rules below can be fed by tests.
struct NeuheitQuelle {
    std::function<bool(int)> isNewMovie;
    std::function<bool(int)> isNewSeries;
    std::function<qint64(int)> firstSeenMovie;
    std::function<qint64(int)> firstSeenSeries;
    std::function<std::optional<int>(int)> movieFsk;
    std::function<std::optional<int>(int)> seriesFsk;

    // The tracker and the cache of the running application, with the
    // given window.
    static NeuheitQuelle ausDiensten(qint64 windowMs);
};

// The start settings of a profile that decide which titles are shown.
struct StartAuswahl {
    bool isKids = false;
    int maxFsk = 12;
    bool filme = true;
    bool serien = true;
    QStringList filmKategorien;
    QStringList serienKategorien;
    // A kids profile's allowed categories of movies and series (nothing
    // allowed: no title of that kind).
    QSet<QString> kinderFilme;
    QSet<QString> kinderSerien;

    static StartAuswahl of(const Profile &profile);
    // A kids profile sees a title only from an allowed category; any other
    // profile every title.
    bool filmFuerKinder(const QString &categoryId) const;
    bool serieFuerKinder(const QString &categoryId) const;
};

constexpr int MaxTafeln = 8;
constexpr int MaxReihe = 20;

// An empty selection allows everything; otherwise the category id must be
// present and selected.
bool kategorieErlaubt(const QStringList &auswahl, const QString &categoryId);
// A profile that is not a kids profile allows everything; a kids profile
// needs a known rating not above its limit.
bool fskErlaubt(bool isKids, int maxFsk, std::optional<int> fsk);

// The movie and series boards of the new titles (in list order).
QList<Tafel> filmTafeln(const VodItemList &movies, const StartAuswahl &auswahl, const NeuheitQuelle &quelle);
QList<Tafel> serienTafeln(const SeriesItemList &series, const StartAuswahl &auswahl, const NeuheitQuelle &quelle);
// The boards sorted newest first (the provider's added time, else the first
// sight), at most MaxTafeln.
QList<Tafel> neuesteTafeln(QList<Tafel> tafeln, const NeuheitQuelle &quelle);

// The name of the active line: the active playlist's trimmed name, else the
// host without its scheme and port.
QString linienName(const QList<PlaylistRecord> &playlists, const QString &activeId, const QString &host);

// "1 h 30 min", "1 h", "0 min"; empty for a missing or non-positive time.
QString laufzeitText(std::optional<int> seconds);
// The rating with one decimal and a decimal comma ("8,0").
QString bewertungMitKomma(double rating);

// Where the card of a board puts its poster, for the space it gets.
struct KartenMass {
    bool breit = false;   // poster beside the info panel
    bool kompakt = false; // the info panel without its plot
    QSizeF poster;
};
KartenMass kartenMass(QSizeF verfuegbar);

// The plot timer and the advance timer of one board: with an overflow above
// 4 px the plot starts scrolling after 10 s at 38 px per second and the
// board moves on 13 s after the scroll began; otherwise after 15 s.
struct Taktung {
    std::optional<qint64> plotStartMs; // none: the plot does not scroll
    qint64 plotDauerMs = 0;
    qint64 weiterMs = 0;
};
Taktung taktungFuer(qreal ueberlaufPx);
constexpr qint64 PlotStartMs = 10000;
constexpr qint64 WeiterNachPlotMs = 13000;
constexpr qint64 WeiterOhnePlotMs = 15000;
constexpr qint64 WeiterNachBeruehrungMs = 20000;
constexpr qreal PlotPxProSekunde = 38;

// The tiles of the tile start page and where an arrow key leads from each.
enum class Kachel { Live, Filme, Serien, Einstellungen, Profile };
// The tile the key leads to; none leaves the key to the normal focus movement.
std::optional<Kachel> kachelNachbar(Kachel von, int key);

// The tile page's clock: shown again when the minute changed.
bool uhrVeraltet(const QDateTime &gezeigt, const QDateTime &jetzt);
// "09:05" and "07.03.2026".
QString uhrText(const QDateTime &zeit);
QString datumText(const QDateTime &zeit);

// The watched fraction of a started movie (0: no bar).
double fortschrittVon(const std::optional<MediaProgress> &progress);

// The rows of the tile start page.
struct SchaufensterInhalt {
    VodItemList begonnen;
    VodItemList neueFilme;
    SeriesItemList neueSerien;
    VodItemPtr hervorgehoben;
};
// Started movies sorted by their latest change, new movies and new series
// newest first (each at most MaxReihe); the featured movie is the first new
// movie with a plot, else the first new movie. series: none when the series
// list could not be loaded.
// Of the profile's choice only the kids limits apply (rating, allowed
// categories).
SchaufensterInhalt ordneSchaufenster(const VodItemList &movies, const OrderedMap<qint64, MediaProgress> &unfinished,
                                     const std::optional<SeriesItemList> &series, const StartAuswahl &profil,
                                     const NeuheitQuelle &quelle);
// The facts line of the featured movie: year, genre and "★ 7.5", joined.
QString hervorFakten(const VodItem &movie);

} // namespace vyl
