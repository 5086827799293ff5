/*
 * Runs the account's live-update connection on the manager's thread. Public calls are forwarded
 * there, and startConnection() records the session token. While the popover is shown, open()
 * fetches a ticket through the token cache, builds a RealtimeClient, hooks broadcast and status
 * handlers and awaits the join. Every abandoned connection goes through closeChannel(), which
 * bumps m_generation; each callback, coroutine resumption and timer lambda carries the generation
 * it was made for and does nothing once that differs. Failed joins retry on the growing
 * retryDelay() schedule, and a channel that drops after subscribing gets a grace period from
 * m_downWatchdog before a full reconnect.
 */
#include "realtime_manager.h"

#include "config.h"
#include "log.h"
#include "notifier.h"
#include "power_events.h"
#include "token_provider.h"

#include <QMetaObject>
#include <QThread>

namespace {

void logLine(const QString &text)
{
    qCInfo(lcRealtime).noquote() << QStringLiteral("[RealtimeManager] ") + text;
}

// Each enum value yields a name; unsubscribed breaks out to the shared return, which also answers
// for any value outside the enum.
QString statusName(RealtimeChannel::Status status)
{
    switch (status) {
    case RealtimeChannel::Status::subscribing: return QStringLiteral("subscribing");
    case RealtimeChannel::Status::subscribed: return QStringLiteral("subscribed");
    case RealtimeChannel::Status::unsubscribing: return QStringLiteral("unsubscribing");
    case RealtimeChannel::Status::unsubscribed: break;
    }
    return QStringLiteral("unsubscribed");
}

const QString kOffline = QStringLiteral("Realtime sync offline");

} // namespace

RealtimeManager::RealtimeManager(TokenProvider *sessionTokens, TicketFetch fetchTicket, PowerEvents *power,
                                 Notifier *notifier, Settings settings, QObject *parent)
    : QObject(parent), m_sessionTokens(sessionTokens), m_fetchTicket(std::move(fetchTicket)), m_notifier(notifier),
      m_settings(std::move(settings))
{
    // An unset flag reader falls back to the configuration flag, which is read anew at every
    // startConnection().
    if (!m_settings.syncEnabled)
        m_settings.syncEnabled = [] { return Config::realtimeSyncEnabled(); };
    // The cache exists from the start, so clientOptions() and open() never meet a null
    // m_tokenCache.
    resetTokenCache();
    m_retryWork.setSingleShot(true);
    m_downWatchdog.setSingleShot(true);
    m_removalNotice.setSingleShot(true);
    QObject::connect(&m_removalNotice, &QTimer::timeout, this, [this] {
        // The count is taken and zeroed before the notifier check, so removals counted while no
        // notifier exists are dropped rather than carried into the next burst.
        const int removals = std::exchange(m_removals, 0);
        Notifier *const shown = m_notifier.data();
        if (!shown || removals == 0)
            return;
        shown->notify(QStringLiteral("Kelvora"), removals == 1 ? QStringLiteral("Log removed remotely")
                                                               : QStringLiteral("%1 logs removed remotely").arg(removals));
    });
    if (power)
        QObject::connect(power, &PowerEvents::systemDidWake, this, &RealtimeManager::handleWake);
}

RealtimeManager::~RealtimeManager() = default;

template <typename F>
void RealtimeManager::onMainThread(F &&work)
{
    // On the manager's thread the work runs at once; from any other thread it is queued to run
    // later on the manager's thread, so the state below is touched from that one thread.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::forward<F>(work), Qt::QueuedConnection);
}

void RealtimeManager::connect(const QString &jwt)
{
    onMainThread([this, jwt] { startConnection(jwt); });
}

void RealtimeManager::disconnect()
{
    onMainThread([this] { stopConnection(); });
}

void RealtimeManager::popoverDidShow()
{
    onMainThread([this] {
        m_isPopoverShown = true;
        // Reopening resumes with the last connect()'s token, unless a client already exists or a
        // retry is already waiting to start one.
        if (!m_client && !m_retryWork.isActive() && m_desktopToken)
            startConnection(*m_desktopToken);
    });
}

void RealtimeManager::popoverDidClose()
{
    onMainThread([this] {
        m_isPopoverShown = false;
        // Only the channel goes; m_desktopToken is kept so that popoverDidShow() can start again.
        closeChannel();
    });
}

void RealtimeManager::resetTokenCache()
{
    m_tokenCache = std::make_shared<RealtimeTokenCache>(m_fetchTicket, m_settings.now);
}

void RealtimeManager::setConnected(bool connected)
{
    if (m_isConnected == connected)
        return;
    m_isConnected = connected;
    Q_EMIT isConnectedChanged();
}

void RealtimeManager::setConnectionStatus(const QString &status)
{
    if (m_connectionStatus == status)
        return;
    m_connectionStatus = status;
    Q_EMIT connectionStatusChanged();
}

void RealtimeManager::closeChannel()
{
    // Bumping the generation makes every pending open(), handler and timer lambda of the old
    // connection return without effect.
    ++m_generation;
    m_retryAttempt = 0;
    tearDownClient();
    setConnected(false);
    setConnectionStatus(QString());
}

void RealtimeManager::tearDownClient()
{
    m_retryWork.stop();
    m_downWatchdog.stop();
    // Clearing the subscriptions removes this manager's handlers from the channel, so nothing more
    // from the old client reaches deliver() or statusChanged().
    m_subscriptions.clear();
    if (RealtimeClient *client = std::exchange(m_client, nullptr)) {
        const auto grace = client->options().timeout;
        // The client leaves and closes on a later event-loop turn, after the current call returns;
        // the delayed deleteLater is tied to the client, so it is dropped if the client, a child
        // of this manager, is deleted first.
        QMetaObject::invokeMethod(client, [client, grace] {
            client->removeAllChannels();
            client->disconnect();
            // Long enough for the closing handshake; a client gone earlier is fine too.
            QTimer::singleShot(grace, client, &QObject::deleteLater);
        }, Qt::QueuedConnection);
    }
}

void RealtimeManager::startConnection(const QString &jwt)
{
    logLine(QStringLiteral("connect() called"));
    if (!m_settings.syncEnabled()) {
        logLine(QStringLiteral("Realtime sync disabled by feature flag"));
        return;
    }
    // A different session token makes a new cache, so no ticket of the previous session is reused;
    // the same token keeps the cache as it is.
    if (!m_desktopToken || *m_desktopToken != jwt)
        resetTokenCache();
    closeChannel();
    m_desktopToken = jwt;
    if (!m_isPopoverShown) {
        logLine(QStringLiteral("Popover closed - live updates start when it opens"));
        return;
    }
    // The coroutine is started and not awaited; it checks the generation itself after each
    // suspension.
    open(m_generation);
}

void RealtimeManager::stopConnection()
{
    closeChannel();
    m_desktopToken.reset();
    resetTokenCache();
}

RealtimeClientOptions RealtimeManager::clientOptions() const
{
    RealtimeClientOptions options;
    options.apiKey = Config::deployment().publishableKey;
    options.heartbeatInterval = seconds(25);
    options.reconnectDelay = seconds(7);
    options.timeout = seconds(10);
    options.maxRetryAttempts = 5;
    options.disconnectWithoutChannelsAfter = seconds(50);
    options.unreadableReportEvery = seconds(60);
    // The lambda holds the cache by shared pointer, so a client keeps the cache it was built with
    // even after resetTokenCache() replaces m_tokenCache.
    options.accessToken = [cache = m_tokenCache] { return cache->token(); };
    return options;
}

QCoro::Task<> RealtimeManager::open(quint64 generation)
{
    // The manager may be destroyed while the ticket or the join is awaited, so self is checked
    // after each co_await before any member is touched.
    QPointer<RealtimeManager> self(this);
    const std::shared_ptr<RealtimeTokenCache> cache = m_tokenCache;
    const TicketResult ticket = co_await cache->currentTicket();
    if (!self)
        co_return;
    if (!ticket) {
        // A failed request schedules a retry only while this open() is still current; a newer
        // connection runs its own schedule.
        if (generation == m_generation) {
            logLine(QStringLiteral("Live-update token request failed: %1").arg(ticket.error()));
            scheduleReconnect(generation);
        }
        co_return;
    }
    if (generation != m_generation)
        co_return;
    // No ticket is an answer, not an error: the service offers no live updates, so no retry is
    // scheduled.
    if (!ticket.value()) {
        logLine(QStringLiteral("The API offers no Supabase live updates (no realtimeToken) — none for this session"));
        co_return;
    }
    const QUrl endpoint(Config::deployment().realtimeHost + QStringLiteral("/realtime/v1"), QUrl::StrictMode);
    // The socket address is built only to check that the endpoint can carry a socket; the empty
    // key makes no difference to that check.
    if (RealtimeClient::socketUrl(endpoint, QString()).isEmpty()) {
        logLine(QStringLiteral("Invalid Supabase URL"));
        co_return;
    }
    const QString topic = ticket.value()->topic;
    logLine(QStringLiteral("Joining %1…").arg(topic));

    // The client is a child of the manager, so it is freed with the manager even if
    // tearDownClient() never runs.
    m_client = new RealtimeClient(endpoint, clientOptions(), this);
    RealtimeChannel *channel = m_client->channel(topic);
    const QPointer<RealtimeManager> weak(this);
    // Each handler holds a weak pointer and this open()'s generation, so a broadcast that arrives
    // after the manager is gone or the connection has been replaced does nothing.
    auto onEvent = [weak, generation](const QString &event) {
        return [weak, generation, event](const QJsonObject &message) {
            if (weak)
                weak->deliver(event, RealtimeToken::payloadOfBroadcast(message), generation);
        };
    };
    m_subscriptions.push_back(channel->onBroadcast(QStringLiteral("logAdded"), onEvent(QStringLiteral("logAdded"))));
    m_subscriptions.push_back(channel->onBroadcast(QStringLiteral("logDeleted"), onEvent(QStringLiteral("logDeleted"))));
    m_subscriptions.push_back(channel->onStatusChange([weak, generation](RealtimeChannel::Status status) {
        if (weak)
            weak->statusChanged(status, generation);
    }));

    // m_client is already set while the join is awaited, so a closeChannel() in between tears it
    // down and bumps the generation, and the check below ends this coroutine.
    const Result<Done, QString> joined = co_await channel->subscribe();
    if (!self || generation != m_generation)
        co_return;
    if (joined) {
        m_retryAttempt = 0;
        co_return;
    }
    // A refused or timed-out join tears the whole client down and starts over after the next retry
    // delay.
    logLine(QStringLiteral("Join refused or timed out: %1").arg(joined.error()));
    tearDownClient();
    scheduleReconnect(generation);
}

void RealtimeManager::deliver(const QString &event, const QJsonObject &payload, quint64 generation)
{
    if (generation != m_generation)
        return;
    logLine(QStringLiteral("Received %1").arg(event));
    if (event == QStringLiteral("logAdded")) {
        Q_EMIT logAdded(payload);
    } else if (event == QStringLiteral("logDeleted")) {
        // Only removals are counted toward the notification; added logs pass on without one.
        noteRemoval();
        Q_EMIT logDeleted(payload);
    }
}

void RealtimeManager::noteRemoval()
{
    // Said once the removals pause for two seconds, and at the latest ten seconds after the first of them.
    if (m_removals++ == 0)
        m_removalNoticeLatest = QDeadlineTimer(seconds(10));
    // The timer restarts at two seconds, or at what remains of the ten-second cap if that is less.
    // With removals every second from t=0, each restarts it at two seconds until t=8, when two
    // remain; the one at t=9 sets one second, so one notice for all ten fires at t=10. A negative
    // remaining time is raised to zero.
    m_removalNotice.start(std::min<std::chrono::milliseconds>(
        seconds(2), std::chrono::milliseconds(std::max<qint64>(0, m_removalNoticeLatest.remainingTime()))));
}

void RealtimeManager::statusChanged(RealtimeChannel::Status status, quint64 generation)
{
    if (generation != m_generation)
        return;
    Q_EMIT channelStatusChanged(statusName(status));
    // Reaching subscribed, on the first join or on a rejoin by the client, cancels any pending
    // down-watchdog.
    if (status == RealtimeChannel::Status::subscribed) {
        logLine(QStringLiteral("Connected!"));
        m_downWatchdog.stop();
        setConnected(true);
        setConnectionStatus(QString());
        Q_EMIT didConnect();
        return;
    }
    // Only a drop from a connected channel counts here; subscribing, unsubscribing, and
    // unsubscribed before any successful join change nothing.
    if (status != RealtimeChannel::Status::unsubscribed || !m_isConnected)
        return;
    logLine(QStringLiteral("Disconnected"));
    setConnected(false);
    setConnectionStatus(kOffline);
    // Earlier timeout lambdas are disconnected, so the watchdog carries only this generation's
    // check.
    m_downWatchdog.disconnect(this);
    QObject::connect(&m_downWatchdog, &QTimer::timeout, this, [this, generation] {
        // If the client's own rejoins have restored the channel within the grace period,
        // m_isConnected is true again and nothing happens.
        if (generation != m_generation || m_isConnected)
            return;
        logLine(QStringLiteral("Still offline after %1s — reconnecting").arg(kDownGracePeriodSec));
        reconnectNow();
    });
    m_downWatchdog.start(seconds(kDownGracePeriodSec));
}

void RealtimeManager::scheduleReconnect(quint64 generation)
{
    // The delay is read before the count grows: attempts 0 to 4 wait 5, 10, 20, 40 and 60 seconds,
    // with each second scaled by Settings::second.
    const int delay = RealtimeToken::retryDelay(m_retryAttempt);
    ++m_retryAttempt;
    setConnectionStatus(kOffline);
    m_retryWork.stop();
    logLine(QStringLiteral("Retrying in %1s").arg(delay));
    // m_retryWork keeps at most one timeout lambda, the one for the latest generation.
    m_retryWork.disconnect(this);
    QObject::connect(&m_retryWork, &QTimer::timeout, this, [this, generation] {
        if (generation == m_generation)
            reconnectNow();
    });
    m_retryWork.start(seconds(delay));
}

void RealtimeManager::reconnectNow()
{
    if (!m_isPopoverShown)
        return;
    // The provider's stored token is preferred over the one last given to connect(); without
    // either, nothing happens.
    std::optional<QString> token = m_sessionTokens ? m_sessionTokens->getToken() : std::nullopt;
    if (!token)
        token = m_desktopToken;
    if (!token)
        return;
    // startConnection() zeroes the attempt count through closeChannel(); restoring it afterwards
    // keeps the retry delays growing across reconnects.
    const int remembered = m_retryAttempt;
    startConnection(*token);
    m_retryAttempt = remembered;
}

void RealtimeManager::handleWake()
{
    if (!m_desktopToken || !m_isPopoverShown)
        return;
    logLine(QStringLiteral("Computer woke up — reconnecting"));
    // After a wake the backoff starts over, so the first failure waits five seconds again.
    m_retryAttempt = 0;
    reconnectNow();
}
