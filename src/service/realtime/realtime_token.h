#pragma once
// Channel tickets and the pure functions around them: reading a token's claims, deciding whether a held ticket is
// still good, picking the topic, taking a broadcast's payload apart and the growing delay between join attempts.
#include "result.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class APIClient;

// What the realtime service wants for a join: the token it accepts and the channel topic ("user:<sub>").
struct RealtimeChannelTicket
{
    QString token;
    QString topic;
    friend bool operator==(const RealtimeChannelTicket &, const RealtimeChannelTicket &) = default;
};

// A ticket, no ticket (the service offers no live updates), or why it could not be asked for.
using TicketResult = Result<std::optional<RealtimeChannelTicket>, QString>;
using TicketFetch = std::function<QCoro::Task<TicketResult>()>;

namespace RealtimeToken {

// A held ticket is used only while its token has more than this long to live.
inline constexpr qint64 kFreshMarginSec = 180;

[[nodiscard]] std::optional<QJsonObject> claims(const QString &token);
[[nodiscard]] std::optional<QDateTime> expiry(const QString &token);
[[nodiscard]] bool isFresh(const RealtimeChannelTicket &ticket, const QDateTime &now);
// The same for an expiry already read from the token.
[[nodiscard]] bool isFresh(const std::optional<QDateTime> &expiry, const QDateTime &now);
[[nodiscard]] std::optional<QString> topic(const QString &token);
// From the socket-token answer's "realtimeToken" and "realtimeTopic".
[[nodiscard]] std::optional<RealtimeChannelTicket> ticket(const QJsonObject &response);
// A broadcast message's "payload" when that is an object, else an empty one.
[[nodiscard]] QJsonObject payloadOfBroadcast(const QJsonObject &message);
// Seconds before join attempt number `attempt` (0 first): 5, 10, 20, 40, then 60.
[[nodiscard]] int retryDelay(int attempt);

// GET /api/auth/socket-token through the client, which must outlive the function.
[[nodiscard]] TicketFetch fetchTicketFromAPI(APIClient &api);

} // namespace RealtimeToken
