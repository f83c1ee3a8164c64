#pragma once

#include "core/catalogue/shared_load.h"
#include "core/models/catalogue.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class XtreamClient;

// The category stock: the movies of the one movie category and the series
// of the one series category that were loaded last, shared by every screen.
// Asking again for the held category answers the same list without a
// request; asking while its load runs joins that load. Both kinds are
// forgotten on the next request after any change of the settings' revision.
// Callers share the lists and must not change them.
class KategorieBestand {
public:
    static KategorieBestand &instance();

    // The movies of one category (a null id: all movies). Fails with the
    // catalogue client's error; a failed load is not kept.
    QCoro::Task<VodItemList> filme(QString categoryId = {});
    // The series of one category (a null id: all series).
    QCoro::Task<SeriesItemList> serien(QString categoryId = {});
    // Forgets both kinds, also the loads that run (their callers still get
    // their lists).
    void leeren();

    static void resetForTest();

    template<typename List>
    struct Shelf {
        QString categoryId; // of the held or loading list; null: all
        std::optional<List> held;
        SharedLoad<List> loading;
        quint64 loadTicket = 0; // the load in flight; 0: none
    };

private:
    KategorieBestand() = default;
    void checkRevision();
    template<typename List, typename Start>
    SharedLoad<List> request(Shelf<List> KategorieBestand::*shelf, const QString &categoryId, Start start);
    template<typename List>
    static QCoro::Task<List> settle(Shelf<List> KategorieBestand::*shelf, quint64 ticket, QCoro::Task<List> load);

    Shelf<VodItemList> m_movies;
    Shelf<SeriesItemList> m_series;
    int m_revisionSeen = -1;
    quint64 m_lastTicket = 0;
};

} // namespace vyl
