#pragma once

#include <QByteArray>
#include <QSet>
#include <QObject>
#include <QString>

namespace vyl {

// What TMDB said about a key: a key it refused (an answer 401) stays
// refused for the rest of the run, until the user stores another one. The
// TMDB page shows the add-on as "key refused" with the field to change it;
// movie pages say so instead of an error line. Only a one-way value of the
// key is kept.
class TmdbKeyState : public QObject {
    Q_OBJECT
public:
    static TmdbKeyState &instance();

    bool refused(const QString &key) const;
    // The key stored in the settings.
    bool storedKeyRefused() const;
    // Any thread.
    void markRefused(const QString &key);
    // TMDB took the key (again): it is no longer refused.
    void markAccepted(const QString &key);

    void resetForTest();

Q_SIGNALS:
    void changed();

private:
    TmdbKeyState() = default;
    static QByteArray fingerprint(const QString &key);
    void setRefused(const QByteArray &fingerprint, bool refused);

    QSet<QByteArray> m_refused; // fingerprints of the refused keys
};

} // namespace vyl
