#pragma once
// The running Kelvora's end of the control channel: a local socket only this user can reach, one request per line,
// answered through a ControlHandler. It must keep answering whatever its clients do: their number is capped, idle
// ones are closed, one that does not read its answers is dropped, and a failed accept or a removed socket file never
// leaves Kelvora unreachable.
#include "control/control_protocol.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QFileSystemWatcher>
#include <QTimer>
#include <chrono>
#include <unordered_map>

#include <qcoro/qcorotask.h>

class ControlHandler;
class QLocalSocket;
class QSocketNotifier;

class ControlServer : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        // Each client holds a descriptor: well below the usual 1,024, so history files and the listener never starve.
        int maxClients = 32;
        // A client that sends nothing for this long, with no request in flight, is closed.
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
        // A client whose answers pile up unread past this is dropped: its backlog would otherwise grow without end.
        qint64 maxUnreadBytes = 256 * 1024;
        // After accept fails for want of descriptors, the listener rests this long before trying again.
        std::chrono::milliseconds acceptRetry = std::chrono::milliseconds(500);
        // While the socket file cannot be put back, how often to try again (its folder is watched otherwise).
        std::chrono::milliseconds socketCheck = std::chrono::seconds(5);
    };

    // handler must outlive the server.
    explicit ControlServer(ControlHandler &handler, QObject *parent = nullptr);
    ControlServer(ControlHandler &handler, const Limits &limits, QObject *parent = nullptr);
    ~ControlServer() override;

    // Listens at path, replacing a socket file left by a dead process (the caller holds the instance lock, so any
    // file there is stale, and the file is kept there as long as this server lives). False with error() when it
    // cannot.
    bool listen(const QString &path);
    [[nodiscard]] const QString &error() const { return m_error; }

private:
    struct Connection
    {
        QByteArray buffer;
        QQueue<QByteArray> lines;
        bool busy = false;   // a request is being answered; later lines wait so answers keep their order
        QDeadlineTimer idleUntil;
    };
    // Logs a condition when it starts and not at each repeat; a minute without it ends the episode.
    class Episode
    {
    public:
        [[nodiscard]] bool begins();

    private:
        QDeadlineTimer m_quietUntil;
    };

    bool openListener();
    void closeListener();
    void acceptPending();
    void adopt(int fd);
    void checkSocketFile();
    void sweepIdle();
    void readFrom(QLocalSocket *socket);
    void serve(QLocalSocket *socket);
    // Writes to a client; false (and the client dropped) when its unread answers pass the limit.
    bool send(QLocalSocket *socket, const QByteArray &bytes);
    void drop(QLocalSocket *socket);
    void forget(QLocalSocket *socket);   // no longer a client; the idle sweep stops with the last
    static QCoro::Task<> answerWhenDone(QPointer<ControlServer> self, QPointer<QLocalSocket> to,
                                        QCoro::Task<ControlAnswer> task);

    ControlHandler &m_handler;
    const Limits m_limits;
    QString m_path;
    int m_listenFd = -1;
    int m_spareFd = -1;   // given up for a moment to turn a client away politely when descriptors run out
    quint64 m_socketDevice = 0;
    quint64 m_socketInode = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_acceptRetry;
    QTimer m_socketCheck;   // only while the socket file cannot be put back
    QFileSystemWatcher m_folderWatch;   // the socket's folder: its file removed or replaced
    QTimer m_idleSweep;     // only while clients are connected
    Episode m_outOfDescriptors;
    Episode m_full;
    Episode m_slowReader;
    Episode m_idle;
    Episode m_socketLost;
    QHash<qint64, Episode> m_refused;   // by the refused peer's user id
    std::unordered_map<QLocalSocket *, Connection> m_connections;   // node-based: references stay valid
    QString m_error;
};
