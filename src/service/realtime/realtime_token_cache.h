#pragma once
// RealtimeTokenCache: the current channel ticket, fetched again when its token has three minutes or less to live.
// Callers that ask while a fetch runs wait for that same fetch, so a burst of joins costs one request.
#include "realtime_token.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// One running fetch and, once it ends, its result; deleted once its last waiter has read it.
class TicketFlight : public QObject
{
    Q_OBJECT
public:
    std::optional<TicketResult> result;
    int waiters = 0;
Q_SIGNALS:
    void finished();
};

class RealtimeTokenCache : public QObject
{
    Q_OBJECT
public:
    using Now = std::function<QDateTime()>;

    explicit RealtimeTokenCache(TicketFetch fetch, Now now = {}, QObject *parent = nullptr);

    QCoro::Task<TicketResult> currentTicket();
    // The ticket's token; nothing when there is no ticket or it could not be fetched.
    QCoro::Task<std::optional<QString>> token();

private:
    [[nodiscard]] std::optional<TicketResult> heldTicket() const;
    [[nodiscard]] QPointer<TicketFlight> joinFlight();
    [[nodiscard]] static TicketResult resultOf(const QPointer<TicketFlight> &flight);
    [[nodiscard]] static std::optional<QString> tokenOf(const TicketResult &ticket);
    static QCoro::Task<> run(QPointer<RealtimeTokenCache> cache, QPointer<TicketFlight> flight, TicketFetch fetch);
    static void land(const QPointer<RealtimeTokenCache> &cache, const QPointer<TicketFlight> &flight,
                     TicketResult result);

    TicketFetch m_fetch;
    Now m_now;
    std::optional<RealtimeChannelTicket> m_ticket;
    std::optional<QDateTime> m_expiry;   // of m_ticket's token, read once: every heartbeat asks for the token
    QPointer<TicketFlight> m_inFlight;
};
