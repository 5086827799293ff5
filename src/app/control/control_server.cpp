#include "control/control_server.h"

#include "control/control_handler.h"
#include "log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ControlProtocol;

namespace {
// The folder is 0700 and the socket user-only, but a check of the peer costs nothing and survives a mistake there.
// The peer's user, or -1 when it cannot be told.
qint64 peerUser(int fd)
{
    struct ucred cred = {};
    socklen_t size = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 ? qint64(cred.uid) : -1;
}

// Fairness: one busy client yields to the others after this many requests or connections per turn.
constexpr int kLinesPerTurn = 16;
constexpr int kAcceptsPerTurn = 16;
// Requests read ahead of the one being answered; the rest wait in the socket, which then holds the client back.
constexpr qsizetype kMaxQueuedLines = 64;
constexpr auto kEpisodeQuiet = std::chrono::minutes(1);
// Users refused recently, remembered for their once-a-minute line; past this many the memory starts afresh.
constexpr qsizetype kMaxRefusedPeers = 64;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// An answer to a client that is not taken on, sent without waiting: it goes out if the socket has room.
void turnAway(int fd, const QString &why)
{
    const QByteArray line = answerLine(ControlAnswer::failure(why));
    [[maybe_unused]] const ssize_t sent =
        ::send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

int openSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool isFile(const QByteArray &path, quint64 device, quint64 inode)
{
    struct stat st = {};
    return ::lstat(path.constData(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

QString stringArg(const QJsonObject &args, const char *name, QString *error)
{
    const QJsonValue v = args.value(QLatin1String(name));
    if (!v.isString() || v.toString().isEmpty())
        *error = QStringLiteral("\"%1\" must be a non-empty string").arg(QLatin1String(name));
    return v.toString();
}

QCoro::Task<ControlAnswer> dispatch(ControlHandler &handler, ControlRequest r, std::function<void(QString)> progress)
{
    const QString &name = r.request;
    if (name == QLatin1String(kShow))
        co_return handler.show();
    if (name == QLatin1String(kOpenSetupChecklist))
        co_return handler.openSetupChecklist();
    if (name == QLatin1String(kStatus))
        co_return handler.status();
    if (name == QLatin1String(kStart))
        co_return handler.start();
    if (name == QLatin1String(kStop))
        co_return handler.stop();
    if (name == QLatin1String(kSignIn))
        co_return handler.signIn();
    if (name == QLatin1String(kSignOut))
        co_return handler.signOut();
    QString error;
    if (name == QLatin1String(kOpenUrl)) {
        const QString url = stringArg(r.args, "url", &error);
        const QUrl parsed(url, QUrl::StrictMode);
        if (error.isEmpty() && (!parsed.isValid() || parsed.scheme().compare(u"kelvora", Qt::CaseInsensitive) != 0))
            error = QStringLiteral("\"url\" must be a kelvora:// address");
        if (!error.isEmpty())
            co_return ControlAnswer::failure(error);
        co_return handler.openUrl(url);
    }
    if (name == QLatin1String(kLog)) {
        const QString day = stringArg(r.args, "day", &error);
        const QJsonValue dryRun = r.args.value(QStringLiteral("dryRun"));
        if (!dryRun.isUndefined() && !dryRun.isBool())
            error = QStringLiteral("\"dryRun\" must be true or false");
        if (!error.isEmpty())
            co_return ControlAnswer::failure(error);
        co_return co_await handler.log(day, dryRun.toBool(), std::move(progress));
    }
    co_return ControlAnswer::failure(QStringLiteral("unknown request \"%1\"").arg(name));
}
} // namespace

bool ControlServer::Episode::begins()
{
    const bool begins = m_quietUntil.hasExpired();
    m_quietUntil = QDeadlineTimer(kEpisodeQuiet);
    return begins;
}

ControlServer::ControlServer(ControlHandler &handler, QObject *parent) : ControlServer(handler, Limits{}, parent) {}

ControlServer::ControlServer(ControlHandler &handler, const Limits &limits, QObject *parent)
    : QObject(parent), m_handler(handler), m_limits(limits), m_spareFd(openSpare())
{
    m_acceptRetry.setSingleShot(true);
    m_acceptRetry.setInterval(m_limits.acceptRetry);
    connect(&m_acceptRetry, &QTimer::timeout, this, [this] {
        if (m_spareFd < 0)
            m_spareFd = openSpare();
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
    m_socketCheck.setInterval(m_limits.socketCheck);
    connect(&m_socketCheck, &QTimer::timeout, this, &ControlServer::checkSocketFile);
    // The file is checked when its folder changes, not on a timer: nothing wakes while nothing happens.
    connect(&m_folderWatch, &QFileSystemWatcher::directoryChanged, this, &ControlServer::checkSocketFile);
    m_idleSweep.setInterval(std::max<std::chrono::milliseconds>(m_limits.idleTimeout / 4, std::chrono::milliseconds(20)));
    connect(&m_idleSweep, &QTimer::timeout, this, &ControlServer::sweepIdle);
}

ControlServer::~ControlServer()
{
    // The file goes with the server only while it is still this server's.
    const QByteArray native = QFile::encodeName(m_path);
    if (m_listenFd >= 0 && isFile(native, m_socketDevice, m_socketInode))
        ::unlink(native.constData());
    closeListener();
    if (m_spareFd >= 0)
        ::close(m_spareFd);
}

bool ControlServer::listen(const QString &path)
{
    m_path = path;
    if (!openListener())
        return false;
    m_folderWatch.addPath(QFileInfo(m_path).absolutePath());
    return true;
}

bool ControlServer::openListener()
{
    const QByteArray native = QFile::encodeName(m_path);
    const auto fail = [&](int fd, const char *step) {
        m_error = QStringLiteral("cannot listen on %1: %2 (%3)")
                      .arg(QDir::toNativeSeparators(m_path), errnoText(errno), QLatin1String(step));
        if (fd >= 0)
            ::close(fd);
        return false;
    };
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
        m_error = QStringLiteral("cannot listen on %1: the path is too long").arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(fd, "socket");
    // Whatever is there was left by a dead process, or is this one's lost socket: the caller holds the instance lock.
    ::unlink(native.constData());
    // Between bind and chmod the folder, 0700, is what keeps others out.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return fail(fd, "bind");
    struct stat st = {};
    if (::chmod(native.constData(), 0600) != 0 || ::lstat(native.constData(), &st) != 0)
        return fail(fd, "chmod");
    if (::listen(fd, SOMAXCONN) != 0)
        return fail(fd, "listen");
    m_listenFd = fd;
    m_socketDevice = st.st_dev;
    m_socketInode = st.st_ino;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ControlServer::acceptPending);
    return true;
}

void ControlServer::closeListener()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}

void ControlServer::acceptPending()
{
    for (int i = 0; i < kAcceptsPerTurn && m_listenFd >= 0; ++i) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            adopt(fd);
            continue;
        }
        const int why = errno;
        if (why == EINTR || why == ECONNABORTED)
            continue;
        if (why == EAGAIN || why == EWOULDBLOCK)
            return;
        if (why == EMFILE || why == ENFILE || why == ENOBUFS || why == ENOMEM) {
            if (m_outOfDescriptors.begins())
                qCWarning(lcApp, "[Kelvora] Control connections cannot be accepted (%s): turning them away until "
                          "descriptors are free again",
                          qUtf8Printable(errnoText(why)));
            // The spare descriptor makes room to answer the waiting client rather than leave it hanging.
            if (m_spareFd >= 0) {
                ::close(m_spareFd);
                const int waiting = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (waiting >= 0)
                    turnAway(waiting, QStringLiteral("Kelvora is out of file descriptors; try again shortly"));
                m_spareFd = openSpare();
                if (waiting >= 0 && m_spareFd >= 0)
                    continue;
            }
            // The listener stays open and readable: rest instead of spinning on it.
            m_notifier->setEnabled(false);
            m_acceptRetry.start();
            return;
        }
        // The listening socket itself failed: a new one takes its place.
        if (m_socketLost.begins())
            qCWarning(lcApp, "[Kelvora] The control socket failed (%s): listening again", qUtf8Printable(errnoText(why)));
        closeListener();
        checkSocketFile();
        return;
    }
}

void ControlServer::adopt(int fd)
{
    if (const qint64 peer = peerUser(fd); peer != qint64(::getuid())) {
        // Said once a minute per user: someone trying in a loop must not fill the log.
        if (m_refused.size() > kMaxRefusedPeers)
            m_refused.clear();
        if (m_refused[peer].begins())
            qCWarning(lcApp, "[Kelvora] Control connections from user %lld refused (the next minute's are not logged)",
                      static_cast<long long>(peer));
        ::close(fd);
        return;
    }
    if (std::ssize(m_connections) >= m_limits.maxClients) {
        if (m_full.begins())
            qCWarning(lcApp, "[Kelvora] %d control clients are connected, the most allowed: turning further ones away",
                      m_limits.maxClients);
        turnAway(fd, QStringLiteral("too many connections to Kelvora; try again shortly"));
        return;
    }
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    // Bounds what one client's unread requests hold in memory: beyond it they wait in the socket.
    socket->setReadBufferSize(kMaxLineBytes);
    m_connections.try_emplace(socket, Connection{{}, {}, false, QDeadlineTimer(m_limits.idleTimeout)});
    if (!m_idleSweep.isActive())
        m_idleSweep.start();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        forget(socket);
        socket->deleteLater();
    });
    readFrom(socket);
}

void ControlServer::checkSocketFile()
{
    const QByteArray native = QFile::encodeName(m_path);
    if (m_listenFd >= 0 && isFile(native, m_socketDevice, m_socketInode))
        return;
    // Removed or replaced while this process holds the instance lock: no one else belongs there.
    const bool report = m_socketLost.begins();
    if (report)
        qCWarning(lcApp, "[Kelvora] The control socket %s is gone: listening there again", native.constData());
    closeListener();
    if (openListener()) {
        m_socketCheck.stop();
        m_folderWatch.addPath(QFileInfo(m_path).absolutePath());   // again, should the folder be a new one
        return;
    }
    if (report)
        qCWarning(lcApp, "[Kelvora] The control channel is closed (%s): trying again", qUtf8Printable(m_error));
    if (!m_socketCheck.isActive())
        m_socketCheck.start();
}

void ControlServer::sweepIdle()
{
    QList<QLocalSocket *> idle;
    for (const auto &[socket, c] : m_connections)
        if (!c.busy && c.idleUntil.hasExpired())
            idle << socket;
    if (!idle.isEmpty() && m_idle.begins())
        qCInfo(lcApp, "[Kelvora] A control client sent nothing for %lld ms: closed",
               static_cast<long long>(m_limits.idleTimeout.count()));
    for (QLocalSocket *socket : std::as_const(idle))
        drop(socket);
}

bool ControlServer::send(QLocalSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    if (socket->bytesToWrite() <= m_limits.maxUnreadBytes)
        return true;
    if (m_slowReader.begins())
        qCWarning(lcApp, "[Kelvora] A control client left over %lld bytes of answers unread: dropped",
                  static_cast<long long>(m_limits.maxUnreadBytes));
    drop(socket);
    return false;
}

void ControlServer::forget(QLocalSocket *socket)
{
    m_connections.erase(socket);
    if (m_connections.empty())
        m_idleSweep.stop();
}

void ControlServer::drop(QLocalSocket *socket)
{
    forget(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ControlServer::readFrom(QLocalSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection *c = &it->second;
    c->idleUntil = QDeadlineTimer(m_limits.idleTimeout);
    if (c->lines.size() >= kMaxQueuedLines)
        return;   // read on once these are answered
    c->buffer += socket->readAll();
    qsizetype end;
    while ((end = c->buffer.indexOf('\n')) >= 0) {
        c->lines.enqueue(c->buffer.left(end));
        c->buffer.remove(0, end + 1);
    }
    const auto tooLong = [](const QByteArray &line) { return line.size() > kMaxLineBytes; };
    if (tooLong(c->buffer) || std::any_of(c->lines.cbegin(), c->lines.cend(), tooLong)) {
        // No way to find the next request's start in an endless line: answer once and hang up.
        c->lines.clear();
        c->buffer.clear();
        if (send(socket, answerLine(ControlAnswer::failure(
                             QStringLiteral("request too long (over %1 bytes)").arg(kMaxLineBytes)))))
            socket->disconnectFromServer();
        return;
    }
    serve(socket);
}

void ControlServer::serve(QLocalSocket *socket)
{
    const auto later = [this, socket](void (ControlServer::*step)(QLocalSocket *)) {
        QMetaObject::invokeMethod(
            this, [self = QPointer(this), to = QPointer(socket), step] { if (self && to) (self->*step)(to); },
            Qt::QueuedConnection);
    };
    // A loop, not recursion: a client may send any number of lines at once.
    for (int served = 0;; ++served) {
        const auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->second.busy)
            return;
        Connection &c = it->second;
        if (c.lines.isEmpty()) {
            if (socket->bytesAvailable() > 0)
                later(&ControlServer::readFrom);   // what waited while lines were queued
            return;
        }
        if (served == kLinesPerTurn) {
            later(&ControlServer::serve);
            return;
        }
        auto parsed = parseRequest(c.lines.dequeue());
        if (auto *error = std::get_if<QString>(&parsed)) {
            if (!send(socket, answerLine(ControlAnswer::failure(*error))))
                return;
            continue;
        }
        c.busy = true;
        QPointer<QLocalSocket> guarded(socket);
        auto progress = [self = QPointer(this), guarded](const QString &text) {
            if (self && guarded && self->m_connections.contains(guarded.data()))
                self->send(guarded.data(), progressLine(text));
        };
        QCoro::Task<ControlAnswer> answering =
            dispatch(m_handler, std::get<ControlRequest>(std::move(parsed)), progress);
        // Most requests are answered before this returns; a long one finishes later and serves what waited.
        answerWhenDone(this, guarded, std::move(answering));
    }
}

QCoro::Task<> ControlServer::answerWhenDone(QPointer<ControlServer> self, QPointer<QLocalSocket> to,
                                            QCoro::Task<ControlAnswer> task)
{
    const ControlAnswer answer = co_await task;
    ControlServer *const server = self.data();
    QLocalSocket *const socket = to.data();
    if (!server || !socket)
        co_return;   // the client left (or Kelvora is closing); the work is done all the same
    const auto conn = server->m_connections.find(socket);
    if (conn == server->m_connections.end())
        co_return;
    conn->second.busy = false;
    conn->second.idleUntil = QDeadlineTimer(server->m_limits.idleTimeout);
    if (!server->send(socket, answerLine(answer)))
        co_return;
    QMetaObject::invokeMethod(
        self.data(), [self, to] { if (self && to) self->serve(to.data()); }, Qt::QueuedConnection);
}
