/*
 * Keeps one process-wide set of service values, starting from the build's macros and overlaid from
 * a JSON file. load() edits a copy of the values in force and publishes it in a single assignment
 * at its end, so current() shows the old values until then. An entry that is missing or fails its
 * check leaves the value it would have replaced. The token takes a longer path: a SecretBox opens
 * it when it is sealed, while a plain one is used as it stands and written back sealed if that
 * works.
 */
#include "core/config/service_config.h"

#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"
#include "core/utils/redact.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace vyl {

namespace {

struct State {
    ServiceConfig config = ServiceConfig::defaults();
    bool loaded = false;
};

// The object is created on first use and never deleted, so references from current() stay valid
// even while other static objects are destroyed at exit.
State &state()
{
    static State *s = new State();
    return *s;
}

void registerToken(const QString &token) { Redact::setSecret(QStringLiteral("backend.appToken"), token); }

// Overwrites into only with a non-blank string, stored trimmed: "  abc " gives "abc", while " ", a
// number or a missing entry leaves the default. The file can therefore replace such a value but
// not clear it.
void takeText(const QJsonObject &o, const char *key, QString &into)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString() && !v.toString().trimmed().isEmpty())
        into = v.toString().trimmed();
}

// The radio directory's base addresses: an array of http(s) addresses; an
// array without one keeps the defaults.
void readRadioDirectory(const QJsonObject &o, QStringList &into)
{
    const QJsonValue v = o.value(QLatin1String("radioDirectory"));
    if (!v.isArray())
        return;
    QStringList bases;
    for (const QJsonValue &item : v.toArray()) {
        // An item that is not a string becomes an empty text here, fails the check below and is
        // noted like a malformed address.
        QString text = item.toString().trimmed();
        while (text.endsWith(QLatin1Char('/')))
            text.chop(1);
        const QUrl u(text);
        if (u.isValid() && (u.scheme() == QLatin1String("https") || u.scheme() == QLatin1String("http"))
            && !u.host().isEmpty())
            bases << text;
        else
            CrashLog::note(QStringLiteral("Dienstkonfiguration: radioDirectory enthaelt keine http(s)-Adresse"));
    }
    // The accepted addresses replace the defaults as a whole, in file order: three items with one
    // bad one give a list of two.
    if (!bases.isEmpty())
        into = bases;
}

} // namespace

bool ServiceConfig::isLoopbackHttp(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal IP address parses here; any other host name gives a null address and is
    // refused, with no name lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool ServiceConfig::trustedBackendUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme() == QLatin1String("https") || isLoopbackHttp(url);
}

ServiceConfig ServiceConfig::defaults()
{
    ServiceConfig c;
    c.backendUrl = QUrl(QStringLiteral(VYL_BACKEND_URL));
    // The build's own address must pass the same check as one from the file; otherwise it is
    // emptied and hasBackend() is false.
    if (!trustedBackendUrl(c.backendUrl))
        c.backendUrl = QUrl();
    c.appToken = QStringLiteral(VYL_BACKEND_TOKEN);
    c.syncAccountTag = QStringLiteral(VYL_SYNC_ACCOUNT_TAG);
    c.syncEncTag = QStringLiteral(VYL_SYNC_ENC_TAG);
    c.syncLegacyTag = QStringLiteral(VYL_SYNC_LEGACY_TAG);
    c.pairTag = QStringLiteral(VYL_PAIR_TAG);
    c.pairLookupTag = QStringLiteral(VYL_PAIR_LOOKUP_TAG);
    c.radioDirectory = {QStringLiteral("https://de1.api.radio-browser.info"),
                        QStringLiteral("https://de2.api.radio-browser.info"),
                        QStringLiteral("https://all.api.radio-browser.info")};
    c.chatInfo = QStringLiteral(VYL_CHAT_INFO);
    return c;
}

const ServiceConfig &ServiceConfig::current() { return state().config; }

QCoro::Task<void> ServiceConfig::load()
{
    State &s = state();
    if (s.loaded)
        co_return;
    // Set before the file is looked at, so a missing or broken file is not tried again.
    s.loaded = true;
    // Done before the early returns below, so the default token is registered even when there is
    // no usable file.
    registerToken(s.config.appToken);
    const QString path = AppPaths::supportFile(QString::fromLatin1(FileName));
    QFile file(path);
    if (!file.exists())
        co_return;
    if (!file.open(QIODevice::ReadOnly)) {
        CrashLog::note(QStringLiteral("Dienstkonfiguration nicht lesbar: %1").arg(FileName));
        co_return;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    file.close();
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        CrashLog::note(QStringLiteral("Dienstkonfiguration ungültig, es gelten die Vorgaben: %1").arg(FileName));
        co_return;
    }
    QJsonObject o = doc.object();
    ServiceConfig c = s.config;

    const QJsonValue url = o.value(QLatin1String("backendUrl"));
    if (url.isString()) {
        const QUrl u(url.toString().trimmed());
        // Unlike the text entries, a blank string counts here: it switches the backend off. An
        // address that fails the check keeps the earlier one.
        if (url.toString().trimmed().isEmpty())
            c.backendUrl = QUrl();
        else if (trustedBackendUrl(u))
            c.backendUrl = u;
        else
            CrashLog::note(QStringLiteral(
                "Dienstkonfiguration: backendUrl ist weder https noch http auf diesem Rechner"));
    }
    takeText(o, "syncAccountTag", c.syncAccountTag);
    takeText(o, "syncEncTag", c.syncEncTag);
    takeText(o, "syncLegacyTag", c.syncLegacyTag);
    takeText(o, "pairTag", c.pairTag);
    takeText(o, "pairLookupTag", c.pairLookupTag);
    readRadioDirectory(o, c.radioDirectory);
    takeText(o, "chatInfo", c.chatInfo);

    const QJsonValue token = o.value(QLatin1String("appToken"));
    if (token.isString() && !token.toString().trimmed().isEmpty()) {
        const QString stored = token.toString().trimmed();
        std::shared_ptr<SecretBox> box = AppSettings::instance().secretBox();
        // open() and seal() both work with the box's key, so it has to be fetched first; this may
        // suspend load().
        if (box)
            co_await box->ensureKey();
        if (SecretBox::isSealed(stored)) {
            // Without a box a sealed token counts as failed, and the token from the defaults stays
            // in force.
            const SecretBox::Opened opened = box ? box->open(stored) : SecretBox::Opened{{}, false, true};
            if (opened.failed || opened.value.isEmpty())
                CrashLog::note(QStringLiteral("Dienstkonfiguration: appToken lässt sich nicht öffnen"));
            else
                c.appToken = opened.value;
        } else {
            c.appToken = stored;
            // The token is a key of the service: it is kept sealed, never in clear.
            const QString sealed = box && box->hasKey() ? box->seal(stored) : QString();
            // An empty result means there was no box, no key or no ciphertext; the file is then
            // left as it is.
            if (!sealed.isEmpty()) {
                // o is the object as it was read, so the rewrite keeps the file's other entries,
                // including ones this code does not know.
                o.insert(QLatin1String("appToken"), sealed);
                const QString text = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
                try {
                    co_await writeSafe(path, text);
                } catch (const std::exception &e) {
                    // A failed write is only noted; the token read from the file still takes
                    // effect below.
                    CrashLog::note(QStringLiteral("Dienstkonfiguration nicht versiegelt: %1").arg(QString::fromUtf8(e.what())));
                }
            }
        }
    }
    s.config = c;
    registerToken(c.appToken);
}

void ServiceConfig::setForTest(const ServiceConfig &config)
{
    // Marking the state as loaded makes a later load() return at once, so the file cannot
    // overwrite the test's values.
    state().config = config;
    state().loaded = true;
    registerToken(config.appToken);
}

void ServiceConfig::resetForTest()
{
    // Clearing the flag as well lets the next load() read the file again, starting from the
    // build's values.
    state().config = defaults();
    state().loaded = false;
}

} // namespace vyl
