#include "core/metadata/tmdb_key_state.h"

#include "core/config/app_settings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QThread>

namespace vyl {

TmdbKeyState &TmdbKeyState::instance()
{
    static TmdbKeyState *self = new TmdbKeyState;
    return *self;
}

QByteArray TmdbKeyState::fingerprint(const QString &key)
{
    return QCryptographicHash::hash(key.trimmed().toUtf8(), QCryptographicHash::Sha256);
}

bool TmdbKeyState::refused(const QString &key) const
{
    return !key.trimmed().isEmpty() && m_refused.contains(fingerprint(key));
}

bool TmdbKeyState::storedKeyRefused() const { return refused(AppSettings::instance().tmdbApiKey); }

void TmdbKeyState::markRefused(const QString &key)
{
    if (key.trimmed().isEmpty())
        return;
    const QByteArray f = fingerprint(key);
    if (QThread::currentThread() == thread())
        setRefused(f, true);
    else
        QMetaObject::invokeMethod(this, [this, f] { setRefused(f, true); }, Qt::QueuedConnection);
}

void TmdbKeyState::markAccepted(const QString &key)
{
    if (refused(key))
        setRefused(fingerprint(key), false);
}

void TmdbKeyState::setRefused(const QByteArray &f, bool refused)
{
    if (m_refused.contains(f) == refused)
        return;
    if (refused)
        m_refused.insert(f);
    else
        m_refused.remove(f);
    Q_EMIT changed();
}

void TmdbKeyState::resetForTest() { m_refused.clear(); }

} // namespace vyl
