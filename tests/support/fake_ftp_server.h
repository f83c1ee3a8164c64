#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vyl::test {

// An FTP server on 127.0.0.1 over a local folder, read only: Debian's
// pyftpdlib run by the system's python3. Anonymous logins are accepted
// unless a user is required; every login attempt is recorded.
class FakeFtpServer : public QObject {
    Q_OBJECT
public:
    explicit FakeFtpServer(QObject *parent = nullptr);
    ~FakeFtpServer() override;

    // The interpreter with pyftpdlib, or empty when there is none.
    static QString python();

    // Serves root; user empty: anonymous only; anonymous false: the user
    // only. Returns the port, 0 when the server did not start (error()).
    quint16 start(const QString &root, const QString &user = QString(), const QString &password = QString(),
                  bool anonymous = true);
    void stop();
    // Set before start: data connections (listings, files) send at most
    // this many bytes a second (0: as fast as they can).
    void setBytesPerSecond(int bytes) { m_bytesPerSecond = bytes; }
    // Set before start: every directory lists this many made-up video
    // files (0: the real folder), about 70 bytes each.
    void setListedFiles(int count) { m_listedFiles = count; }
    // While held, every listing (MLSD, LIST) and download (RETR) waits
    // unanswered, its connection left open, until the hold is released;
    // false (error() says why) when the server ended or did not confirm
    // within the longest wait of a test. under (a path of the share, "/a")
    // holds only the transfers of paths below it.
    bool holdTransfers(bool hold, const QString &under = QString());
    // How many transfers have been held so far.
    int heldTransfers();
    // The most connections that were open at the same time so far.
    int mostConnections();
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "ftp://127.0.0.1:<port>"
    QString error() const { return m_error; }

    // "user password" of every login attempt so far, in order.
    QStringList logins();

private:
    void readOutput();
    static int answerWaitMs();
    // Why the server gave no answer: ended, or silent while it ran.
    QString whyNoAnswer();

    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    QStringList m_logins;
    QStringList m_answers; // HOLDING, RELEASED and HELD, in order
    int m_open = 0; // connections open now
    int m_mostOpen = 0;
    QByteArray m_pending;
    int m_bytesPerSecond = 0;
    int m_listedFiles = 0;
};

} // namespace vyl::test
