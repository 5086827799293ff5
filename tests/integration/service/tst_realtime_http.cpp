// Live updates against the stand-in's realtime endpoint: joining and broadcasts (text and binary), the token pushed
// after a heartbeat, an expiring token, drops and silence, refusals that arrive late, the retry delays, abandoned
// generations, the popover and wake, and floods: bursts of removals, garbage frames and an oversized message. Every
// interval is shortened through the manager's length of a second.
#include "api_client.h"
#include "config.h"
#include "fake_notifier.h"
#include "power_events.h"
#include "realtime_manager.h"
#include "service_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The tests count requests to this path with ticketRequests() to tell a reused ticket from a newly
// fetched one.
const QString kTokenPath = u"/api/auth/socket-token"_s;

// The "[RealtimeManager] …" lines written while it is alive.
class LogLines
{
public:
    // The pointer is set before the handler is installed, and the earlier handler is kept so every
    // message is still passed on. The destructor puts that handler back and clears the pointer, so
    // no line is added to an object that is gone.
    LogLines() { s_current = this; s_previous = qInstallMessageHandler(&LogLines::handle); }
    ~LogLines() { qInstallMessageHandler(s_previous); s_current = nullptr; }
    // Copies are deleted because the static pointer refers to exactly one live instance.
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    QStringList lines;
    // This matches a whole line with the tag in front, whereas hasPrefix and find accept any line
    // that starts with the text.
    [[nodiscard]] bool has(const QString &text) const { return lines.contains(u"[RealtimeManager] "_s + text); }
    [[nodiscard]] bool hasPrefix(const QString &prefix) const { return !find(prefix).isEmpty(); }
    // It returns the first matching line, or an empty string if none matches; hasPrefix only tests
    // that result for emptiness.
    [[nodiscard]] QString find(const QString &prefix) const
    {
        for (const QString &line : lines)
            if (line.startsWith(u"[RealtimeManager] "_s + prefix))
                return line;
        return {};
    }
    [[nodiscard]] QStringList retries() const
    {
        QStringList out;
        for (const QString &line : lines)
            if (line.startsWith(u"[RealtimeManager] Retrying in "_s))
                out.append(line.mid(30));
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // The filter works on the message text, whatever its type or category.
        if (s_current && message.startsWith(u"[RealtimeManager] "_s))
            s_current->lines.append(message);
        s_previous(type, context, message);
    }
    static inline LogLines *s_current = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

// How many warnings of the live-update client were written while it is alive.
class ClientWarnings
{
public:
    // The list is static and is cleared on construction, so each instance counts from zero. Unlike
    // LogLines, it keeps only warnings of the realtime logging category, whatever their text.
    ClientWarnings() { s_previous = qInstallMessageHandler(&ClientWarnings::handle); s_lines.clear(); }
    ~ClientWarnings() { qInstallMessageHandler(s_previous); }
    [[nodiscard]] const QStringList &lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && context.category && QByteArrayView(context.category) == "kelvora.realtime")
            s_lines.append(message);
        s_previous(type, context, message);
    }
    // Because the list is static, the lines stay readable after the handler has been removed,
    // until the next instance clears them.
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

class TestRealtimeHttp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void joinsAndHandsOnBroadcasts_data();
    void joinsAndHandsOnBroadcasts();
    void pushesTheNewTokenAfterAHeartbeat();
    void expiredTokenComesBackWithAFreshTicket();
    void recoversByItself_data();
    void recoversByItself();
    void refusalsAreErrorsNotTimeouts_data();
    void refusalsAreErrorsNotTimeouts();
    void noTicketOrEndpointMeansNoRetry_data();
    void noTicketOrEndpointMeansNoRetry();
    void retryDelaysGrowAndResetOnSuccess();
    void abandonedGenerationIsIgnored();
    void concurrentWaitersShareOneRequest();
    void popoverOpensAndClosesTheChannel();
    void sessionTokenDecidesWhetherTheTicketIsKept();
    void wakeReconnects();
    void floodsAreBounded();

private:
    // The second argument is how long one of the manager's seconds lasts; now replaces the token
    // cache's clock when set; notifier may be null.
    std::unique_ptr<RealtimeManager> makeManager(std::chrono::milliseconds second,
                                                 RealtimeTokenCache::Now now = {}, Notifier *notifier = nullptr);
    [[nodiscard]] qsizetype ticketRequests() { return m_service.requests(kTokenPath).size(); }

    ServiceTest::DevService m_service;
    // The same provider feeds the shared API client and every manager; init gives it a newly
    // issued token before each test.
    ServiceTest::FakeTokenProvider m_tokens;
    std::unique_ptr<APIClient> m_api;
    PowerEvents m_power;
    // The lambda in makeManager reads this field at each call, so a test can switch sync off and
    // on between calls on the same manager.
    bool m_syncEnabled = true;
    QString m_jwt;
};

void TestRealtimeHttp::initTestCase()
{
    QVERIFY(m_service.start());
    // The realtime host is set to the service's own base, so upgrades and ticket requests reach
    // the same process.
    qputenv("KELVORA_REALTIME_HOST", m_service.apiBase().toUtf8());
    qputenv("KELVORA_PUBLISHABLE_KEY", "dev-publishable-key");
    Config::reloadDeployment();
    // The client is built once after the reload and shared by all tests; makeManager builds each
    // ticket fetcher on it.
    m_api = std::make_unique<APIClient>(&m_tokens);
}

void TestRealtimeHttp::init()
{
    // Each test starts from a reset service and a fresh token, and the counts of ticket requests
    // the tests compare start at zero.
    QVERIFY(m_service.reset());
    m_jwt = m_service.issueToken();
    m_tokens.token = m_jwt;
    m_syncEnabled = true;
}

void TestRealtimeHttp::cleanup()
{
    // The host is restored after every test, because noTicketOrEndpointMeansNoRetry points it
    // elsewhere.
    qputenv("KELVORA_REALTIME_HOST", m_service.apiBase().toUtf8());
    Config::reloadDeployment();
}

std::unique_ptr<RealtimeManager> TestRealtimeHttp::makeManager(std::chrono::milliseconds second,
                                                               RealtimeTokenCache::Now now, Notifier *notifier)
{
    RealtimeManagerSettings settings;
    settings.second = second;
    // The lambda captures this, so a manager must not outlive the test object; every test destroys
    // its manager at the end of the test function.
    settings.syncEnabled = [this] { return m_syncEnabled; };
    settings.now = std::move(now);
    return std::make_unique<RealtimeManager>(&m_tokens, RealtimeToken::fetchTicketFromAPI(*m_api), &m_power,
                                             notifier, settings);
}

void TestRealtimeHttp::joinsAndHandsOnBroadcasts_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addRow("text frames") << false;
    QTest::addRow("binary kind 4") << true;
}

void TestRealtimeHttp::joinsAndHandsOnBroadcasts()
{
    QFETCH(bool, binary);
    // Each data row either turns the service's binary frames on or leaves them off, so the same
    // checks run against both encodings.
    QVERIFY(m_service.setFaults({{u"realtimeBinary"_s, binary}}));
    LogLines log;
    auto manager = makeManager(100ms);
    QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);
    QSignalSpy added(manager.get(), &RealtimeManager::logAdded);
    QSignalSpy deleted(manager.get(), &RealtimeManager::logDeleted);
    // The popover is shown before connect; popoverOpensAndClosesTheChannel shows that connect with
    // the popover closed fetches nothing.
    manager->popoverDidShow();
    manager->connect(m_jwt);
    QTRY_COMPARE(connected.count(), 1);
    QVERIFY(manager->isConnected());
    QVERIFY(log.hasPrefix(u"Joining user:"_s));
    QVERIFY(log.has(u"Connected!"_s));
    // The key travels as the query parameter, as the hosted service's own clients send it.
    const QJsonArray upgrades = m_service.requests(u"/realtime/v1/websocket"_s);
    QCOMPARE(upgrades.size(), 1);
    QVERIFY(upgrades.at(0)[u"query"_s].toString().contains(u"apikey=dev-publishable-key"_s));

    // Unasked presence messages are nobody's business.
    QVERIFY(m_service.setFaults({{u"realtimePresence"_s, true}}));
    const QJsonObject addedPayload{{u"date"_s, u"2026-12-11"_s}, {u"count"_s, 3}};
    const QJsonObject deletedPayload{{u"id"_s, u"abc"_s}};
    QCOMPARE(m_service.admin("POST", u"/__admin/broadcast"_s,
                             {{u"user"_s, u"tester@example.org"_s}, {u"event"_s, u"logAdded"_s},
                              {u"payload"_s, addedPayload}})[u"delivered"_s].toInt(), 1);
    QTRY_COMPARE(added.count(), 1);
    // The signal carries the payload exactly as it was broadcast.
    QCOMPARE(added.at(0).at(0).toJsonObject(), addedPayload);
    m_service.admin("POST", u"/__admin/broadcast"_s,
                    {{u"user"_s, u"tester@example.org"_s}, {u"event"_s, u"logDeleted"_s}, {u"payload"_s, deletedPayload}});
    QTRY_COMPARE(deleted.count(), 1);
    QCOMPARE(deleted.at(0).at(0).toJsonObject(), deletedPayload);
    QVERIFY(log.has(u"Received logAdded"_s) && log.has(u"Received logDeleted"_s));
    // Neither the presence messages nor the broadcasts caused a second connection.
    QCOMPARE(connected.count(), 1);
    QVERIFY(manager->isConnected());
}

void TestRealtimeHttp::pushesTheNewTokenAfterAHeartbeat()
{
    // The first token lives 3 s on the service; the cache's clock first calls it fresh, then stale.
    QVERIFY(m_service.setFaults({{u"realtimeTokenTtlSec"_s, 3}}));
    qint64 skewSec = -1000;
    LogLines log;
    auto manager = makeManager(40ms, [&skewSec] { return QDateTime::currentDateTimeUtc().addSecs(skewSec); });
    QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);
    manager->popoverDidShow();
    manager->connect(m_jwt);
    QTRY_COMPARE(connected.count(), 1);
    QCOMPARE(ticketRequests(), 1);
    // The lifetime goes up before the clock is set right, so the next ticket lasts an hour and
    // cannot expire again during the wait below.
    QVERIFY(m_service.setFaults({{u"realtimeTokenTtlSec"_s, 3600}}));
    skewSec = 0;
    // The next heartbeat (every second here) asks for the token, gets a new one and pushes it: the channel outlives
    // the first token.
    QTRY_COMPARE(ticketRequests(), 2);
    // 3.5 s of real time is longer than the first token's 3 s life, so a channel that is still up
    // shows that the pushed token replaced it.
    QTest::qWait(3500);
    QVERIFY(!log.has(u"Disconnected"_s));
    QVERIFY(manager->isConnected());
    QCOMPARE(connected.count(), 1);
}

void TestRealtimeHttp::expiredTokenComesBackWithAFreshTicket()
{
    QVERIFY(m_service.setFaults({{u"realtimeTokenTtlSec"_s, 1}}));
    qint64 skewSec = -1000;   // the cache takes the short-lived ticket for fresh and never refreshes it
    LogLines log;
    auto manager = makeManager(100ms, [&skewSec] { return QDateTime::currentDateTimeUtc().addSecs(skewSec); });
    QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);
    QSignalSpy status(manager.get(), &RealtimeManager::connectionStatusChanged);
    manager->popoverDidShow();
    manager->connect(m_jwt);
    QTRY_COMPARE(connected.count(), 1);
    // The service closes the channel with a system error and phx_close when the token expires.
    QTRY_VERIFY(log.has(u"Disconnected"_s));
    // This is the status text shown while the manager is offline; after recovery it goes back to
    // empty.
    QCOMPARE(manager->connectionStatus(), u"Realtime sync offline"_s);
    QVERIFY(!manager->isConnected());
    QVERIFY(m_service.setFaults({{u"realtimeTokenTtlSec"_s, 3600}}));
    skewSec = 0;
    // No own rejoin after a close by the service: the watchdog (3 s here) starts over with a fresh ticket.
    QTRY_VERIFY_WITH_TIMEOUT(log.has(u"Still offline after 30s — reconnecting"_s), 6000);
    QTRY_COMPARE(connected.count(), 2);
    // There are exactly two tickets: the first one and the fresh one fetched when the watchdog
    // started over.
    QCOMPARE(ticketRequests(), 2);
    QCOMPARE(manager->connectionStatus(), QString());
}

void TestRealtimeHttp::recoversByItself_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QJsonObject>("undo");   // applied once the channel is down
    // The undo column is empty where the fault is not turned back on; heartbeat silence must be
    // switched off, or the rejoined channel would go silent again.
    QTest::addRow("drop") << QJsonObject{{u"dropRealtime"_s, true}} << QJsonObject{};
    QTest::addRow("drain") << QJsonObject{{u"realtimeDrain"_s, true}} << QJsonObject{};
    QTest::addRow("channel error") << QJsonObject{{u"realtimePhxError"_s, true}} << QJsonObject{};
    QTest::addRow("heartbeat silence") << QJsonObject{{u"realtimeHeartbeatSilent"_s, true}}
                                       << QJsonObject{{u"realtimeHeartbeatSilent"_s, false}};
}

void TestRealtimeHttp::recoversByItself()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QJsonObject, undo);
    LogLines log;
    auto manager = makeManager(100ms);   // heartbeat 2.5 s, own reconnect 0.7 s, watchdog 3 s
    QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);
    manager->popoverDidShow();
    manager->connect(m_jwt);
    QTRY_COMPARE(connected.count(), 1);
    // A generation that has not changed later means the client reconnected by itself; a restart by
    // the watchdog or a wake raises it.
    const quint64 generation = manager->generation();
    QVERIFY(m_service.setFaults(fault));
    QTRY_VERIFY_WITH_TIMEOUT(log.has(u"Disconnected"_s), 10000);
    QVERIFY(m_service.setFaults(undo));
    // Back by the client's own reconnect: the watchdog never had to start over.
    QTRY_COMPARE(connected.count(), 2);
    QVERIFY(!log.hasPrefix(u"Still offline"_s));
    QCOMPARE(manager->generation(), generation);
    // One ticket request in total: the reconnect reused the ticket it already held.
    QCOMPARE(ticketRequests(), 1);
    // Polled, because the service notices the old socket closing only after some time; one
    // connection means nothing was left behind.
    QTRY_COMPARE(m_service.admin("GET", u"/__admin/realtime"_s)[u"connections"_s].toInt(), 1);
}

void TestRealtimeHttp::refusalsAreErrorsNotTimeouts_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("reason");
    // Client time-out 1 s here; the refusals come 0.6 s late, as the hosted service's come 5 s and 2 s late.
    QTest::addRow("late join refusal")
        << QJsonObject{{u"realtimeJoinError"_s, u"Unauthorized: not yours"_s}, {u"realtimeJoinRefusalDelayMs"_s, 600}}
        << u"The realtime service refused the join: Unauthorized: not yours"_s;
    // failNext makes the service answer the next upgrade with 429, and the expected reason is the
    // handshake error text of the websocket library.
    QTest::addRow("late refused upgrade")
        << QJsonObject{{u"failNext"_s, QJsonObject{{u"path"_s, u"/realtime/v1/websocket"_s}, {u"status"_s, 429}}},
                       {u"realtimeUpgradeRefusalDelayMs"_s, 600}}
        << u"The realtime connection failed: QWebSocketPrivate::processHandshake: Unhandled http status code: 429"_s;
    // A 3000 ms delay passes the 1 s client time-out, so this row's reason is the time-out and not
    // the refusal.
    QTest::addRow("silence is a time-out")
        << QJsonObject{{u"realtimeJoinError"_s, u"Unauthorized: not yours"_s}, {u"realtimeJoinRefusalDelayMs"_s, 3000}}
        << u"Join timed out"_s;
}

void TestRealtimeHttp::refusalsAreErrorsNotTimeouts()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, reason);
    QVERIFY(m_service.setFaults(fault));
    LogLines log;
    auto manager = makeManager(100ms);
    manager->popoverDidShow();
    manager->connect(m_jwt);
    // Refusals and time-outs share this log prefix; only the reason after it tells them apart.
    QTRY_VERIFY(log.hasPrefix(u"Join refused or timed out: "_s));
    const QString line = log.find(u"Join refused or timed out: "_s);
    QVERIFY2(line.contains(reason), qPrintable(line));
    // The first retry waits 5 s, whichever kind of failure caused it.
    QVERIFY(log.has(u"Retrying in 5s"_s));
    QVERIFY(manager->isRetryPending());
    QVERIFY(!manager->hasClient());
    QCOMPARE(manager->connectionStatus(), u"Realtime sync offline"_s);
}

void TestRealtimeHttp::noTicketOrEndpointMeansNoRetry_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("realtimeHost");
    QTest::addColumn<QString>("line");
    QTest::addRow("no realtime token") << QJsonObject{{u"socketToken"_s, u"none"_s}} << QString()
        << u"The API offers no Supabase live updates (no realtimeToken) — none for this session"_s;
    QTest::addRow("no endpoint") << QJsonObject{} << u"none"_s << u"Invalid Supabase URL"_s;
    QTest::addRow("endpoint not a web address") << QJsonObject{} << u"ftp://127.0.0.1"_s << u"Invalid Supabase URL"_s;
}

void TestRealtimeHttp::noTicketOrEndpointMeansNoRetry()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, realtimeHost);
    QFETCH(QString, line);
    QVERIFY(m_service.setFaults(fault));
    if (!realtimeHost.isEmpty()) {
        // "none" is written as a single space and not as an empty value; any other row writes its
        // host as it stands.
        qputenv("KELVORA_REALTIME_HOST", realtimeHost == u"none"_s ? QByteArray(" ") : realtimeHost.toUtf8());
        Config::reloadDeployment();
    }
    LogLines log;
    auto manager = makeManager(10ms);
    manager->popoverDidShow();
    manager->connect(m_jwt);
    QTRY_VERIFY(log.has(line));
    QTest::qWait(200);   // twenty of its seconds: no retry comes
    QVERIFY(!manager->isRetryPending());
    QVERIFY(log.retries().isEmpty());
    // One ticket request only: a missing ticket or endpoint does not lead to a second fetch.
    QCOMPARE(ticketRequests(), 1);
    // The status stays empty, not offline, because no retry is on its way.
    QCOMPARE(manager->connectionStatus(), QString());
}

void TestRealtimeHttp::retryDelaysGrowAndResetOnSuccess()
{
    // The token endpoint fails six times with 500 and the seventh request succeeds, which is why
    // seven requests are counted below.
    QVERIFY(m_service.setFaults({{u"failNext"_s, QJsonObject{{u"path"_s, kTokenPath}, {u"status"_s, 500}, {u"count"_s, 6}}}}));
    LogLines log;
    auto manager = makeManager(10ms);
    QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);
    manager->popoverDidShow();
    manager->connect(m_jwt);
    // With a 10 ms second, the delays 5+10+20+40+60+60 add up to 195 of its seconds, about 1.95 s
    // of real time, well inside the 10 s allowed.
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
    // The delay doubles from 5 s up to a cap of 60 s: six failures give 5, 10, 20, 40, 60, 60.
    QCOMPARE(log.retries(), (QStringList{u"5s"_s, u"10s"_s, u"20s"_s, u"40s"_s, u"60s"_s, u"60s"_s}));
    QVERIFY(log.hasPrefix(u"Live-update token request failed: "_s));
    QCOMPARE(manager->retryAttempt(), 0);
    QCOMPARE(ticketRequests(), 7);

    // After the success the next failure starts again at 5 s.
    QVERIFY(m_service.setFaults({{u"realtimeJoinError"_s, u"RealtimeRestarting: Realtime is restarting, please standby"_s}}));
    // Waking reconnects, the join is refused, and the seventh retry line must read 5s, because the
    // success set the attempt count back to 0.
    m_power.systemDidWake();
    QTRY_COMPARE(log.retries().size(), 7);
    QCOMPARE(log.retries().last(), u"5s"_s);
}

void TestRealtimeHttp::abandonedGenerationIsIgnored()
{
    // The ticket reply is held back by 600 ms, so the popover can close while the fetch is still
    // under way.
    QVERIFY(m_service.setFaults({{u"delayMs"_s, 600}, {u"delayPath"_s, kTokenPath}}));
    LogLines log;
    auto manager = makeManager(100ms);
    manager->popoverDidShow();
    manager->connect(m_jwt);
    QTRY_COMPARE(ticketRequests(), 1);
    const quint64 started = manager->generation();
    manager->popoverDidClose();   // abandons the fetch under way
    QVERIFY(manager->generation() > started);
    // One second covers the 600 ms delay: the ticket arrives for a generation that was abandoned
    // and must not lead to a join.
    QTest::qWait(1000);
    QVERIFY(!log.hasPrefix(u"Joining"_s));
    QVERIFY(!manager->hasClient());
    QVERIFY(!manager->isRetryPending());
    QCOMPARE(m_service.admin("GET", u"/__admin/realtime"_s)[u"connections"_s].toInt(), 0);
}

void TestRealtimeHttp::concurrentWaitersShareOneRequest()
{
    QVERIFY(m_service.setFaults({{u"delayMs"_s, 300}, {u"delayPath"_s, kTokenPath}}));
    // The cache is used on its own here, without a manager.
    RealtimeTokenCache cache(RealtimeToken::fetchTicketFromAPI(*m_api));
    std::optional<TicketResult> first, second;
    // Both tasks start before the 300 ms delayed reply comes back, so the second waits on the
    // first one's request; a and b keep the tasks alive until both results are in.
    auto waiter = [&cache](std::optional<TicketResult> &out) -> QCoro::Task<> { out = co_await cache.currentTicket(); };
    auto a = waiter(first);
    auto b = waiter(second);
    QTRY_VERIFY(first && second);
    QVERIFY(first->ok() && first->value());
    QCOMPARE(second->value(), first->value());
    QCOMPARE(first->value()->topic.left(5), u"user:"_s);
    QCOMPARE(ticketRequests(), 1);
    // Fresh for an hour: held.
    QCOMPARE(ServiceTest::await(cache.token()), std::optional(first->value()->token));
    QCOMPARE(ticketRequests(), 1);
}

void TestRealtimeHttp::popoverOpensAndClosesTheChannel()
{
    LogLines log;
    auto manager = makeManager(1000ms);   // real seconds: a retry would take 5 s
    QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);

    m_syncEnabled = false;
    manager->connect(m_jwt);
    // While sync is off, connect writes exactly these two lines and nothing else: no ticket, no
    // join.
    QCOMPARE(log.lines, (QStringList{u"[RealtimeManager] connect() called"_s,
                                     u"[RealtimeManager] Realtime sync disabled by feature flag"_s}));
    manager->popoverDidShow();
    manager->popoverDidClose();
    m_syncEnabled = true;

    manager->connect(m_jwt);
    // With the popover closed, connect only notes that and waits; the count just below proves no
    // ticket was fetched.
    QVERIFY(log.has(u"Popover closed - live updates start when it opens"_s));
    QCOMPARE(ticketRequests(), 0);
    manager->popoverDidShow();
    QTRY_COMPARE(connected.count(), 1);

    manager->popoverDidClose();
    QVERIFY(!manager->isConnected());
    QVERIFY(!manager->hasClient());
    // Closing the popover also removes the channel on the service's side, which is seen a little
    // later.
    QTRY_COMPARE(m_service.admin("GET", u"/__admin/realtime"_s)[u"channels"_s].toArray().size(), 0);

    // A retry pending at close is cancelled, and reopening joins at once rather than when it was due.
    QVERIFY(m_service.setFaults({{u"realtimeJoinError"_s, u"RealtimeRestarting: Realtime is restarting, please standby"_s}}));
    manager->popoverDidShow();
    // The join error leaves a retry waiting, with the popover still open.
    QTRY_VERIFY(manager->isRetryPending());
    // The fault is cleared before closing, so the join after reopening can succeed.
    QVERIFY(m_service.setFaults({{u"realtimeJoinError"_s, QString()}}));
    manager->popoverDidClose();
    QVERIFY(!manager->isRetryPending());
    QCOMPARE(manager->connectionStatus(), QString());
    manager->popoverDidShow();
    // 3 s is less than the 5 s first retry at real seconds, so the second connection can only come
    // from reopening, not from the cancelled retry.
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 3000);
}

void TestRealtimeHttp::sessionTokenDecidesWhetherTheTicketIsKept()
{
    auto manager = makeManager(100ms);
    QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);
    manager->popoverDidShow();
    manager->connect(m_jwt);
    QTRY_COMPARE(connected.count(), 1);
    // Connecting again with the same session token joins again but keeps the ticket, so there is
    // still one request.
    manager->connect(m_jwt);
    QTRY_COMPARE(connected.count(), 2);
    QCOMPARE(ticketRequests(), 1);
    const QString other = m_service.issueToken(u"other@example.org"_s);
    m_tokens.token = other;
    // A different session token drops the held ticket and fetches a new one.
    manager->connect(other);
    QTRY_COMPARE(connected.count(), 3);
    QCOMPARE(ticketRequests(), 2);
    manager->disconnect();
    QVERIFY(!manager->isConnected());
    manager->popoverDidShow();   // no token after disconnect: nothing starts
    QTest::qWait(200);
    QCOMPARE(ticketRequests(), 2);
    QVERIFY(!manager->hasClient());
}

void TestRealtimeHttp::wakeReconnects()
{
    LogLines log;
    auto manager = makeManager(100ms);
    QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);
    // The wake is ignored before any token is known; not even its log line is written.
    m_power.systemDidWake();   // no token yet: nothing
    QVERIFY(!log.hasPrefix(u"Computer woke up"_s));
    manager->popoverDidShow();
    manager->connect(m_jwt);
    QTRY_COMPARE(connected.count(), 1);
    const quint64 generation = manager->generation();
    m_power.systemDidWake();
    QVERIFY(log.has(u"Computer woke up — reconnecting"_s));
    // Unlike the client's own reconnect, a wake starts a new generation.
    QVERIFY(manager->generation() > generation);
    QTRY_COMPARE(connected.count(), 2);
    QTRY_COMPARE(m_service.admin("GET", u"/__admin/realtime"_s)[u"connections"_s].toInt(), 1);
}

void TestRealtimeHttp::floodsAreBounded()
{
    FakeNotifier notifier;
    ClientWarnings warnings;
    auto manager = makeManager(100ms, {}, &notifier);   // garbage summed up every 6 s; a burst ends after 200 ms
    QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);
    QSignalSpy added(manager.get(), &RealtimeManager::logAdded);
    QSignalSpy deleted(manager.get(), &RealtimeManager::logDeleted);
    manager->popoverDidShow();
    manager->connect(m_jwt);
    QTRY_COMPARE(connected.count(), 1);
    // Every broadcast is addressed to the same account, and the helper returns the service's count
    // of deliveries.
    const auto send = [&](QJsonObject body) {
        body.insert(u"user"_s, u"tester@example.org"_s);
        return m_service.admin("POST", u"/__admin/broadcast"_s, body)[u"delivered"_s].toInt();
    };

    // A burst of removals: each is handed on, and one notification says how many.
    QCOMPARE(send({{u"event"_s, u"logDeleted"_s}, {u"payload"_s, QJsonObject{{u"id"_s, u"x"_s}}}, {u"count"_s, 200}}),
             1);
    QTRY_COMPARE(deleted.count(), 200);
    QTRY_VERIFY(!notifier.shown().isEmpty());
    QTest::qWait(1500);   // past the longest a burst is held
    // One, unless a loaded machine spread the frames out; never one each, and none lost in the sums.
    int said = 0;
    for (const FakeNotifier::Shown &shown : notifier.shown())
        said += shown.body == u"Log removed remotely"_s ? 1 : shown.body.section(u' ', 0, 0).toInt();
    QCOMPARE(said, 200);
    QVERIFY2(notifier.shown().size() <= 2, qPrintable(notifier.shown().constLast().body));
    const qsizetype before = notifier.shown().size();
    // A single removal sent after the burst has ended gets a notice of its own, not one added to
    // the earlier sum.
    send({{u"event"_s, u"logDeleted"_s}, {u"payload"_s, QJsonObject{{u"id"_s, u"y"_s}}}});
    QTRY_COMPARE(notifier.shown().size(), before + 1);
    QCOMPARE(notifier.shown().constLast().body, u"Log removed remotely"_s);

    // Garbage: the first frame is shown, the rest are summed up in one line, and the channel stays.
    QCOMPARE(send({{u"raw"_s, u"not a frame"_s}, {u"count"_s, 2000}}), 1);
    // The 10 s allowed leaves room for the 6 s after which the garbage is summed up.
    QTRY_VERIFY_WITH_TIMEOUT(warnings.lines().size() == 2, 10000);
    QVERIFY2(warnings.lines().at(0).contains(u"unreadable frame ignored: not a frame"_s), qPrintable(warnings.lines().at(0)));
    QVERIFY2(warnings.lines().at(1).contains(u"ignored 1999 malformed frames"_s), qPrintable(warnings.lines().at(1)));
    QCOMPARE(connected.count(), 1);

    // A message past the cap is not taken in: the socket closes and the channel comes back for the next one.
    QCOMPARE(send({{u"event"_s, u"logAdded"_s}, {u"padBytes"_s, 2 * RealtimeClient::kMaxIncomingBytes}}), 1);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, 10000);
    // The oversized message never arrives as a signal.
    QCOMPARE(added.count(), 0);
    const QJsonObject small{{u"date"_s, u"2026-12-11"_s}};
    QCOMPARE(send({{u"event"_s, u"logAdded"_s}, {u"payload"_s, small}}), 1);
    QTRY_COMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toJsonObject(), small);
}

QTEST_GUILESS_MAIN(TestRealtimeHttp)
#include "tst_realtime_http.moc"
