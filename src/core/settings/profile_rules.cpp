/*
 * Decides what the profile pages say and permit, from the values passed in and without keeping any
 * profile state. The list rules take their list by value and return the changed one, so storing it
 * is left to the caller. suggestKids() joins the name match with the adult checks, while the
 * subtitle functions choose between translated texts.
 */
#include "core/settings/profile_rules.h"

#include "core/config/adult_filter.h"
#include "core/config/app_accent.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QRegularExpression>

namespace vyl::profile_rules {

QString cardSubtitle(const Profile &profile, bool active, const L &tx)
{
    QStringList parts;
    if (active)
        parts << tx.profileActive();
    if (profile.isKids)
        parts << tx.profileKids();
    if (profile.pin.has_value())
        parts << tx.profilePinProtected();
    return parts.isEmpty() ? tx.profileAdult() : parts.join(QStringLiteral(" • "));
}

std::optional<Profile> sameName(const QList<Profile> &profiles, const QString &name)
{
    // Trimming comes first, so a name of spaces counts as blank; with two profiles it is compared
    // as "Profil 3".
    QString wanted = name.trimmed();
    if (wanted.isEmpty())
        wanted = QStringLiteral("Profil %1").arg(profiles.size() + 1);
    for (const Profile &p : profiles)
        if (p.name.trimmed().toLower() == wanted.toLower())
            return p;
    return std::nullopt;
}

bool canDelete(const QList<Profile> &profiles) { return profiles.size() >= 2; }

// Needs the list as it is after the delete. The list from before would still hold the id and
// forbid the purge.
bool mayPurge(const QList<Profile> &liveAfterDelete, const QString &id)
{
    for (const Profile &p : liveAfterDelete)
        if (p.id == id)
            return false;
    return true;
}

bool looksLikeKids(const QString &name)
{
    // Compiled once and kept. It matches inside longer words too: "Familienfilme" is found through
    // "familie".
    static const QRegularExpression pattern(
        QStringLiteral("(kids|kinder|family|familie|animation|cartoon|zeichentrick|junior|disney|nick)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QStringList suggestKids(QStringList allowed, const VodCategoryList &shown)
{
    for (const VodCategoryPtr &c : shown) {
        // The null check must stay first, as the others dereference the pointer. Either adult sign
        // outweighs a matching name, so an adult category with "family" in its name is left out.
        if (!c || c->isAdult || AdultFilter::isAdultName(c->name) || !looksLikeKids(c->name))
            continue;
        if (!allowed.contains(c->id))
            allowed << c->id;
    }
    return allowed;
}

QStringList toggled(QStringList ids, const QString &id, bool on)
{
    if (on) {
        if (!ids.contains(id))
            ids << id;
    } else {
        // Removes repeated entries of the id as well, so none keeps the category ticked.
        ids.removeAll(id);
    }
    return ids;
}

QList<int> ageLimits() { return {0, 6, 12, 16}; }

QString designSubtitle(const QString &accent, const QString &glass, const L &tx)
{
    const QString accentPart = accent.isEmpty() ? tx.setAccentLikeDevice() : AppAccent::byName(accent).label();
    QString glassPart;
    if (glass == QLatin1String("an"))
        glassPart = tx.setGlassOnShort();
    else if (glass == QLatin1String("aus"))
        glassPart = tx.setGlassOffShort();
    else
        glassPart = tx.setGlassLikeDevice();
    return accentPart + QStringLiteral("  ·  ") + glassPart;
}

QString lookSubtitle(const QString &optik, const L &tx)
{
    if (optik == QLatin1String("kacheln"))
        return tx.setLookTiles();
    if (optik == QLatin1String("klassisch"))
        return tx.setLookClassic();
    return tx.setLookLikeDevice();
}

QString languageSubtitle(const QString &language, const L &tx)
{
    return language.isEmpty() ? tx.setLikeDevice() : LocaleController::labelFor(language);
}

QList<int> startWindows() { return {24, 72, 168, 720}; }

QString startWindowLabel(int hours, const L &tx)
{
    switch (hours) {
    case 24:
        return tx.setStartWindow24();
    case 72:
        return tx.setStartWindow3d();
    case 168:
        return tx.setStartWindow7d();
    case 720:
        return tx.setStartWindow30d();
    }
    // Hours outside startWindows() appear as a bare number: 48 gives "48".
    return QString::number(hours);
}

// A switch that is off can still be turned on; only self on with other off gives false.
bool startSwitchEnabled(bool self, bool other) { return !self || other; }

} // namespace vyl::profile_rules
