/*
 * Blocking client for the control channel. connectTo opens the local socket. Each request then
 * writes one request line and reads lines until an answer arrives, handing progress lines to the
 * callback and resetting the timeout after every line. Bytes read past an answer stay in m_buffer
 * for the next request, since answers come in request order.
 */
#include "control/control_client.h"

#include <QDeadlineTimer>

bool ControlClient::connectTo(const QString &path, int timeoutMs)
{
    m_socket.connectToServer(path);
    if (m_socket.waitForConnected(timeoutMs))
        return true;
    m_error = m_socket.errorString();
    return false;
}

std::optional<ControlAnswer> ControlClient::request(const QString &request, const QJsonObject &args,
                                                    const std::function<void(const QString &)> &progress,
                                                    int timeoutMs)
{
    m_socket.write(ControlProtocol::requestLine(request, args));
    // A false result from waitForBytesWritten counts as a failure only if bytes remain unsent.
    if (!m_socket.waitForBytesWritten(timeoutMs) && m_socket.bytesToWrite() > 0) {
        m_error = m_socket.errorString();
        return std::nullopt;
    }
    // The timeout counts from the last line received, so a long log that reports progress is not cut off.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) < 0) {
            // The wait is at least 1 ms: a spent deadline gives 0, and -1 would wait without
            // limit.
            if (!m_socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
                // A socket that is still connected means the time ran out; otherwise the server
                // hung up.
                m_error = m_socket.state() == QLocalSocket::ConnectedState
                              ? QStringLiteral("no answer in time")
                              : QStringLiteral("the connection closed before the answer");
                return std::nullopt;
            }
            m_buffer += m_socket.readAll();
        }
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        deadline.setRemainingTime(timeoutMs);
        auto parsed = ControlProtocol::parseServerLine(line);
        if (auto *error = std::get_if<QString>(&parsed)) {
            m_error = QStringLiteral("unexpected answer (%1)").arg(*error);
            return std::nullopt;
        }
        auto &serverLine = std::get<ControlProtocol::ServerLine>(parsed);
        if (serverLine.answer)
            return serverLine.answer;
        if (progress && serverLine.progress)
            progress(*serverLine.progress);
    }
}
