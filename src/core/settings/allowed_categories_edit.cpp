/*
 * Edits the categories one profile allows in one section and writes each change through
 * ProfileManager straight away. toggle and suggest both read the profile's current list, let
 * profile_rules compute the new one and pass it to store. finish is meant for the end of the
 * editing: it bumps the settings revision once for all changes, and only if store ran.
 */
#include "core/settings/allowed_categories_edit.h"

#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/settings/profile_rules.h"

namespace vyl {

AllowedCategoriesEdit::AllowedCategoriesEdit(QString profileId, QString section)
    : m_profileId(std::move(profileId)), m_section(std::move(section))
{}

QSet<QString> AllowedCategoriesEdit::ticked() const
{
    if (const Profile *p = ProfileManager::instance().profileById(m_profileId))
        return p->allowedFor(m_section);
    return {};
}

QCoro::Task<StoreWrite> AllowedCategoriesEdit::toggle(QString categoryId, bool on)
{
    // The record as the store holds it now (it may have reloaded).
    if (const Profile *p = ProfileManager::instance().profileById(m_profileId))
        co_return co_await store(profile_rules::toggled(p->allowed.value(m_section), categoryId, on));
    // The profile no longer exists, so nothing is written and m_changed stays as it was.
    co_return StoreWrite::unchanged();
}

QCoro::Task<StoreWrite> AllowedCategoriesEdit::suggest(VodCategoryList shown)
{
    if (const Profile *p = ProfileManager::instance().profileById(m_profileId))
        co_return co_await store(profile_rules::suggestKids(p->allowed.value(m_section), shown));
    co_return StoreWrite::unchanged();
}

QCoro::Task<StoreWrite> AllowedCategoriesEdit::store(QStringList allowed)
{
    // Applied at once; nothing of this object is used once the write runs.
    m_changed = true;
    // Only the allowed list of this section is filled in.
    ProfileManager::Edit edit;
    edit.allowed = std::pair{m_section, std::move(allowed)};
    co_return co_await ProfileManager::instance().editProfile(m_profileId, std::move(edit));
}

void AllowedCategoriesEdit::finish()
{
    if (m_changed)
        AppSettings::instance().bumpRevision();
}

} // namespace vyl
