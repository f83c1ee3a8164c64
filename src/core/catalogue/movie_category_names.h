#pragma once

#include <QHash>
#include <QString>

namespace vyl {

// The names of the provider's movie categories (id to name), as the screen
// or service that loaded them last saw them. The movie page ranks quality
// variants by these names, whoever opened it: the list, the search, a start
// page or a filmography. Held for one settings revision; after a change the
// names are gone until the next load remembers new ones.
class MovieCategoryNames {
public:
    static MovieCategoryNames &instance();

    // Keeps names as the current ones; an empty map changes nothing (a
    // failed load does not forget what a good one found).
    void remember(const QHash<QString, QString> &names);
    // The names of the current revision; empty when none were loaded.
    QHash<QString, QString> current();

    static void resetForTest();

private:
    MovieCategoryNames() = default;

    QHash<QString, QString> m_names;
    int m_revision = -1;
};

} // namespace vyl
