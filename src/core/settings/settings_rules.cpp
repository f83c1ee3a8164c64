/*
 * Turns settings, playlists and account data into the texts and small row structures that the
 * settings pages show. Nothing is kept between calls except the TMDB addresses, one process-wide
 * value that the environment fills on first use and setTmdbAddresses() replaces. Server and
 * playlist addresses in the rows go through displayAddress(), which drops user-info and masks
 * passwords before the text reaches a label. The account card is built last, from the expiry,
 * status and connection data that happen to be present.
 */
#include "core/settings/settings_rules.h"

#include "core/config/branding.h"
#include "core/utils/redact.h"
#include "l10n/app_localizations.h"

#include <QUrl>
#include <QUrlQuery>
#include <cmath>

namespace vyl::settings_rules {

QString productTitle()
{
    return QStringLiteral("Vyl · ") + Branding::defaultTagline();
}

QString installedVersionLine()
{
    return QStringLiteral("Installiert: %1 (%2)").arg(QString::fromLatin1(VersionName)).arg(VersionCode);
}

QString recordingsSummary(const std::optional<QString> &path, const L &tx)
{
    // A path of spaces counts as unset; any other is returned as stored, untrimmed.
    if (path && !path->trimmed().isEmpty())
        return *path;
    return tx.setRecordingsDefaultPath(QString::fromLatin1(RecordingsFolderName));
}

QString extraContentSummary(bool radio)
{
    QStringList on;
    if (radio)
        on << QStringLiteral("Radio");
    return on.isEmpty() ? QStringLiteral("alles aus") : on.join(QStringLiteral(" · "));
}

QString controlsSummary(bool tvMode, const L &tx)
{
    return tvMode ? tx.setControlsRemote() : tx.setControlsMouseTouch();
}

QString videoScaleLabel(double scale, const L &tx)
{
    // Comparing with == works because 0, 1 and 0.75 are exact in binary and videoScaleOptions()
    // offers these same constants. Any other value reads as "50 %", 0.6 for instance.
    if (scale == 0.0)
        return tx.setVideoScaleAuto();
    if (scale == 1.0)
        return tx.setVideoScaleFull();
    if (scale == 0.75)
        return QStringLiteral("75 %");
    return QStringLiteral("50 %");
}

QString bufferSummary(bool automatic, int seconds, const L &tx)
{
    return automatic ? tx.setBufferAutoShort() : tx.setBufferFixedSecs(seconds);
}

QString startSummary(bool onBoot, bool onWake, const L &tx)
{
    return (onBoot || onWake) ? tx.setStartsByItself() : tx.setStartsOnDemand();
}

QList<int> bufferPresets()
{
    return {5, 10, 20, 30, 45, 60};
}

QString bufferHint(int seconds, const L &tx)
{
    // The order of the tests leaves 16 to 35 for the last line. Of the presets, 5 is tight, 10
    // balanced, 20 and 30 calm, 45 and 60 large.
    if (seconds <= 6)
        return tx.setBufferHintTight();
    if (seconds <= 15)
        return tx.setBufferHintBalanced();
    if (seconds > 35)
        return tx.setBufferHintLarge();
    return tx.setBufferHintCalm();
}

QString bufferLearnedValue(int learned, int effective, const L &tx)
{
    // A learned value below 1 means nothing has been learned, so the effective seconds are shown
    // as the start value.
    if (learned >= 1)
        return QString::number(learned) + QStringLiteral(" s");
    return tx.setBufferStartValue(effective);
}

QList<VideoScaleOption> videoScaleOptions(const L &tx)
{
    return {{0.0, tx.setVideoScaleAuto(), tx.setVideoScaleAutoHint()},
            {1.0, tx.setVideoScaleFull(), tx.setVideoScaleFullHint()},
            {0.75, QStringLiteral("75 %"), tx.setVideoScale75Hint()},
            {0.5, QStringLiteral("50 %"), tx.setVideoScale50Hint()}};
}

QStringList videoScaleRateLines(double scale, double copyRate, double directRate, const L &tx)
{
    // Rates are shown only for the automatic scale (0) and when at least one is known. The negated
    // comparison also turns away NaN, which is not greater than 0.
    if (scale != 0.0 || !(copyRate > 0 || directRate > 0))
        return {};
    QStringList lines;
    // Both figures come from the same rate, each rounded to the nearest whole number: 124'416'000
    // gives 124 and 60.
    if (copyRate > 0)
        lines << tx.setVideoScaleSafePathRate(int(std::lround(copyRate / 1'000'000.0)),
                                              int(std::lround(copyRate / 2'073'600.0)));
    if (directRate > 0)
        lines << tx.setVideoScaleFastPathRate(int(std::lround(directRate / 1'000'000.0)));
    lines << tx.setVideoScaleRateHint();
    return lines;
}

std::optional<QString> tmdbKeyToApply(const QString &fieldText)
{
    const QString key = fieldText.trimmed();
    // The placeholder counts as no key, so leaving it in the field applies nothing.
    if (key.isEmpty() || key == QLatin1String(AppSettings::TmdbPlaceholder))
        return std::nullopt;
    return key;
}

namespace {

TmdbAddresses startTmdbAddresses()
{
    // Each address falls back on its own: an unset or blank variable takes the built-in one and
    // leaves the other untouched.
    const QString signUp = qEnvironmentVariable("VYL_TMDB_SIGNUP_URL").trimmed();
    const QString api = qEnvironmentVariable("VYL_TMDB_API_SETTINGS_URL").trimmed();
    return {signUp.isEmpty() ? QString::fromLatin1(DefaultTmdbSignUpUrl) : signUp,
            api.isEmpty() ? QString::fromLatin1(DefaultTmdbApiSettingsUrl) : api};
}

TmdbAddresses &currentTmdbAddresses()
{
    // The environment is read once, at the first call; changing the variables afterwards has no
    // effect.
    static TmdbAddresses addresses = startTmdbAddresses();
    return addresses;
}

} // namespace

TmdbAddresses tmdbAddresses()
{
    return currentTmdbAddresses();
}

void setTmdbAddresses(const TmdbAddresses &addresses)
{
    currentTmdbAddresses() = addresses;
}

QString withoutScheme(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1String("://"));
    return at < 0 ? address : address.mid(at + 3);
}

QList<AccessGroupEntry> accessGroupEntries(const QList<PlaylistRecord> &playlists, const QString &activeId, const L &tx)
{
    QList<AccessGroupEntry> out;
    for (const PlaylistRecord &p : playlists) {
        AccessGroupEntry e;
        e.id = p.id;
        // Without the check for an empty activeId, a record with an empty id would be marked
        // active when none is.
        e.active = !activeId.isEmpty() && p.id == activeId;
        const QString host = displayAddress(p.host);
        // An unnamed playlist is titled by its masked host, so host has to be computed first.
        e.title = !p.name.isEmpty() ? p.name : host;
        e.supportLabel = e.title;
        e.subtitle = e.active ? tx.setActiveWithHost(host) : host;
        out.append(e);
    }
    return out;
}

QString displayAddress(const QString &address)
{
    // The whole address may be kept as a secret (an M3U address carries the
    // access data): shown is its form without user-info and with password
    // values masked, and then without any secret still left in it.
    QUrl url(address.trimmed());
    // Text that is no full address cannot be taken apart and goes to the redaction as it stands. A
    // bare "tv.local:8080" ends here, because QUrl finds no host in it.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return Redact::text(address);
    url.setUserInfo(QString());
    if (url.hasQuery()) {
        QUrlQuery query(url);
        // Decoded items let a percent-encoded key be recognised, and lowercasing makes "Password"
        // match too. Order and repeated keys are kept, so each password value is masked.
        QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
        for (auto &item : items) {
            const QString k = item.first.toLower();
            if (k == QLatin1String("password") || k == QLatin1String("pass") || k == QLatin1String("pwd"))
                item.second = QString::fromLatin1(Redact::Mask);
        }
        query.setQueryItems(items);
        url.setQuery(query);
    }
    return Redact::text(url.toString());
}

QList<PlaylistRow> playlistRows(const QList<PlaylistRecord> &playlists, const QString &activeId, const L &tx)
{
    QList<PlaylistRow> out;
    for (const PlaylistRecord &p : playlists) {
        PlaylistRow r;
        r.id = p.id;
        r.active = !activeId.isEmpty() && p.id == activeId;
        // An unnamed playlist gets a fixed text here, where accessGroupEntries() falls back on the
        // host.
        r.title = p.name.isEmpty() ? tx.setPlaylistUntitled() : p.name;
        switch (p.sourceKind()) {
        case SourceKind::m3u:
            r.subtitle = QStringLiteral("M3U · ") + displayAddress(p.url);
            break;
        case SourceKind::stalker:
            r.subtitle = QStringLiteral("Portal · ") + displayAddress(p.host);
            break;
        case SourceKind::ard:
            r.subtitle = QString::fromLatin1(AppSettings::ArdName);
            break;
        case SourceKind::xtream:
            r.subtitle = displayAddress(p.host);
            break;
        }
        // The same for each row: the last remaining playlist is not deletable.
        r.deletable = playlists.size() >= 2;
        out.append(r);
    }
    return out;
}

SetupKind accessKindFor(SourceKind active, const SetupLock &lock)
{
    // The lock goes before the active source: with M3U active, a locked setup still gets the
    // Xtream form.
    if (lock.locked)
        return SetupKind::xtream;
    switch (active) {
    case SourceKind::m3u:
        return SetupKind::m3u;
    case SourceKind::stalker:
        return SetupKind::stalker;
    case SourceKind::ard:
        return SetupKind::ard;
    case SourceKind::xtream:
        break;
    }
    return SetupKind::xtream;
}

QString accessHeading(SetupKind kind, const L &tx)
{
    switch (kind) {
    case SetupKind::stalker:
        return QStringLiteral("Portal");
    case SetupKind::m3u:
        return QStringLiteral("M3U");
    case SetupKind::ard:
        return QString::fromLatin1(AppSettings::ArdName);
    case SetupKind::xtream:
        break;
    }
    return tx.setXtreamAccess();
}

AddPlaylistFields addPlaylistFieldsFor(SetupKind kind)
{
    AddPlaylistFields f;
    f.ardNote = kind == SetupKind::ard;
    f.url = kind == SetupKind::m3u;
    // Xtream shows host, user and pass; Stalker shows host, user and portal without pass. M3U
    // needs only the url, and ARD only its note.
    f.host = kind == SetupKind::xtream || kind == SetupKind::stalker;
    f.user = f.host;
    f.pass = kind == SetupKind::xtream;
    f.portal = kind == SetupKind::stalker;
    return f;
}

std::optional<SetupMessage> firstSetupMessage(const SetupErrors &e)
{
    // The list order is the priority: when both server and pass have a message, the server's is
    // returned.
    for (const std::optional<SetupMessage> &m : {e.m3u, e.server, e.mac, e.user, e.pass})
        if (m)
            return m;
    return std::nullopt;
}

QString formatDate(const QDate &date)
{
    // Day and month are padded to two digits: day 5 of month 3 begins "05.03.".
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

// An expiry 20 hours past also gives 0, so the result cannot tell whether the account has expired;
// accountCardFor() compares the times for that.
int daysLeft(const QDateTime &expiry, const QDateTime &now)
{
    // Integer division cuts toward zero: 30 hours give 1, 20 hours 0.
    return int(now.msecsTo(expiry) / (24LL * 60 * 60 * 1000));
}

AccountCard accountCardFor(const std::optional<XtreamAccount> &account, const QDateTime &now, const L &tx)
{
    AccountCard card;
    if (!account)
        return card;
    const bool hasExpiry = account->expiry.isValid();
    // Null means no status was given; an empty but non-null one still gets its line.
    const bool hasStatus = !account->status.isNull();
    if (!hasExpiry && !hasStatus)
        return card;
    card.shown = true;
    // Compares exact moments, so an account can be expired on the very day the line names.
    card.expired = hasExpiry && account->expiry < now;
    if (hasExpiry) {
        // Converted to local time first, as the calendar day may differ: 23:30 UTC falls on the
        // next day at UTC+1.
        const QString date = formatDate(account->expiry.toLocalTime().date());
        card.expiryLine = card.expired ? tx.setExpiredOn(date)
                                       : tx.setRunsUntil(date) + tx.setDaysLeftSuffix(daysLeft(account->expiry, now));
    }
    if (hasStatus)
        card.statusLine = tx.setStatusLine(account->status) + (account->trial ? tx.setTrialSuffix() : QString());
    // Depends on a known limit; a missing active count reads as 0. Connection data alone does not
    // bring up the card, because the return above comes first.
    if (account->maxConnections)
        card.connectionsLine = tx.setConnections(account->activeConnections.value_or(0), *account->maxConnections);
    return card;
}

} // namespace vyl::settings_rules
