/*
 * Pure helpers over realtime tokens and the socket-token answer. claims() decodes a three-piece
 * dotted token's middle, base64url piece as a JSON object, and expiry(), isFresh() and topic()
 * read its "exp" and "sub" from that. ticket() builds a channel ticket from the answer, and
 * fetchTicketFromAPI() wraps the GET so that callers hold only a TicketFetch.
 */
#include "realtime_token.h"

#include "api_client.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace RealtimeToken {

std::optional<QJsonObject> claims(const QString &token)
{
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    QByteArray base64 = pieces.at(1).toLatin1();
    // The base64url alphabet is mapped to standard base64 and padded to a multiple of four, so a
    // 10-character piece gets two '='; any character that is still invalid aborts decoding.
    base64.replace('-', '+').replace('_', '/');
    while (base64.size() % 4 != 0)
        base64.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QDateTime> expiry(const QString &token)
{
    const auto c = claims(token);
    if (!c)
        return std::nullopt;
    const QJsonValue exp = c->value(QStringLiteral("exp"));
    // Beyond a few thousand years a date is no expiry anyone means; QDateTime would not hold it either.
    if (!exp.isDouble() || !std::isfinite(exp.toDouble()) || std::abs(exp.toDouble()) > 1e11)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(exp.toDouble() * 1000.0), Qt::UTC);
}

bool isFresh(const RealtimeChannelTicket &ticket, const QDateTime &now)
{
    return isFresh(expiry(ticket.token), now);
}

bool isFresh(const std::optional<QDateTime> &expiry, const QDateTime &now)
{
    // Strictly more than 180 seconds must remain: an expiry 200 seconds ahead is fresh, one
    // exactly 180 ahead is not, and a token with no readable expiry never is.
    return expiry && now.msecsTo(*expiry) > kFreshMarginSec * 1000;
}

std::optional<QString> topic(const QString &token)
{
    const auto c = claims(token);
    if (!c)
        return std::nullopt;
    const QJsonValue sub = c->value(QStringLiteral("sub"));
    if (!sub.isString() || sub.toString().isEmpty())
        return std::nullopt;
    return QStringLiteral("user:") + sub.toString();
}

std::optional<RealtimeChannelTicket> ticket(const QJsonObject &response)
{
    // A missing or non-string field reads as empty, so both lookups treat a wrong type like an
    // absent field.
    const QString token = response.value(QStringLiteral("realtimeToken")).toString();
    if (token.isEmpty())
        return std::nullopt;
    const QString given = response.value(QStringLiteral("realtimeTopic")).toString();
    // A topic given by the answer wins; only without one is the topic built from the token's
    // "sub", and a token with neither yields no ticket.
    if (!given.isEmpty())
        return RealtimeChannelTicket{token, given};
    if (const auto fromToken = topic(token))
        return RealtimeChannelTicket{token, *fromToken};
    return std::nullopt;
}

QJsonObject payloadOfBroadcast(const QJsonObject &message)
{
    return message.value(QStringLiteral("payload")).toObject();
}

int retryDelay(int attempt)
{
    // attempt is clamped to 0..4, so a negative attempt waits 5, and 4 or more gives 80, which the
    // cap lowers to 60.
    return std::min(5 << std::clamp(attempt, 0, 4), 60);
}

namespace {

// The socket-token answer as the API client decodes it; any JSON object will do.
struct SocketTokenResponse
{
    QJsonObject body;
    static Result<SocketTokenResponse, QString> fromJson(const QJsonValue &value)
    {
        if (!value.isObject())
            return QStringLiteral("the socket-token answer is not a JSON object");
        return SocketTokenResponse{value.toObject()};
    }
};

QCoro::Task<TicketResult> fetchFrom(APIClient *api)
{
    auto answer = co_await api->get<SocketTokenResponse>(QStringLiteral("/api/auth/socket-token"));
    // A failed request is an error, while an answer without a usable token becomes a success that
    // holds no ticket.
    if (!answer)
        co_return errorMessage(answer.error());
    co_return ticket(answer->body);
}

} // namespace

TicketFetch fetchTicketFromAPI(APIClient &api)
{
    return [client = &api] { return fetchFrom(client); };
}

} // namespace RealtimeToken
