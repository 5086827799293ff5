#pragma once
// The running Kelvora's end of the control channel: a local socket only this user can reach, one request per line,
// answered through a ControlHandler.
#include "control/control_protocol.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <unordered_map>

#include <qcoro/qcorotask.h>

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
    struct Connection
    {
        QByteArray buffer;
        QQueue<QByteArray> lines;
        bool busy = false;   // a request is being answered; later lines wait so answers keep their order
    };
    void accept();
    void readFrom(QLocalSocket *socket);
    void serve(QLocalSocket *socket);
    static QCoro::Task<> answerWhenDone(QPointer<ControlServer> self, QPointer<QLocalSocket> to,
                                        QCoro::Task<ControlAnswer> task);

    ControlHandler &m_handler;
    QLocalServer *m_server;
    std::unordered_map<QLocalSocket *, Connection> m_connections;   // node-based: references stay valid
    QString m_error;
};
