#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vyl::test {

// Points AppPaths (support, temp, downloads) at a fresh temporary folder for
// the lifetime of the object, and resets the crash log's state.
class TempAppFolder {
public:
    TempAppFolder();
    ~TempAppFolder();

    QString root() const { return m_dir.path(); }
    QString support() const;
    QString file(const QString &name) const; // inside the support folder

    // Writes text into the support folder (creating subfolders).
    void put(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;

    // Runs events until no write into the folder is running or waiting, at
    // most timeoutMs; false (with a warning naming the wait) when one still
    // is. The destructor waits so, since work a test started and did not
    // await would otherwise finish in the next test's folder and log.
    bool waitForWrites(int timeoutMs = 30000) const;

private:
    QTemporaryDir m_dir;
};

// The crash log's text after pending notes were written (empty without a
// log): the one reader of crash.log for every test.
QString crashLogText();

} // namespace vyl::test
