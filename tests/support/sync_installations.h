#pragma once

#include "core/config/service_config.h"
#include "support/fake_backend.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace vyl::test {

// Installations of the app that share one provider account, each in a
// temporary folder, against one fake backend. One installation is current
// at a time: switching points the folders at it and puts the profile and
// synchronisation services back into their start state (the last known
// revision of each installation is kept across switches).
class SyncInstallations {
public:
    explicit SyncInstallations(int count = 2);
    ~SyncInstallations();

    FakeBackend &backend() { return *m_backend; }
    ServiceConfig config() const;
    // Fixed tags and token for tests.
    static ServiceConfig testConfig(const QString &backendUrl);

    // Makes installation i current (waits for a running upload first).
    void use(int i);
    // What start-up does: pull and merge, then load the profiles; returns
    // when the upload this asks for is done.
    void start();
    int current() const { return m_current; }
    QString supportDir(int i) const;

    // Waits until no upload runs and none is due (deadline 30 s); false
    // when one still runs then.
    static bool idle();
    // Requests of a method to "/sync.php" since the log was cleared.
    int count(const QByteArray &method) const;

private:
    std::unique_ptr<QTemporaryDir> m_backendDir;
    std::unique_ptr<FakeBackend> m_backend;
    QList<std::shared_ptr<QTemporaryDir>> m_dirs;
    QList<qint64> m_revs;
    int m_current = -1;
};

} // namespace vyl::test
