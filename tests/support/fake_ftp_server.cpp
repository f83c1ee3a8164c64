/*
 * Runs a Python FTP server as a child process and follows it through a line protocol on its pipes.
 * start() launches the embedded script and waits until its port line arrives; holdTransfers()
 * writes commands to the script's input and waits for the matching answer. Everything the script
 * prints goes through readOutput(), which turns lines into the port, the logins, the answers and
 * the connection counts that the other methods wait on or return. That parsing runs on the
 * process's signal and also by direct call, so waiting and querying work without a running event
 * loop.
 */
#include "support/fake_ftp_server.h"

#include "support/test_waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace vyl::test {

namespace {

// Prints "PORT <n>" once listening and "LOGIN <user> <password>" for every
// attempt (the password percent-encoded, so blanks stay readable). Reads
// "HOLD", "HOLD <path>" and "RELEASE" on its input (answered "HOLDING" /
// "RELEASED"); a listing or download asked for while held (below the path,
// when one is given) prints "HELD" and waits for the release. Every connection prints "OPEN" when it comes and "CLOSE" when it
// goes.
const char *Script = R"PY(
import sys, threading, urllib.parse
from pyftpdlib.authorizers import DummyAuthorizer, AuthenticationFailed
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

# One line at a time: print() writes the text and its line end apart, so two
# threads printing at once ("HOLDING" beside a connection's "CLOSE") could
# run together into lines the test does not know, and an answer was lost.
out = threading.Lock()
def say(*words):
    with out:
        sys.stdout.write(" ".join(str(w) for w in words) + "\n")
        sys.stdout.flush()

root, user, password, anonymous = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "1"
bytes_per_second, listed_files = int(sys.argv[5]), int(sys.argv[6])

class Recording(DummyAuthorizer):
    def validate_authentication(self, username, pw, handler):
        say("LOGIN", urllib.parse.quote(username), urllib.parse.quote(pw))
        return DummyAuthorizer.validate_authentication(self, username, pw, handler)

auth = Recording()
if user:
    auth.add_user(user, password, root, perm="elr")
if anonymous:
    auth.add_anonymous(root, perm="elr")

from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import ThrottledDTPHandler

class Listing(AbstractedFS):
    # A directory of listed_files made-up video files, when asked for.
    def listdir(self, path):
        if listed_files:
            return ["Film %07d aus dem sehr grossen Archiv der Freigabe.mkv" % i for i in range(listed_files)]
        return AbstractedFS.listdir(self, path)
    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        if not listed_files:
            yield from AbstractedFS.format_mlsx(self, basedir, listing, perms, facts, ignore_err)
            return
        for name in listing:
            yield ("type=file;size=1; %s\r\n" % name).encode()

class Slow(ThrottledDTPHandler):
    write_limit = bytes_per_second

import logging, os, threading, time

held = threading.Event()
held_under = [""]  # only transfers of paths below this are held; "": all
def control():
    for line in sys.stdin:
        words = line.split()
        if words and words[0] == "HOLD":
            held_under[0] = words[1] if len(words) > 1 else ""
            held.set()
            say("HOLDING")
        elif line.strip() == "RELEASE":
            held.clear()
            say("RELEASED")
threading.Thread(target=control, daemon=True).start()

class Handler(FTPHandler):
    authorizer = auth
    abstracted_fs = Listing
    banner = "fake share ready"
    if bytes_per_second:
        dtp_handler = Slow

    def on_connect(self):
        say("OPEN")

    def on_disconnect(self):
        say("CLOSE")

    def ftp_MLSD(self, path):
        self.after_hold(FTPHandler.ftp_MLSD, path, False)

    def ftp_LIST(self, path):
        self.after_hold(FTPHandler.ftp_LIST, path, False)

    def ftp_RETR(self, file):
        self.after_hold(FTPHandler.ftp_RETR, file, False)

    def after_hold(self, listing, path, told):
        if getattr(self, "_closed", False):
            return
        if held.is_set() and self.fs.fs2ftp(path).startswith(held_under[0]):
            if not told:
                say("HELD")
            self.ioloop.call_later(0.05, self.after_hold, listing, path, True)
            return
        listing(self, path)

logging.basicConfig(level=logging.CRITICAL)

# Ends with the process that started it, also when that one is killed.
parent = os.getppid()
def watch():
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)
threading.Thread(target=watch, daemon=True).start()

server = FTPServer(("127.0.0.1", 0), Handler)
say("PORT", server.socket.getsockname()[1])
server.serve_forever()
)PY";

} // namespace

FakeFtpServer::FakeFtpServer(QObject *parent) : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &FakeFtpServer::readOutput);
}

// Members are destroyed in reverse order, so m_process goes last. Ending the child here keeps its
// late output from reaching readOutput() after m_pending and the lists are gone.
FakeFtpServer::~FakeFtpServer()
{
    stop();
}

QString FakeFtpServer::python()
{
    // Debian's interpreter carries the packaged pyftpdlib; another one on
    // the PATH may not.
    for (const QString &candidate : {QStringLiteral("/usr/bin/python3"),
                                     QStandardPaths::findExecutable(QStringLiteral("python3"))}) {
        // findExecutable() returns an empty string when the PATH has no python3.
        if (candidate.isEmpty() || !QFileInfo(candidate).isExecutable())
            continue;
        // Importing the module is the real test: python exits with a code other than 0 when the
        // import fails. The exit status is checked first because the exit code means nothing after
        // a crash.
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
        if (probe.waitForFinished(answerWaitMs()) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

// Blocks until the script has printed its port or ended, or the wait has run out. The script binds
// port 0, so the system picks a free port and servers running side by side do not collide.
quint16 FakeFtpServer::start(const QString &root, const QString &user, const QString &password, bool anonymous)
{
    // Also sets m_port back to 0, which the wait below takes as "not listening yet".
    stop();
    const QString interpreter = python();
    if (interpreter.isEmpty()) {
        m_error = QStringLiteral("python3 with pyftpdlib not found (Debian package python3-pyftpdlib)");
        return 0;
    }
    // Keeps Python's error text out of the line protocol; whyNoAnswer() reads it from its own
    // channel.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // The order must match sys.argv[1] to sys.argv[6] in the script; with -c, sys.argv[0] is "-c"
    // itself.
    m_process.start(interpreter, {QStringLiteral("-c"), QString::fromUtf8(Script), root, user, password,
                                  anonymous ? QStringLiteral("1") : QStringLiteral("0"),
                                  QString::number(m_bytesPerSecond), QString::number(m_listedFiles)});
    const QDeadlineTimer deadline(answerWaitMs());
    while (m_port == 0 && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        // Waits in short slices so that the deadline and the process state are looked at again at
        // least about every 200 ms.
        m_process.waitForReadyRead(200);
        readOutput();
    }
    if (m_port == 0) {
        // The reason has to be gathered before stop(), since killing the process would make every
        // failure look like a killed server.
        m_error = QStringLiteral("FTP server did not start: ") + whyNoAnswer();
        stop();
    }
    return m_port;
}

// Kills the child, as the script knows no command to quit, and waits so that a new start() finds
// the process free. Recorded logins and answers stay readable afterwards.
void FakeFtpServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    m_port = 0;
}

// under must not contain blanks: the script splits the command at whitespace and takes only the
// second word as the path.
bool FakeFtpServer::holdTransfers(bool hold, const QString &under)
{
    const QString answer = hold ? QStringLiteral("HOLDING") : QStringLiteral("RELEASED");
    // m_answers keeps growing, so an earlier answer must not pass for this one. On a second hold
    // the count is already 1, and the loop waits for it to reach 2.
    const qsizetype before = m_answers.count(answer);
    m_process.write(!hold ? QByteArray("RELEASE\n")
                    : under.isEmpty() ? QByteArray("HOLD\n")
                                      : "HOLD " + under.toUtf8() + "\n");
    const QDeadlineTimer deadline(answerWaitMs());
    while (m_answers.count(answer) == before && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        readOutput();
    }
    // The count decides, not the reason the loop ended, so an answer read in the last pass still
    // counts after the deadline.
    if (m_answers.count(answer) > before)
        return true;
    m_error = QStringLiteral("the FTP server did not answer %1 with %2: ")
                  .arg(hold ? QStringLiteral("HOLD") : QStringLiteral("RELEASE"), answer) +
              whyNoAnswer();
    return false;
}

int FakeFtpServer::answerWaitMs()
{
    // A live server answers within milliseconds; on a busy machine its
    // process may not get to run for a while. As long as any wait of a test
    // (test_waits.h), and at least two minutes: only a server that ended
    // fails at once.
    return test::waitMs(120000);
}

// Takes the error text out of the process, so a second call would not report the same text again.
// The state is asked first because exit status and exit code describe a process that has finished.
QString FakeFtpServer::whyNoAnswer()
{
    const QString errors = QString::fromUtf8(m_process.readAllStandardError()).trimmed();
    QString why;
    if (m_process.state() != QProcess::NotRunning)
        why = QStringLiteral("no answer within %1 s while it ran").arg(answerWaitMs() / 1000);
    else if (m_process.exitStatus() == QProcess::CrashExit)
        why = QStringLiteral("the server was killed");
    else
        why = QStringLiteral("the server ended (exit code %1)").arg(m_process.exitCode());
    return errors.isEmpty() ? why : why + QStringLiteral("; it wrote: ") + errors;
}

// The script prints HELD once for each transfer, not at each 0.05 s retry, so this is a running
// total that does not drop on release.
int FakeFtpServer::heldTransfers()
{
    readOutput();
    return int(m_answers.count(QStringLiteral("HELD")));
}

int FakeFtpServer::mostConnections()
{
    readOutput();
    return m_mostOpen;
}

QString FakeFtpServer::baseUrl() const
{
    // The port is 0 before a successful start() and after stop().
    return QStringLiteral("ftp://127.0.0.1:%1").arg(m_port);
}

QStringList FakeFtpServer::logins()
{
    readOutput();
    return m_logins;
}

void FakeFtpServer::readOutput()
{
    // The server prints a login before it answers it, so once the client has
    // its answer the line is in the pipe; but QProcess takes from the pipe
    // only when the event loop gets to it. Take what is there now.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(0)) {
    }
    // A read may end in the middle of a line. With "HOLD" in one read and "ING" plus the line end
    // in the next, the first part stays in m_pending until the line is complete.
    m_pending += m_process.readAllStandardOutput();
    for (qsizetype nl = m_pending.indexOf('\n'); nl >= 0; nl = m_pending.indexOf('\n')) {
        const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
        m_pending.remove(0, nl + 1);
        if (line.startsWith(QLatin1String("PORT ")))
            m_port = quint16(line.mid(5).toUInt());
        else if (line.startsWith(QLatin1String("LOGIN "))) {
            // The script percent-encodes both words, so the blank between them is the only one:
            // "LOGIN kai a%20b" is recorded as "kai a b". With an empty password the trimmed line
            // leaves just the user name.
            const QStringList parts = line.mid(6).split(QLatin1Char(' '));
            QStringList decoded;
            for (const QString &p : parts)
                decoded.append(QUrl::fromPercentEncoding(p.toUtf8()));
            m_logins.append(decoded.join(QLatin1Char(' ')));
        } else if (line == u"OPEN") {
            // Counts the new connection before comparing: two opens, a close and another open give
            // a peak of 2.
            m_mostOpen = std::max(m_mostOpen, ++m_open);
        } else if (line == u"CLOSE") {
            --m_open;
        } else if (line == u"HOLDING" || line == u"RELEASED" || line == u"HELD") {
            m_answers.append(line);
        }
    }
}

} // namespace vyl::test
