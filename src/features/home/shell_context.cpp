/*
 * Answers the home shell's questions about settings and the active profile by reading the two
 * singletons at each call, so no state is held here. Two of the functions condense many values
 * into a SHA-256 digest that callers can compare instead of the values. startPageKey() hashes
 * accessDataKey() first, so a change of source alters both digests, while a change to the profile
 * alters only the start page's.
 */
#include "features/home/shell_context.h"

#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"

#include <QCryptographicHash>

namespace vyl::shellctx {

bool tvMode() { return AppSettings::instance().tvMode; }

bool tileLook()
{
    return look::effectiveOptik(ProfileManager::instance().active().optik, AppSettings::instance().optik) == Optik::kacheln;
}

QString activeProfileId() { return ProfileManager::instance().activeId; }

QByteArray accessDataKey()
{
    const AppSettings &s = AppSettings::instance();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &part : {s.activePlaylistId, sourceKindWord(s.sourceKind), s.xtreamHost, s.xtreamUsername,
                                s.xtreamPassword, s.m3uUrl}) {
        hash.addData(part.toUtf8());
        // The zero byte closes each part, so "ab" and "c" do not hash like "a" and "bc". Its
        // length is given explicitly.
        hash.addData(QByteArrayView("\0", 1));
    }
    return hash.result();
}

QByteArray startPageKey()
{
    const Profile &p = ProfileManager::instance().active();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(accessDataKey());
    QStringList parts{p.id,
                      QString::number(p.isKids),
                      QString::number(p.maxFsk),
                      QString::number(p.startStunden),
                      QString::number(p.startFilme),
                      QString::number(p.startSerien),
                      p.startFilmKategorien.join(u','),
                      p.startSerienKategorien.join(u',')};
    // Each entry becomes one part, such as key=a,b.
    for (auto it = p.allowed.cbegin(); it != p.allowed.cend(); ++it)
        parts << it.key() + u'=' + it.value().join(u',');
    for (const QString &part : parts) {
        hash.addData(part.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    return hash.result();
}

bool startPageAllowed() { return ProfileManager::instance().active().startseite; }

void saveLastTab(int index) { ProfileManager::instance().saveLastTab(index); }

void flushViewingData() { ProfileManager::instance().jetztSichern(); }

} // namespace vyl::shellctx
