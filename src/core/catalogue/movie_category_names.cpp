/*
 * Keeps one map of category names, stamped with the settings revision at which it was stored; a
 * read under another revision empties it first.
 */
#include "core/catalogue/movie_category_names.h"

#include "core/config/app_settings.h"

namespace vyl {

MovieCategoryNames &MovieCategoryNames::instance()
{
    static MovieCategoryNames names;
    return names;
}

void MovieCategoryNames::remember(const QHash<QString, QString> &names)
{
    if (names.isEmpty())
        return;
    m_names = names;
    m_revision = AppSettings::instance().revision();
}

QHash<QString, QString> MovieCategoryNames::current()
{
    // Checked on reading, so a settings change needs no signal to this class.
    if (m_revision != AppSettings::instance().revision()) {
        m_names.clear();
        m_revision = -1;
    }
    return m_names;
}

void MovieCategoryNames::resetForTest()
{
    instance().m_names.clear();
    instance().m_revision = -1;
}

} // namespace vyl
