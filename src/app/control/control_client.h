#pragma once
// The command line's end of the control channel: blocking, one request at a time (a command-line process has
// nothing else to do meanwhile).
#include "control/control_protocol.h"

#include <QLocalSocket>
#include <functional>
#include <optional>

class ControlClient
{
public:
    // False when nothing listens at path (no running Kelvora, or one still starting).
    bool connectTo(const QString &path, int timeoutMs = 1000);
    // The answer, or nullopt with error() when the channel failed. progress gets each progress line.
    std::optional<ControlAnswer> request(const QString &request, const QJsonObject &args = {},
                                         const std::function<void(const QString &)> &progress = {},
                                         int timeoutMs = 10000);
    [[nodiscard]] const QString &error() const { return m_error; }

private:
    QLocalSocket m_socket;
    QByteArray m_buffer;
    QString m_error;
};
