// The control channel in one process: a server over a recording handler, real local sockets, and the instance
// lock. What must hold: bad requests are answered and reach nothing, answers keep their order, a long request's
// progress arrives before its answer, the folder, socket and lock are this user's alone, and no client (too many,
// idle, never reading, or descriptors running out) leaves Kelvora unreachable.
#include "control/control_client.h"
#include "control/control_handler.h"
#include "control/control_server.h"
#include "control/instance_lock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotimer.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Each handler call appends its request, with the arguments for open-url and log, to calls. It
// answers success with result {"call": that text}, so a test can check both what reached the
// handler and which answer belongs to which request.
class RecordingHandler final : public ControlHandler
{
public:
    QStringList calls;
    ControlAnswer note(const QString &call)
    {
        calls << call;
        return ControlAnswer::success({{u"call"_s, call}});
    }
    ControlAnswer show() override { return note(u"show"_s); }
    ControlAnswer openSetupChecklist() override { return note(u"open-setup-checklist"_s); }
    ControlAnswer status() override { return note(u"status"_s); }
    ControlAnswer openUrl(const QString &url) override { return note(u"open-url "_s + url); }
    ControlAnswer start() override { return note(u"start"_s); }
    ControlAnswer stop() override { return note(u"stop"_s); }
    ControlAnswer signIn() override { return note(u"sign-in"_s); }
    ControlAnswer signOut() override { return note(u"sign-out"_s); }
    // Progress is sent before the first wait, so it reaches the client ahead of the answer. The
    // dryRun flag appears as 1 or 0 in the recorded text, as the expectations below show.
    QCoro::Task<ControlAnswer> log(QString day, bool dryRun, std::function<void(QString)> progress) override
    {
        progress(u"sending"_s);
        QTimer timer;
        timer.start(50);
        co_await timer;   // a real log waits for the network: later requests must wait their turn
        co_return note(u"log %1 %2"_s.arg(day).arg(dryRun));
    }
};

// Runs the client's blocking calls on a thread, so this thread's event loop can serve.
template <typename F>
auto offThread(F work)
{
    // The result type is whatever work returns. The thread writes into out by reference, so out
    // must outlive the thread, which the join below ensures.
    std::decay_t<decltype(work())> out{};
    QThread *thread = QThread::create([&] { out = work(); });
    thread->start();
    QDeadlineTimer deadline(20000);
    // This thread's event loop is served in 10 ms slices, because the server lives here and must
    // accept and answer while the client blocks on the other thread. Waiting stops after 20 s.
    while (!thread->isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // isFinished() turns true while the thread still runs its finish step: join it before it is deleted.
    if (!thread->wait(QDeadlineTimer(5000)))
        qFatal("the client thread did not finish");
    delete thread;
    return out;
}

unsigned modeOf(const QString &path)
{
    struct stat st = {};
    // lstat judges a link by itself, not its target. The mask keeps the permission bits plus
    // setuid, setgid and sticky, and a path that does not exist gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool isSocket(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A client at the bare socket level, in this thread: connecting needs nothing from the server's event loop, so
// tests can hold many open, fill the descriptor table, or never read.
bool connectTo(int fd, const QString &path)
{
    // The address is zero-filled, so the path copied without its terminator ends in the zero bytes
    // after it.
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    // The socket is still blocking here, so the connection is complete when connect returns.
    return ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

int rawConnect(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Non-blocking is set only after connecting, so readLine's recv returns EAGAIN when nothing
    // has arrived instead of blocking. On any failure the descriptor is closed and -1 returned.
    if (fd < 0 || !connectTo(fd, path) || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// What a raw client receives until a line feed, the server hangs up, or the time runs out, serving this thread's
// events meanwhile. "<closed>" marks a hang-up.
QByteArray readLine(int fd, int timeoutMs = 5000)
{
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    // All bytes received are returned, even those past the first line feed. On timeout, whatever
    // partial data arrived is returned without a marker.
    while (!got.contains('\n') && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // A zero-length read is an orderly hang-up, and any error other than "nothing yet" is
        // treated as one too.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return got + "<closed>";
        if (n > 0)
            got.append(chunk, n);
    }
    return got;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test. True only when one call took every byte.
    return ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// The "[Kelvora]" lines logged while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        // The lines are static because a message handler is a plain function, so only one capture
        // can be active at a time, and counts cover only its lifetime.
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    [[nodiscard]] qsizetype count(const char *text) const
    {
        return std::count_if(s_lines.cbegin(), s_lines.cend(),
                             [&](const QString &line) { return line.contains(QLatin1String(text)); });
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.startsWith(u"[Kelvora]"_s))
            s_lines << message;
        // Every message is passed on, so test output still shows it.
        s_previous(type, context, message);
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};
} // namespace

// m_server listens on the real socket path in the runtime folder and is shared by all tests.
// limitedServer gives a test its own socket beside it, in the same folder, with small limits.
class TestControlChannel : public QObject
{
    Q_OBJECT
    QTemporaryDir m_runtime;
    QString m_folder;
    QString m_socket;
    RecordingHandler m_handler;
    std::unique_ptr<ControlServer> m_server;

    // Sends raw lines on a fresh connection; returns what came back until the server went quiet or hung up.
    QByteArray exchange(const QByteArray &lines)
    {
        // Reading stops after 500 ms with nothing new, so the result is everything the server sent
        // before it went quiet or hung up.
        return offThread([&] {
            QLocalSocket s;
            s.connectToServer(m_socket);
            if (!s.waitForConnected(2000))
                return QByteArray("not connected");
            s.write(lines);
            s.waitForBytesWritten(2000);
            QByteArray got;
            while (s.waitForReadyRead(500))
                got += s.readAll();
            return got + s.readAll();
        });
    }

    // A server of its own with small limits, so the tests reach them quickly.
    std::unique_ptr<ControlServer> limitedServer(const QString &name, int maxClients = 3,
                                                 std::chrono::milliseconds idleTimeout = std::chrono::minutes(1))
    {
        ControlServer::Limits limits;
        limits.maxClients = maxClients;
        limits.idleTimeout = idleTimeout;
        // 32 KiB of unread answers is reached quickly by a client that never reads. The 50 ms
        // periods keep the retry and check cycles well inside the tests' waits.
        limits.maxUnreadBytes = 32 * 1024;
        limits.acceptRetry = std::chrono::milliseconds(50);
        limits.socketCheck = std::chrono::milliseconds(50);
        auto server = std::make_unique<ControlServer>(m_handler, limits);
        // A listen failure only warns, and the server is returned anyway, so the test then fails
        // when it tries to connect.
        if (!server->listen(m_folder + u'/' + name))
            qWarning("%s", qPrintable(server->error()));
        return server;
    }
    QByteArray statusOver(int fd)
    {
        return sendAll(fd, ControlProtocol::requestLine(u"status"_s)) ? readLine(fd) : QByteArray("not sent");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        // Set before runtimeFolder, so the folder is created inside the temporary directory.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QString error;
        m_folder = Instance::runtimeFolder(&error);
        QVERIFY2(!m_folder.isEmpty(), qPrintable(error));
        m_socket = Instance::socketPath(m_folder);
        // A socket file left by a killed Kelvora is replaced.
        QFile stale(m_socket);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        m_server = std::make_unique<ControlServer>(m_handler);
        QVERIFY2(m_server->listen(m_socket), qPrintable(m_server->error()));
    }
    // Runs before every test function and every data row, so each one sees only its own calls.
    void init() { m_handler.calls.clear(); }

    void onlyThisUserCanReachIt()
    {
        QCOMPARE(modeOf(m_folder), 0700u);
        QCOMPARE(modeOf(m_socket) & 0077u, 0u);
        // The lock is held until the end of this function, when its destructor releases it for the
        // later tests.
        InstanceLock lock;
        QCOMPARE(lock.acquire(m_folder), InstanceLock::State::acquired);
        QCOMPARE(modeOf(Instance::lockPath(m_folder)), 0600u);
        if (::geteuid() != 0)
            QSKIP("needs root to try as another user");
        // As nobody, the folder alone stops the connection.
        QProcess p;
        // This runs in the child before exec. The group is dropped before the user, since after
        // setuid the process may no longer change its group, and exit 99 marks a failed switch.
        p.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
        const QString connect = u"import socket,sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])"_s;
        p.start(u"/usr/bin/python3"_s, {u"-c"_s, connect, m_socket});
        QVERIFY2(p.waitForFinished(10000), qPrintable(p.errorString()));
        // Python reports a refused connect as PermissionError on stderr, which shows the folder's
        // mode stopped another user.
        QVERIFY2(p.readAllStandardError().contains("PermissionError"), "another user reached the socket");
        QVERIFY(m_handler.calls.isEmpty());
    }

    // Another user who does reach the socket (a mistake in its folder's mode) is refused, and said once a minute.
    void refusalsAreLoggedOncePerPeer()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to try as another user");
        LogCapture log;
        QTemporaryDir open;
        // In Qt's permission flags 0x7755 means rwx for the owner and r-x for group and others, a
        // folder anyone may enter.
        QVERIFY(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7755)));
        ControlServer server(m_handler);
        const QString path = open.filePath(u"wide-open"_s);
        QVERIFY2(server.listen(path), qPrintable(server.error()));
        // With the socket open to all, the other user does reach it, and it is the server that
        // must refuse.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        QProcess p;
        p.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
        // Each of 200 connections waits for one byte or a hang-up, so the script ends only after
        // the server has dealt with every one. Yet a single "refused" line must be logged.
        const QString tries = u"import socket,sys\nfor _ in range(200):\n"
                              u"  s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.recv(1); s.close()"_s;
        p.start(u"/usr/bin/python3"_s, {u"-c"_s, tries, path});
        // Waiting with qWait keeps this thread's event loop, and with it the server, running while
        // the child connects.
        while (p.state() != QProcess::NotRunning)
            QTest::qWait(20);
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QVERIFY(m_handler.calls.isEmpty());
        QCOMPARE(log.count("refused"), 1);
    }

    void runtimeFolderIsMadePrivate()
    {
        QTemporaryDir base;
        const QString folder = base.filePath(u"kelvora"_s);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.path()));
        // An existing folder with mode 755 is accepted and tightened to 700.
        QCOMPARE(Instance::runtimeFolder(), folder);
        QCOMPARE(modeOf(folder), 0700u);
        // A link in its place could lead to someone else's folder: refused.
        QVERIFY(QDir(folder).removeRecursively());
        // The link points at a real folder of this user, yet it is still refused.
        QVERIFY(QFile::link(m_runtime.path(), folder));
        QString error;
        QCOMPARE(Instance::runtimeFolder(&error), QString());
        QVERIFY2(error.contains(u"not a folder of this user"_s), qPrintable(error));
        // Restored so the later tests find the shared folder again.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void lockIsExclusiveUntilReleased()
    {
        auto first = std::make_unique<InstanceLock>();
        QCOMPARE(first->acquire(m_folder), InstanceLock::State::acquired);
        InstanceLock second;
        QCOMPARE(second.acquire(m_folder), InstanceLock::State::heldByOther);
        // Both locks are in this process, so the holder reported is this process's own pid.
        QCOMPARE(second.holderPid(), QCoreApplication::applicationPid());
        first.reset();   // as when its process dies
        QCOMPARE(second.acquire(m_folder), InstanceLock::State::acquired);
    }

    void badRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("error");
        QTest::addRow("not JSON") << "show"_ba << u"malformed request"_s;
        QTest::addRow("not an object") << "[{\"v\":1,\"request\":\"show\"}]"_ba << u"not a JSON object"_s;
        QTest::addRow("no version") << "{\"request\":\"show\"}"_ba << u"unsupported protocol version"_s;
        QTest::addRow("newer version") << "{\"v\":2,\"request\":\"show\"}"_ba << u"unsupported protocol version"_s;
        QTest::addRow("no request") << "{\"v\":1}"_ba << u"\"request\" must be"_s;
        QTest::addRow("args not an object") << "{\"v\":1,\"request\":\"show\",\"args\":[]}"_ba << u"\"args\" must be"_s;
        QTest::addRow("unknown request") << "{\"v\":1,\"request\":\"format-disk\"}"_ba << u"unknown request"_s;
        QTest::addRow("open-url without url") << "{\"v\":1,\"request\":\"open-url\"}"_ba << u"\"url\" must be"_s;
        QTest::addRow("open-url elsewhere")
            << "{\"v\":1,\"request\":\"open-url\",\"args\":{\"url\":\"https://x.org\"}}"_ba
                                            << u"kelvora:// address"_s;
        QTest::addRow("log without day") << "{\"v\":1,\"request\":\"log\"}"_ba << u"\"day\" must be"_s;
        QTest::addRow("log dryRun text")
            << "{\"v\":1,\"request\":\"log\",\"args\":{\"day\":\"2025-01-01\",\"dryRun\":\"yes\"}}"_ba
                                         << u"\"dryRun\" must be"_s;
    }
    void badRequestsAreRefused()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, error);
        // A good request after the bad one on the same connection is still served.
        const QList<QByteArray> answers = exchange(line + "\n" + ControlProtocol::requestLine(u"show"_s)).split('\n');
        QCOMPARE(answers.size(), 3);
        auto first = ControlProtocol::parseServerLine(answers.at(0));
        QVERIFY(std::holds_alternative<ControlProtocol::ServerLine>(first));
        const ControlAnswer answer = *std::get<ControlProtocol::ServerLine>(first).answer;
        QVERIFY(!answer.ok);
        QVERIFY2(answer.error.contains(error), qPrintable(answer.error));
        // Only the good request reached the handler, whichever bad line came first.
        QCOMPARE(m_handler.calls, QStringList{u"show"_s});
    }

    void oversizedRequestIsRefusedAndCut()
    {
        // The line is longer than kMaxLineBytes by its envelope. The good request after it must
        // not be served, because the connection is cut after the one error line.
        const QByteArray huge = "{\"v\":1,\"request\":\"show\",\"args\":{\"x\":\"" +
                                QByteArray(ControlProtocol::kMaxLineBytes, 'a') + "\"}}\n" +
                                ControlProtocol::requestLine(u"show"_s);
        const QByteArray got = exchange(huge);
        QVERIFY2(got.contains("request too long") && got.count('\n') == 1, got.left(200).constData());
        QVERIFY(m_handler.calls.isEmpty());
    }

    void answersKeepTheirOrder()
    {
        const auto result = offThread([&] {
            ControlClient client;
            QStringList seen;
            if (!client.connectTo(m_socket))
                return seen << client.error();
            const auto note = [&](const std::optional<ControlAnswer> &a) {
                seen << (a ? a->result.value(u"call"_s).toString() : client.error());
            };
            note(client.request(u"log"_s, {{u"day"_s, u"2025-03-14"_s}, {u"dryRun"_s, true}},
                                [&](const QString &p) { seen << u"progress: "_s + p; }));
            // The scheme in capitals is accepted and passed on unchanged.
            note(client.request(u"open-url"_s, {{u"url"_s, u"KELVORA://auth?token=t"_s}}));
            note(client.request(u"status"_s));
            return seen;
        });
        // The order shows that progress arrives before its own answer, and each answer comes
        // before the next request is sent.
        QCOMPARE(result, (QStringList{u"progress: sending"_s, u"log 2025-03-14 1"_s,
                                      u"open-url KELVORA://auth?token=t"_s, u"status"_s}));
    }

    void pipelinedRequestsWaitForALongOne()
    {
        // Both requests go in one write. "stop" must wait for the 50 ms timer of the log before it
        // is handled.
        const QByteArray got = exchange(
            ControlProtocol::requestLine(u"log"_s, {{u"day"_s, u"2025-03-14"_s}})
            + ControlProtocol::requestLine(u"stop"_s));
        QCOMPARE(m_handler.calls, (QStringList{u"log 2025-03-14 0"_s, u"stop"_s}));
        const QList<QByteArray> lines = got.trimmed().split('\n');
        // Progress, the log answer, then the stop answer, in that order.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).contains("progress"));
        QVERIFY(lines.at(2).contains("\"stop\""));
    }

    void clientsBeyondTheCapAreTurnedAway()
    {
        LogCapture log;
        const auto server = limitedServer(u"capped"_s);
        const QString path = m_folder + u"/capped"_s;
        std::vector<int> held;
        // Three connections fill the limit of 3 set by limitedServer, and each is served.
        for (int i = 0; i < 3; ++i) {
            held.push_back(rawConnect(path));
            QVERIFY(statusOver(held.back()).contains("\"status\""));
        }
        // Each connection beyond the limit is told why and never served, but the warning is logged
        // only once for both.
        for (int i = 0; i < 2; ++i) {
            const int extra = rawConnect(path);
            QVERIFY(extra >= 0);
            const QByteArray got = readLine(extra);
            ::close(extra);
            QVERIFY2(got.contains("too many connections") && !got.contains("\"ok\":true"), got.constData());
        }
        QCOMPARE(log.count("control clients are connected"), 1);
        // A place freed is a place taken.
        ::close(held.back());
        held.pop_back();
        // This gives the server time to notice the close before a new client takes the freed
        // place.
        QTest::qWait(100);
        held.push_back(rawConnect(path));
        QVERIFY(statusOver(held.back()).contains("\"status\""));
        for (int fd : held)
            ::close(fd);
    }

    void descriptorExhaustionLeavesTheChannelOpen()
    {
        LogCapture log;
        const auto server = limitedServer(u"exhausted"_s, 100);
        const QString path = m_folder + u"/exhausted"_s;
        struct rlimit saved = {};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        const int waiting = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(waiting >= 0);
        // Every descriptor below a lowered limit taken, as ~1,000 held connections take them under the usual one.
        struct rlimit low = saved;
        // F_DUPFD_CLOEXEC with 0 returns the lowest free descriptor, and that descriptor stays
        // open. The limit is set 16 above it: if it is 10, the limit is 26 and the fillers take
        // every descriptor up to 25.
        low.rlim_cur = static_cast<rlim_t>(::fcntl(waiting, F_DUPFD_CLOEXEC, 0)) + 16;   // probes the lowest free
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers.push_back(fd);
        // EMFILE confirms the loop stopped at the process limit and not for another reason.
        QCOMPARE(errno, EMFILE);
        // The client socket was made before the limit was lowered. Its connect needs no new
        // descriptor here, while the server's accept does, and that accept fails.
        QVERIFY(connectTo(waiting, path));
        QVERIFY(::fcntl(waiting, F_SETFL, O_NONBLOCK) == 0);
        // The waiting client hears why instead of timing out; the socket file stays.
        const QByteArray got = readLine(waiting);
        QTest::qWait(200);
        const bool socketStayed = isSocket(path);
        // Descriptors and the limit are restored before any check, so a failing check does not
        // leave the process starved for the tests after it.
        for (int fd : fillers)
            ::close(fd);
        ::close(waiting);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
        QVERIFY2(got.contains("out of file descriptors"), got.constData());
        QVERIFY(socketStayed);
        QCOMPARE(log.count("cannot be accepted"), 1);
        // With descriptors free again, the same listener answers.
        const int client = rawConnect(path);
        QVERIFY(statusOver(client).contains("\"status\""));
        ::close(client);
    }

    void lostSocketFileIsRecreated_data()
    {
        QTest::addColumn<bool>("replaceWithFile");
        QTest::addRow("removed") << false;
        QTest::addRow("replaced by a file") << true;
    }
    void lostSocketFileIsRecreated()
    {
        QFETCH(bool, replaceWithFile);
        LogCapture log;
        const auto server = limitedServer(u"lost"_s);
        const QString path = m_folder + u"/lost"_s;
        // The socket file is removed while the server is listening.
        QVERIFY(QFile::remove(path));
        if (replaceWithFile) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // QTRY_VERIFY polls for up to five seconds while the event loop runs, giving the server's
        // socket check time to rebuild the file.
        QTRY_VERIFY(isSocket(path));
        QCOMPARE(modeOf(path), 0600u);
        const int client = rawConnect(path);
        QVERIFY(statusOver(client).contains("\"status\""));
        ::close(client);
        // Whether the path was removed or replaced, the loss is logged once.
        QCOMPARE(log.count("is gone"), 1);
    }

    void idleClientsAreClosed()
    {
        const auto server = limitedServer(u"idle"_s, 3, std::chrono::milliseconds(300));
        const int client = rawConnect(m_folder + u"/idle"_s);
        QElapsedTimer sinceLastRequest;
        sinceLastRequest.start();
        QVERIFY(statusOver(client).contains("\"status\""));
        // No request follows, so the server must hang up on its own within the 10 s this waits,
        // after the 300 ms idle timeout.
        QCOMPARE(readLine(client, 10000), "<closed>"_ba);
        QVERIFY2(sinceLastRequest.elapsed() >= 300, "closed before the idle timeout");
        ::close(client);
    }

    void clientThatNeverReadsIsDropped()
    {
        LogCapture log;
        const auto server = limitedServer(u"unread"_s);
        const QString path = m_folder + u"/unread"_s;
        const int greedy = rawConnect(path);
        QByteArray batch;
        for (int i = 0; i < 100; ++i)
            batch += ControlProtocol::requestLine(u"status"_s);
        // Requests keep coming, answers are never read: the server must give up on it, not buffer on.
        qint64 sent = 0;
        bool dropped = false;
        bool otherServed = false;
        QDeadlineTimer deadline(30000);
        // The loop stops when the server drops the client, after 64 MiB sent, or after 30 s.
        while (!dropped && sent < 64 * 1024 * 1024 && !deadline.hasExpired()) {
            const ssize_t n =
                ::send(greedy, batch.constData(), static_cast<size_t>(batch.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                dropped = true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Once 256 KiB have been sent, and only once, a second client must be answered while
            // the greedy one is still connected.
            if (!otherServed && sent > 256 * 1024) {
                // Meanwhile another client is answered.
                const int other = rawConnect(path);
                otherServed = statusOver(other).contains("\"status\"");
                ::close(other);
                QVERIFY(otherServed);
            }
        }
        ::close(greedy);
        QVERIFY2(dropped, qPrintable(u"still connected after %1 bytes of requests"_s.arg(sent)));
        // The drop is logged once, for the whole flood.
        QCOMPARE(log.count("answers unread"), 1);
    }
};

QTEST_GUILESS_MAIN(TestControlChannel)
#include "tst_control_channel.moc"
