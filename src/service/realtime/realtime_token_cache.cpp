/*
 * Caches the channel ticket and makes concurrent callers share one fetch. currentTicket returns
 * the held ticket while its token is fresh; otherwise joinFlight attaches the caller to the
 * running TicketFlight, or creates one and starts run. run awaits the fetch and hands the result
 * to land. land stores a successful ticket and its expiry on the cache only when that flight is
 * still the current one, then puts the result on the flight and emits finished. Each waiter reads
 * the result through resultOf, and the last reader deletes the flight. Cache and flight are
 * reached through QPointer, so either one being deleted shows up as null.
 */
#include "realtime_token_cache.h"

#include <qcoro/qcorosignal.h>

// The coroutines only wait; the work around each wait is in plain functions, which also keeps GCC's null-pointer
// analysis, confused by coroutine frames, quiet.

RealtimeTokenCache::RealtimeTokenCache(TicketFetch fetch, Now now, QObject *parent)
    : QObject(parent), m_fetch(std::move(fetch)),
      m_now(now ? std::move(now) : Now([] { return QDateTime::currentDateTimeUtc(); }))
{
}

std::optional<TicketResult> RealtimeTokenCache::heldTicket() const
{
    // Freshness is judged by RealtimeToken::isFresh against the expiry read when the ticket
    // landed, at the time m_now gives.
    if (m_ticket && RealtimeToken::isFresh(m_expiry, m_now()))
        return TicketResult(m_ticket);
    return std::nullopt;
}

QPointer<TicketFlight> RealtimeTokenCache::joinFlight()
{
    TicketFlight *flight = m_inFlight.data();
    if (flight != nullptr) {
        ++flight->waiters;
        return flight;
    }
    flight = new TicketFlight;
    // waiters is 1 before run starts, so a fetch that lands inside run does not see zero and
    // delete the flight before this caller reads it.
    flight->waiters = 1;
    m_inFlight = flight;
    run(this, flight, m_fetch);   // may end at once, clearing m_inFlight
    return flight;
}

QCoro::Task<TicketResult> RealtimeTokenCache::currentTicket()
{
    if (auto held = heldTicket())
        co_return std::move(*held);
    const QPointer<TicketFlight> flight = joinFlight();
    // A flight that already holds a result emitted finished before this caller could listen, so it
    // is read directly instead of awaited.
    if (TicketFlight *f = flight.data(); f != nullptr && !f->result)
        co_await qCoro(f, &TicketFlight::finished);
    co_return resultOf(flight);
}

TicketResult RealtimeTokenCache::resultOf(const QPointer<TicketFlight> &flight)
{
    TicketFlight *f = flight.data();
    // A flight deleted before it is read, or one with no result, yields this error text and leaves
    // waiters alone.
    if (f == nullptr || !f->result)
        return QStringLiteral("The ticket request was abandoned");
    TicketResult result = *f->result;
    if (--f->waiters == 0)
        f->deleteLater();
    return result;
}

QCoro::Task<std::optional<QString>> RealtimeTokenCache::token()
{
    co_return tokenOf(co_await currentTicket());
}

std::optional<QString> RealtimeTokenCache::tokenOf(const TicketResult &ticket)
{
    // Both a failed fetch and a success that carries no ticket give nothing.
    if (!ticket || !ticket.value())
        return std::nullopt;
    return ticket.value()->token;
}

QCoro::Task<> RealtimeTokenCache::run(QPointer<RealtimeTokenCache> cache, QPointer<TicketFlight> flight,
                                      TicketFetch fetch)
{
    // Kept out of a conditional expression: GCC 12 destroys a co_await result there twice.
    TicketResult result = QStringLiteral("No way to fetch a ticket");
    // With no fetch function the result stays as this error text, and it still lands.
    if (fetch)
        result = co_await fetch();
    land(cache, flight, std::move(result));
}

void RealtimeTokenCache::land(const QPointer<RealtimeTokenCache> &cache, const QPointer<TicketFlight> &flight,
                              TicketResult result)
{
    TicketFlight *f = flight.data();
    // A flight that is no longer the cache's current one, or a cache that is gone, still reports
    // to its waiters but does not touch the cached ticket.
    if (RealtimeTokenCache *c = cache.data(); c != nullptr && c->m_inFlight.data() == f) {
        c->m_inFlight.clear();
        // A failure keeps the previous ticket and expiry.
        if (result && result.value()) {
            c->m_ticket = result.value();
            c->m_expiry = RealtimeToken::expiry(c->m_ticket->token);
        }
    }
    if (f == nullptr)
        return;
    f->result = std::move(result);
    Q_EMIT f->finished();
    // No resultOf will run for a flight nobody waits on, so it is deleted here.
    if (f->waiters == 0)
        f->deleteLater();
}
