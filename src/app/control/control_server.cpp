#include "control/control_server.h"

#include "control/control_handler.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <sys/socket.h>
#include <unistd.h>

using namespace ControlProtocol;

namespace {
// The folder is 0700 and the socket user-only, but a check of the peer costs nothing and survives a mistake there.
bool peerIsThisUser(const QLocalSocket *socket)
{
    struct ucred cred = {};
    socklen_t size = sizeof cred;
    return ::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0
           && cred.uid == ::getuid();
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

ControlServer::ControlServer(ControlHandler &handler, QObject *parent)
    : QObject(parent), m_handler(handler), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ControlServer::accept);
}

ControlServer::~ControlServer() = default;

bool ControlServer::listen(const QString &path)
{
    QLocalServer::removeServer(path);
    if (m_server->listen(path))
        return true;
    m_error = QStringLiteral("cannot listen on %1: %2").arg(QDir::toNativeSeparators(path), m_server->errorString());
    return false;
}

void ControlServer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            qWarning("[Kelvora] Control connection from another user refused");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.try_emplace(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_connections.erase(socket);
            socket->deleteLater();
        });
        readFrom(socket);
    }
}

void ControlServer::readFrom(QLocalSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection *c = &it->second;
    c->buffer += socket->readAll();
    qsizetype end;
    while ((end = c->buffer.indexOf('\n')) >= 0) {
        c->lines.enqueue(c->buffer.left(end));
        c->buffer.remove(0, end + 1);
    }
    const auto tooLong = [](const QByteArray &line) { return line.size() > kMaxLineBytes; };
    if (tooLong(c->buffer) || std::any_of(c->lines.cbegin(), c->lines.cend(), tooLong)) {
        // No way to find the next request's start in an endless line: answer once and hang up.
        socket->write(answerLine(ControlAnswer::failure(
            QStringLiteral("request too long (over %1 bytes)").arg(kMaxLineBytes))));
        socket->disconnectFromServer();
        c->lines.clear();
        c->buffer.clear();
        return;
    }
    serve(socket);
}

void ControlServer::serve(QLocalSocket *socket)
{
    // A loop, not recursion: a client may send any number of lines at once.
    for (;;) {
        const auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->second.busy || it->second.lines.isEmpty())
            return;
        Connection &c = it->second;
        auto parsed = parseRequest(c.lines.dequeue());
        if (auto *error = std::get_if<QString>(&parsed)) {
            socket->write(answerLine(ControlAnswer::failure(*error)));
            continue;
        }
        c.busy = true;
        QPointer<QLocalSocket> guarded(socket);
        auto progress = [guarded](const QString &text) {
            if (guarded)
                guarded->write(progressLine(text));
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
    if (!self || !to)
        co_return;   // the client left (or Kelvora is closing); the work is done all the same
    to->write(answerLine(answer));
    const auto conn = self->m_connections.find(to.data());
    if (conn == self->m_connections.end())
        co_return;
    conn->second.busy = false;
    QMetaObject::invokeMethod(
        self.data(), [self, to] { if (self && to) self->serve(to.data()); }, Qt::QueuedConnection);
}
