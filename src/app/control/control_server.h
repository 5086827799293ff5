#pragma once
// The running Kelvora's end of the control channel: a local socket only this user can reach, one request per line,
// answered through a ControlHandler.
#include <QHash>
#include <QObject>
#include <QPointer>

class ControlHandler;
class QLocalServer;
class QLocalSocket;

class ControlServer : public QObject
{
    Q_OBJECT
public:
    // handler must outlive the server.
    explicit ControlServer(ControlHandler &handler, QObject *parent = nullptr);
    ~ControlServer() override;

    // Listens at path, replacing a socket file left by a dead process (the caller holds the instance lock, so any
    // file there is stale). False with error() when it cannot.
    bool listen(const QString &path);
    [[nodiscard]] const QString &error() const { return m_error; }

private:
    struct Connection;
    void accept();
    void readFrom(QLocalSocket *socket);
    void serve(QLocalSocket *socket);

    ControlHandler &m_handler;
    QLocalServer *m_server;
    QHash<QLocalSocket *, Connection *> m_connections;
    QString m_error;
};
