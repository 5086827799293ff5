/*
 * Runs a local HTTP server on the loopback interface that answers the desktop app's API, its
 * sign-in pages and realtime websocket upgrades, backed by a TimeLogStore. Every request enters
 * through handleRequest. Admin paths go straight to routeAdmin. Every other request is journaled
 * with its headers, body and status. Then either an injected fault from m_faults or route()
 * chooses the answer, and write() serializes it, possibly gzipped, delayed or followed by a close.
 * API routes check the method, then the bearer session token in authenticate(), then decode the
 * body in readBody(), before the handler runs, so handlers can rely on call.sub, call.sid and
 * call.body being set. Accepted upgrades go to the RealtimeHub, which also carries the broadcasts
 * sent after logging and unlogging.
 */
#include "dev_service.h"

#include "gzip_stream.h"
#include "json_web_token.h"
#include "realtime_hub.h"
#include "segment_wire.h"
#include "sign_in_rules.h"
#include "time_arithmetic.h"
#include "time_log_store.h"
#include "web_pages.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QEventLoop>
#include <QSignalBlocker>
#include <QUuid>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>

namespace {

// Decompressed request bodies beyond this are refused (a small gzip body can inflate enormously).
constexpr qsizetype kMaxInflatedBody = 16 * 1024 * 1024;

// Any method not listed becomes "UNKNOWN", which route() then answers with 405 on a known path or
// with 404 otherwise.
QString methodText(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Connect: return QStringLiteral("CONNECT");
    case QHttpServerRequest::Method::Trace: return QStringLiteral("TRACE");
    default: return QStringLiteral("UNKNOWN");
    }
}

// The Allow header carries the same list the message names, for example "GET, POST" for
// /desktop-auth.
HttpAnswer methodNotAllowed(const QByteArray &allow)
{
    HttpAnswer answer = HttpAnswer::error(405, QStringLiteral("method not allowed; use %1").arg(QString::fromLatin1(allow)));
    answer.headers.append({QByteArray("Allow"), allow});
    return answer;
}

// Every token refusal gets the same 401 with a Bearer invalid_token challenge, whether the header
// was missing, malformed, expired or revoked; only the message differs.
HttpAnswer unauthorized(const QString &message)
{
    HttpAnswer answer = HttpAnswer::error(401, message);
    answer.headers.append({QByteArray("WWW-Authenticate"), QByteArray("Bearer error=\"invalid_token\"")});
    return answer;
}

// Whole seconds, the unit of the iat and exp claims signed and verified in this file.
qint64 nowSec()
{
    return QDateTime::currentSecsSinceEpoch();
}

// A refusal of a corrupt compressed body must not read like a refusal of compression itself, or a
// client with broken framing would quietly fall back to plain bodies and its fault would go unseen.
QString withoutEncodingName(QString text)
{
    // The match ignores case, so "GZIP" or "Gzip" in a decoder error also becomes "compressed".
    return text.replace(QRegularExpression(QStringLiteral("gzip"), QRegularExpression::CaseInsensitiveOption),
                        QStringLiteral("compressed"));
}

// Keeps the text before "@", then the text before the first ".", "_", "+" or "-", and capitalizes
// its first letter: "jane.doe+work" gives "Jane". An empty email, or one that starts with a
// separator, gives an empty name.
QString defaultFirstName(const QString &email)
{
    QString local = email.section(QLatin1Char('@'), 0, 0);
    local = local.section(QRegularExpression(QStringLiteral("[._+-]")), 0, 0);
    if (!local.isEmpty())
        local[0] = local[0].toUpper();
    return local;
}

} // namespace

DevService::DevService(TimeLogStore &store, Options options, QObject *parent)
    : QAbstractHttpServer(parent), m_store(store), m_options(std::move(options))
{
    // The hub gets the store and the fault settings, and is parented to the service, so it is
    // deleted with it.
    m_realtime = new RealtimeHub(m_store, m_faults, this);
    m_latestVersion = m_options.latestVersion;
    m_releaseNotes = QStringLiteral("Development stand-in: no real release.");
    // Loops until nothing is pending, so one signal that stands for several connections still
    // hands each of them to the hub.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections())
            m_realtime->adopt(nextPendingWebSocketConnection());
    });
}

DevService::~DevService() = default;

bool DevService::start(quint16 port, QString *error)
{
    auto *server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        *error = server->errorString();
        delete server;
        return false;
    }
    bind(server);
    m_port = server->serverPort();
    // Derived from the bound port, so it is right only after a successful start.
    m_downloadUrl = baseUrl() + QStringLiteral("/download");
    return true;
}

QString DevService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// A refused upgrade has already written its answer, returned false from handleRequest and set
// m_upgradeRefused. The next call here is skipped and the flag cleared, so that socket gets no
// second, 404 answer.
void DevService::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    if (m_upgradeRefused) {
        m_upgradeRefused = false;
        return;
    }
    write(socket, HttpAnswer::error(404, QStringLiteral("not found")), false, false, 0);
}

// Checks run in a fixed order and report only the first problem: wrong path gives 404, an apikey
// missing from both query and header gives 401, and a vsn other than 2.0.0 gives 400. nullopt
// means the upgrade may be accepted.
std::optional<HttpAnswer> DevService::checkUpgrade(const Call &call) const
{
    if (call.path != QStringLiteral("/realtime/v1/websocket"))
        return HttpAnswer::error(404, QStringLiteral("realtime sockets live at /realtime/v1/websocket"));
    if (call.query.queryItemValue(QStringLiteral("apikey")).isEmpty() && call.request.value("apikey").isEmpty())
        return HttpAnswer::error(401, QStringLiteral("API key is missing"));
    if (call.query.queryItemValue(QStringLiteral("vsn")) != QStringLiteral("2.0.0"))
        return HttpAnswer::error(400, QStringLiteral("this endpoint speaks protocol version vsn=2.0.0 only"));
    return std::nullopt;
}

bool DevService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The members left empty here are filled later: journal just below, body by readBody, and sub
    // and sid by authenticate.
    Call call{request, methodText(request.method()), request.url().path(), request.query(), {}, {}, 0, nullptr};
    // The value is lowercased first, so "Close" counts too. Any other value keeps the connection
    // open.
    const bool closeAfter = request.value("connection").toLower() == "close";
    // Admin calls are never journaled, faulted, gzipped or delayed.
    if (call.path.startsWith(QStringLiteral("/__admin/"))) {
        write(socket, routeAdmin(call), false, closeAfter, 0);
        return true;
    }

    JournalEntry entry;
    // The entry is filled from the raw request before routing. readBody adds the encoding, raw and
    // decoded bodies through call.journal, which points at this local until the entry is moved
    // into the journal.
    entry.seq = m_journal.nextSeq();
    entry.receivedAtMs = QDateTime::currentMSecsSinceEpoch();
    entry.method = call.method;
    entry.path = call.path;
    entry.query = request.url().query(QUrl::FullyEncoded);
    entry.headers = request.headers();
    // Size as received, before any decompression.
    entry.bodySize = request.body().size();
    call.journal = &entry;

    // A websocket upgrade: accepting it means answering nothing and returning true, after which the
    // socket belongs to the websocket side. A refusal is an HTTP answer, as the hosted service gives.
    if (request.value("upgrade").toLower() == "websocket") {
        std::optional<HttpAnswer> refusal = checkUpgrade(call);
        // takeFailure is asked even when checkUpgrade has already refused, but its rule sets the
        // refusal only when checkUpgrade passed. A rule without a body gives the text "injected
        // fault".
        if (const auto rule = m_faults.takeFailure(call.method, call.path); rule && !refusal)
            refusal = HttpAnswer::error(rule->status, rule->body.isEmpty() ? QStringLiteral("injected fault")
                                                                           : QString::fromUtf8(rule->body));
        // 101 is journaled for an accepted upgrade, although nothing is written here.
        entry.status = refusal ? refusal->status : 101;
        m_journal.add(std::move(entry));
        if (!refusal)
            return true;
        // The hosted service answers refused upgrades about two seconds late. The HTTP server closes the connection
        // as soon as this returns, so the wait happens here; other connections are served meanwhile, and the
        // socket's signals stay blocked so that a client hanging up cannot have it deleted under us.
        if (const int delayMs = m_faults.realtimeUpgradeRefusalDelayMs(); delayMs > 0) {
            const QSignalBlocker blocked(socket);
            QEventLoop wait;
            QTimer::singleShot(delayMs, &wait, &QEventLoop::quit);
            wait.exec();
        }
        // Sent with close set whatever the Connection header said, with no gzip and no delay.
        write(socket, *refusal, false, true, 0);
        // Set after the write so that missingHandler, which the server calls after a false return,
        // skips its 404.
        m_upgradeRefused = true;
        return false;
    }

    HttpAnswer answer;
    // A fault rule replaces routing entirely, so no method, token or body check runs. A rule body
    // that parses as JSON is sent as application/json and any other as text/plain. An empty body
    // becomes an error that names the status, such as "injected fault (503)".
    if (const auto rule = m_faults.takeFailure(call.method, call.path)) {
        if (rule->body.isEmpty()) {
            answer = HttpAnswer::error(rule->status, QStringLiteral("injected fault (%1)").arg(rule->status));
        } else {
            const bool json = !QJsonDocument::fromJson(rule->body).isNull();
            answer = HttpAnswer{rule->status, json ? QByteArray("application/json") : QByteArray("text/plain"),
                                rule->body, {}};
        }
    } else {
        answer = route(call);
    }
    // The answer is gzipped only when the fault settings enable it and the client's
    // Accept-Encoding allows it. An empty body is journaled as not gzipped even then.
    const bool gzip = m_faults.gzipAnswers() && acceptsGzip(request.value("accept-encoding"));
    entry.status = answer.status;
    entry.answerGzip = gzip && !answer.body.isEmpty();
    // contentEncoding is set only once readBody has run. Requests refused earlier, for example by
    // a method or token check, therefore log "plain".
    if (m_options.logRequests) {
        std::fprintf(stderr, "%s %s -> %d (body %lld bytes %s)\n", qPrintable(call.method), qPrintable(call.path),
                     answer.status, static_cast<long long>(entry.bodySize),
                     entry.contentEncoding.isEmpty() ? "plain" : qPrintable(entry.contentEncoding));
    }
    // The delay is looked up by path. The request is journaled before its answer is sent, and even
    // before a delayed answer goes out.
    const int delayMs = m_faults.delayFor(call.path);
    m_journal.add(std::move(entry));
    write(socket, answer, gzip, closeAfter, delayMs);
    return true;
}

void DevService::write(QTcpSocket *socket, const HttpAnswer &answer, bool gzip, bool closeAfter, int delayMs)
{
    // The lambda holds its own copy of the serialized bytes, so a delayed send does not need
    // answer to outlive this call.
    const QByteArray bytes = answer.serialize(gzip, closeAfter);
    auto send = [socket, bytes, closeAfter] {
        socket->write(bytes);
        if (closeAfter)
            socket->disconnectFromHost();
    };
    // A zero or negative delay writes within this call.
    if (delayMs <= 0)
        send();
    else
        QTimer::singleShot(delayMs, socket, send); // dropped if the client hangs up first
}

// Paths are matched exactly, apart from the unlog pattern. For /api/ paths the order is fixed:
// unknown path 404, wrong method 405, then the token, then the body, then the handler. So a
// request with the wrong method and no token gets 405, not 401.
HttpAnswer DevService::route(Call &call)
{
    const QString &p = call.path;
    const QString &m = call.method;
    // Captures one path part without slashes between /api/segments/ and /unlog. route lowercases
    // it before unlog checks it.
    static const QRegularExpression unlogPath(QStringLiteral("^/api/segments/([^/]+)/unlog$"));

    // The version endpoint needs no token and reads no body.
    if (p == QStringLiteral("/api/desktop/version"))
        return m == QStringLiteral("GET") ? version() : methodNotAllowed("GET");

    if (p.startsWith(QStringLiteral("/api/"))) {
        QByteArray allowed;
        const auto match = unlogPath.match(p);
        if (p == QStringLiteral("/api/segments/log"))
            allowed = "POST";
        else if (p == QStringLiteral("/api/segments") || p == QStringLiteral("/api/segments/calendar") ||
                 p == QStringLiteral("/api/user/profile") || p == QStringLiteral("/api/auth/socket-token"))
            allowed = "GET";
        else if (match.hasMatch())
            allowed = "DELETE";
        else
            return HttpAnswer::error(404, QStringLiteral("no such endpoint: %1").arg(p));
        // Each API path allows exactly one method, so a plain equality decides.
        if (m != QString::fromLatin1(allowed))
            return methodNotAllowed(allowed);
        if (auto refusal = authenticate(call))
            return *refusal;
        if (auto refusal = readBody(call))
            return *refusal;
        if (p == QStringLiteral("/api/segments/log"))
            return logSegments(call);
        if (p == QStringLiteral("/api/segments"))
            return fetchDay(call);
        if (p == QStringLiteral("/api/segments/calendar"))
            return fetchCalendar(call);
        if (p == QStringLiteral("/api/user/profile"))
            return profile(call);
        if (p == QStringLiteral("/api/auth/socket-token"))
            return socketToken(call);
        // Only the unlog pattern reaches this point; every other API path has returned above or
        // was refused as unknown.
        return unlog(call, match.captured(1).toLower());
    }

    // GET shows the form without reading a body. POST decodes the body, gzip included, but needs
    // no bearer token.
    if (p == QStringLiteral("/desktop-auth")) {
        if (m == QStringLiteral("GET"))
            return signInPage(call);
        if (m != QStringLiteral("POST"))
            return methodNotAllowed("GET, POST");
        if (auto refusal = readBody(call))
            return *refusal;
        return signIn(call);
    }

    // These pages answer GET only, each with its own title and the same fixed text. Any other path
    // ends in 404.
    static const QHash<QString, QString> pages{
        {QStringLiteral("/"), QStringLiteral("Kelvora development stand-in")},
        {QStringLiteral("/signup"), QStringLiteral("Sign up")},
        {QStringLiteral("/dashboard"), QStringLiteral("Dashboard")},
        {QStringLiteral("/settings/profile"), QStringLiteral("Profile settings")},
        {QStringLiteral("/help/where-is-my-data-stored"), QStringLiteral("Where is my data stored?")},
        {QStringLiteral("/product/privacy"), QStringLiteral("Privacy")},
        {QStringLiteral("/download"), QStringLiteral("Download")},
    };
    if (pages.contains(p)) {
        if (m != QStringLiteral("GET"))
            return methodNotAllowed("GET");
        return HttpAnswer::html(200, WebPages::placeholder(pages.value(p),
                                                            QStringLiteral("This page is a placeholder of the "
                                                                           "development stand-in.")));
    }
    return HttpAnswer::error(404, QStringLiteral("not found: %1").arg(p));
}

std::optional<HttpAnswer> DevService::authenticate(Call &call)
{
    // Checks run in order: the header is present, starts with "Bearer " and has something after it
    // (size 7 is the prefix alone), the signature and expiry verify against the store's secret,
    // typ is "session", and sub is non-empty.
    const QByteArray header = call.request.value("authorization");
    if (header.isEmpty())
        return unauthorized(QStringLiteral("Missing bearer token"));
    if (!header.startsWith("Bearer ") || header.size() == 7)
        return unauthorized(QStringLiteral("The Authorization header must be \"Bearer <token>\""));
    const auto verified = JsonWebToken::verify(header.mid(7), m_store.signingSecret(), nowSec());
    if (verified.problem == JsonWebToken::Problem::Expired)
        return unauthorized(QStringLiteral("Token has expired"));
    if (verified.problem != JsonWebToken::Problem::None)
        return unauthorized(QStringLiteral("Invalid token: %1").arg(verified.detail));
    const QJsonObject &claims = verified.claims;
    const QString sub = claims.value(QStringLiteral("sub")).toString();
    if (claims.value(QStringLiteral("typ")).toString() != QStringLiteral("session") || sub.isEmpty())
        return unauthorized(QStringLiteral("Invalid token: not a session token"));
    // A missing sid claim reads as 0.
    const qint64 sid = claims.value(QStringLiteral("sid")).toInteger();
    // For a known user, a sid at or below revokedThrough counts as expired: with revokedThrough 5,
    // sid 5 is refused and sid 6 accepted. An unknown sub is created from the token's email claim,
    // and 500 follows if that fails.
    if (const auto user = m_store.user(sub)) {
        if (sid <= user->revokedThrough)
            return unauthorized(QStringLiteral("Token has expired"));
    } else if (!m_store.ensureUser(sub, claims.value(QStringLiteral("email")).toString())) {
        return HttpAnswer::error(500, QStringLiteral("storage failed"));
    }
    // Set only once every check has passed.
    call.sub = sub;
    call.sid = sid;
    return std::nullopt;
}

std::optional<HttpAnswer> DevService::readBody(Call &call)
{
    // Needs call.journal to be set, as handleRequest does. The encoding is trimmed and lowercased,
    // so " GZip" counts as gzip.
    const QByteArray raw = call.request.body();
    const QString encoding = QString::fromLatin1(call.request.value("content-encoding")).trimmed().toLower();
    call.journal->contentEncoding = encoding;
    if (encoding.isEmpty() || encoding == QStringLiteral("identity")) {
        call.body = raw;
    } else if (encoding == QStringLiteral("gzip") || encoding == QStringLiteral("x-gzip")) {
        // The raw bytes are journaled before any check, so a refused or corrupt compressed body
        // can still be inspected.
        call.journal->rawBody = raw;
        // This refusal keeps the word gzip, whereas decode errors below have it replaced by
        // "compressed".
        if (m_faults.refuseGzip())
            return HttpAnswer::error(400, QStringLiteral("gzip-encoded request bodies are not accepted; send plain JSON"));
        // Inflation stops at kMaxInflatedBody. An oversized result answers 413, and any other
        // decode error answers 400.
        const GzipStream::Inflated inflated = GzipStream::inflate(raw, kMaxInflatedBody);
        if (!inflated.ok) {
            call.journal->decodeError = inflated.error;
            return HttpAnswer::error(inflated.tooLarge ? 413 : 400,
                                     withoutEncodingName(QStringLiteral("Content-Encoding: %1").arg(inflated.error)));
        }
        call.body = inflated.data;
        call.journal->decodedSize = inflated.data.size();
    } else {
        return HttpAnswer::error(415, QStringLiteral("Content-Encoding \"%1\" is not supported").arg(encoding));
    }
    // Reached only on success. The journal gets the plain body, decompressed if needed.
    call.journal->body = call.body;
    return std::nullopt;
}

HttpAnswer DevService::logSegments(Call &call)
{
    // The Content-Type is trimmed, lowercased and matched as a prefix, so "application/json;
    // charset=utf-8" passes.
    const QByteArray type = call.request.value("content-type").trimmed().toLower();
    if (!type.startsWith("application/json"))
        return HttpAnswer::error(415, QStringLiteral("Content-Type must be application/json"));
    // decodeLogRequest yields either an error message, answered with 400, or the request.
    auto decoded = decodeLogRequest(call.body);
    if (const auto *message = std::get_if<QString>(&decoded))
        return HttpAnswer::error(400, *message);
    const LogRequest &request = std::get<LogRequest>(decoded);
    // An empty outcome means storage failed and nothing was stored, so the answer is 500 and no
    // broadcast follows.
    const auto outcome = m_store.log(call.sub, request, m_faults.rejectIds());
    if (!outcome)
        return HttpAnswer::error(500, QStringLiteral("storage failed; nothing was stored"));
    // Copies the calendar patch key by key into the JSON answer.
    QJsonObject patch;
    for (auto it = outcome->calendarPatch.constBegin(); it != outcome->calendarPatch.constEnd(); ++it)
        patch.insert(it.key(), it.value());
    const QJsonArray dates = QJsonArray::fromStringList(outcome->dates);
    // Broadcasts only when the request asks for it, and only after the store succeeded.
    if (request.emitSocket) {
        m_realtime->broadcast(call.sub, QStringLiteral("logAdded"),
                              QJsonObject{{QStringLiteral("dates"), dates},
                                          {QStringLiteral("updated"), outcome->updated},
                                          {QStringLiteral("totalLoggedSecs"), outcome->totalLoggedSecs}});
    }
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("updated"), outcome->updated},
                                             {QStringLiteral("rejected"), outcome->rejected},
                                             {QStringLiteral("totalLoggedSecs"), outcome->totalLoggedSecs},
                                             {QStringLiteral("dates"), dates},
                                             {QStringLiteral("calendarPatch"), patch}});
}

HttpAnswer DevService::fetchDay(Call &call)
{
    // A missing date gives one 400; a present but malformed one gives another that quotes the
    // value.
    if (!call.query.hasQueryItem(QStringLiteral("date")))
        return HttpAnswer::error(400, QStringLiteral("the query parameter \"date\" (yyyy-MM-dd) is required"));
    const QString date = call.query.queryItemValue(QStringLiteral("date"), QUrl::FullyDecoded);
    if (!isDayText(date))
        return HttpAnswer::error(400, QStringLiteral("\"date\" must be a yyyy-MM-dd day, got \"%1\"").arg(date));
    QJsonArray segments;
    for (const StoredSegment &s : m_store.segmentsOfDay(call.sub, date)) {
        segments.append(QJsonObject{{QStringLiteral("id"), s.id},
                                    {QStringLiteral("appName"), s.appName},
                                    {QStringLiteral("windowTitle"), s.windowTitle},
                                    {QStringLiteral("startTime"), wireTime(s.startMs)},
                                    {QStringLiteral("endTime"), wireTime(s.endMs)},
                                    {QStringLiteral("type"), s.type},
                                    {QStringLiteral("logged"), s.logged}});
    }
    // pendingSec is tracked minus logged: 3600 tracked and 1200 logged give 2400.
    const DayTotals totals = m_store.totals(call.sub, date);
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("date"), date},
                                             {QStringLiteral("trackedSec"), totals.trackedSec},
                                             {QStringLiteral("loggedSec"), totals.loggedSec},
                                             {QStringLiteral("pendingSec"), totals.trackedSec - totals.loggedSec},
                                             {QStringLiteral("segments"), segments}});
}

HttpAnswer DevService::fetchCalendar(Call &call)
{
    QString from;
    QString to;
    // Both bounds are optional and inclusive. A present but malformed value gives 400 naming the
    // key.
    for (const QString &key : {QStringLiteral("startDate"), QStringLiteral("endDate")}) {
        if (!call.query.hasQueryItem(key))
            continue;
        const QString value = call.query.queryItemValue(key, QUrl::FullyDecoded);
        if (!isDayText(value))
            return HttpAnswer::error(400, QStringLiteral("\"%1\" must be a yyyy-MM-dd day").arg(key));
        (key == QStringLiteral("startDate") ? from : to) = value;
    }
    QJsonObject calendar;
    const QMap<QString, qint64> days = m_store.calendar(call.sub);
    for (auto it = days.constBegin(); it != days.constEnd(); ++it) {
        // yyyy-MM-dd text sorts in date order, so string comparison filters by day.
        if ((from.isEmpty() || it.key() >= from) && (to.isEmpty() || it.key() <= to))
            calendar.insert(it.key(), it.value());
    }
    // Today is taken in UTC, not in the machine's time zone.
    const QString today = QDateTime::currentDateTimeUtc().date().toString(QStringLiteral("yyyy-MM-dd"));
    // A missing bound is filled from the filtered days, whose keys QJsonObject keeps sorted. The
    // end never falls before today, so with no bounds and the last stored day in the past, endDate
    // is today.
    if (from.isEmpty())
        from = calendar.isEmpty() ? today : calendar.keys().constFirst();
    if (to.isEmpty())
        to = calendar.isEmpty() ? today : std::max(today, calendar.keys().constLast());
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("calendar"), calendar},
                                             {QStringLiteral("startDate"), from},
                                             {QStringLiteral("endDate"), to}});
}

HttpAnswer DevService::unlog(Call &call, const QString &id)
{
    // Exactly 36 characters are required, so a braced UUID (38) is refused even though QUuid would
    // parse it.
    if (id.size() != 36 || QUuid::fromString(id).isNull())
        return HttpAnswer::error(400, QStringLiteral("the segment id is not a UUID: %1").arg(id));
    QString date;
    // The store reports the segment's day through date, which the total and the broadcast below
    // need.
    switch (m_store.unlog(call.sub, id, &date)) {
    case TimeLogStore::Unlog::UnknownId:
        return HttpAnswer::error(404, QStringLiteral("unknown segment id %1").arg(id));
    case TimeLogStore::Unlog::StorageFailed:
        return HttpAnswer::error(500, QStringLiteral("storage failed; the segment is still logged"));
    case TimeLogStore::Unlog::Done:
        break;
    }
    // The answer carries the day's logged total after the removal, and the broadcast follows only
    // a successful removal.
    const qint64 logged = m_store.totals(call.sub, date).loggedSec;
    m_realtime->broadcast(call.sub, QStringLiteral("logDeleted"),
                          QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("date"), date}});
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                             {QStringLiteral("id"), id},
                                             {QStringLiteral("date"), date},
                                             {QStringLiteral("loggedSec"), logged}});
}

HttpAnswer DevService::profile(Call &call)
{
    const auto user = m_store.user(call.sub);
    // A stored profile is sent as it is. Otherwise a default is built from the email with a
    // 480-minute work day, and an unknown user gets an empty first name.
    if (user && user->profile)
        return HttpAnswer::json(200, *user->profile);
    const QString email = user ? user->email : QString();
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("firstName"), defaultFirstName(email)},
                                             {QStringLiteral("workDayLengthMinutes"), 480}});
}

HttpAnswer DevService::socketToken(Call &call)
{
    // Mode None answers an empty object with 200.
    if (m_faults.socketToken() == SocketTokenMode::None)
        return HttpAnswer::json(200, QJsonObject{});
    const qint64 now = nowSec();
    // typ is "realtime", so authenticate refuses this token as not a session token. It carries the
    // caller's sub and sid, and its expiry is the configured TTL after now, computed through
    // TimeArithmetic::add.
    const QJsonObject claims{{QStringLiteral("sub"), call.sub},
                             {QStringLiteral("role"), QStringLiteral("authenticated")},
                             {QStringLiteral("typ"), QStringLiteral("realtime")},
                             {QStringLiteral("sid"), call.sid},
                             {QStringLiteral("iat"), now},
                             {QStringLiteral("exp"), TimeArithmetic::add(now, m_faults.realtimeTokenTtlSec())}};
    QJsonObject answer{{QStringLiteral("realtimeToken"),
                        QString::fromLatin1(JsonWebToken::sign(claims, m_store.signingSecret()))}};
    // Only Normal mode names the topic, "user:" followed by the sub; other modes send the token
    // alone.
    if (m_faults.socketToken() == SocketTokenMode::Normal)
        answer.insert(QStringLiteral("realtimeTopic"), QStringLiteral("user:") + call.sub);
    return HttpAnswer::json(200, answer);
}

HttpAnswer DevService::version()
{
    // A raw body, when set, is sent verbatim as application/json, without any check that it
    // parses.
    if (!m_rawVersionBody.isEmpty())
        return HttpAnswer{200, "application/json", m_rawVersionBody, {}};
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("latestVersion"), m_latestVersion},
                                             {QStringLiteral("downloadUrl"), m_downloadUrl},
                                             {QStringLiteral("releaseNotes"), m_releaseNotes}});
}

HttpAnswer DevService::signInPage(Call &call)
{
    const QString redirect = call.query.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded);
    const QString nonce = call.query.queryItemValue(QStringLiteral("nonce"), QUrl::FullyDecoded);
    // The redirect is checked before the nonce, so a link with both wrong gets the redirect
    // message.
    if (!SignInRules::isAllowedRedirect(redirect))
        return HttpAnswer::html(400, WebPages::placeholder(QStringLiteral("Sign-in refused"),
                                                           QStringLiteral("Only a kelvora:// redirect is allowed.")));
    if (!SignInRules::isNonce(nonce))
        return HttpAnswer::html(400, WebPages::placeholder(QStringLiteral("Sign-in refused"),
                                                           QStringLiteral("The sign-in link has no valid nonce.")));
    return HttpAnswer::html(200, WebPages::signInForm(nonce, redirect));
}

HttpAnswer DevService::signIn(Call &call)
{
    const QByteArray type = call.request.value("content-type").trimmed().toLower();
    if (!type.startsWith("application/x-www-form-urlencoded"))
        return HttpAnswer::error(415, QStringLiteral("Content-Type must be application/x-www-form-urlencoded"));
    // Form encoding writes spaces as "+"; a literal plus arrives as %2B.
    const QUrlQuery form(QString::fromUtf8(call.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
    // Checks run in order: Content-Type, redirect, nonce, the logout action, an injected sign-in
    // error, then the email.
    const QString email = form.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed();
    const QString nonce = form.queryItemValue(QStringLiteral("nonce"), QUrl::FullyDecoded);
    const QString redirect = form.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded);
    if (!SignInRules::isAllowedRedirect(redirect))
        return HttpAnswer::html(400, WebPages::placeholder(QStringLiteral("Sign-in refused"),
                                                           QStringLiteral("Only a kelvora:// redirect is allowed.")));
    if (!SignInRules::isNonce(nonce))
        return HttpAnswer::html(400, WebPages::placeholder(QStringLiteral("Sign-in refused"),
                                                           QStringLiteral("The sign-in form has no valid nonce.")));
    // Back to the app's link with the answer as its query.
    const auto answer = [&nonce](const QString &link, const QString &name, const QString &value) {
        QUrlQuery query;
        if (!name.isEmpty())
            query.addQueryItem(name, value);
        query.addQueryItem(QStringLiteral("nonce"), nonce);
        QUrl url(link);
        url.setQuery(query);
        return HttpAnswer::redirect(url.toEncoded());
    };
    if (form.queryItemValue(QStringLiteral("action")) == QStringLiteral("logout"))
        return answer(QStringLiteral("kelvora://logout"), {}, {});
    // An injected error goes back to the app as an error parameter before the email is even
    // checked.
    if (!m_faults.signInError().isEmpty())
        return answer(redirect, QStringLiteral("error"), m_faults.signInError());
    // An invalid email redisplays the form with 400 instead of redirecting.
    if (!SignInRules::isEmail(email))
        return HttpAnswer::html(400, WebPages::signInForm(nonce, redirect, QStringLiteral("Enter a valid e-mail address.")));
    QString sub;
    qint64 exp = 0;
    const QByteArray token = issueSessionToken(email, m_options.sessionTtlSec, &sub, &exp);
    if (token.isEmpty())
        return HttpAnswer::html(500, WebPages::placeholder(QStringLiteral("Sign-in failed"),
                                                           QStringLiteral("The stand-in could not store the user.")));
    return answer(redirect, QStringLiteral("token"), QString::fromLatin1(token));
}

QByteArray DevService::issueSessionToken(const QString &email, qint64 ttlSec, QString *sub, qint64 *exp)
{
    // The email is trimmed and lowercased before sub is derived, so padded or differently cased
    // spellings of one address map to the same user.
    const QString normalized = email.trimmed().toLower();
    *sub = SignInRules::userIdForEmail(normalized);
    // The session number is taken before ensureUser. If either step fails, the result is an empty
    // token, which signIn turns into 500; sub is set even then.
    const auto sid = m_store.nextSessionNumber();
    if (!sid || !m_store.ensureUser(*sub, normalized))
        return {};
    // exp comes from TimeArithmetic::add, and the caller receives it through exp.
    const qint64 now = nowSec();
    *exp = TimeArithmetic::add(now, ttlSec);
    const QJsonObject claims{{QStringLiteral("sub"), *sub},       {QStringLiteral("email"), normalized},
                             {QStringLiteral("iat"), now},        {QStringLiteral("exp"), *exp},
                             {QStringLiteral("sid"), *sid},       {QStringLiteral("typ"), QStringLiteral("session")},
                             {QStringLiteral("iss"), QStringLiteral("kelvora-devservice")}};
    return JsonWebToken::sign(claims, m_store.signingSecret());
}
