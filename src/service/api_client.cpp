/*
 * Sends the client's requests to the configured web API and turns the answers into bodies or typed
 * errors. makeRequest checks the address and sets the token and headers. perform or postRaw then
 * calls transmit, which sends with idle and total timers and inflates gzip. validateResponse maps
 * the status to an error and schedules a sign-out on 401. postRaw gzips large bodies until the
 * server once rejects gzip with a 400; after that the refusal is kept for the whole process under
 * a mutex, and every later post sends plain JSON.
 */
#include "api_client.h"

#include "config.h"
#include "gzip.h"
#include "log.h"
#include "token_provider.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimeZone>
#include <QTimer>
#include <mutex>

#include <qcoro/qcoronetworkreply.h>


TokenProvider::~TokenProvider() = default;

namespace {

// Shared by every APIClient instance, so a single refusal switches all clients to plain JSON.
std::mutex gzipLock;
bool gzipRefused = false;   // guarded by gzipLock

// A token is attached only when it cannot break the header it travels in.
bool isHeaderSafe(const QString &token)
{
    // Only visible ASCII from 0x21 to 0x7E passes, so a space, a control character or a non-Latin
    // letter rejects the token; an empty token fails too.
    for (const QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return !token.isEmpty();
}

QString verbName(const QByteArray &verb) { return verb.isEmpty() ? QStringLiteral("?") : QString::fromLatin1(verb); }
QString urlText(const QUrl &url) { return url.isEmpty() ? QStringLiteral("?") : url.toString(); }

// Deletes the reply once the coroutine is done with it, whichever way it leaves.
struct ReplyGuard
{
    QPointer<QNetworkReply> reply;
    ~ReplyGuard()
    {
        if (reply)
            reply->deleteLater();
    }
};

} // namespace

APIClient::APIClient(TokenProvider *tokens, QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_tokens(tokens)
{
}

APIClient::~APIClient() = default;

bool APIClient::isGzipRefused()
{
    std::lock_guard lock(gzipLock);
    return gzipRefused;
}

void APIClient::markGzipRefused()
{
    std::lock_guard lock(gzipLock);
    gzipRefused = true;
}

// For example, a 400 whose body reads "unsupported gzip encoding" returns true. A 400 with other
// text returns false, as does any other status or a body that fails UTF-8 decoding.
bool APIClient::serverRefusedGzip(int status, QByteArrayView body)
{
    if (status != 400)
        return false;
    // Text that is not valid UTF-8 counts as empty.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return false;
    return text.contains(QLatin1String("gzip"), Qt::CaseInsensitive);
}

// Any 2xx counts as success. 401, 403 and 404 map to their own kinds without a status; any other
// 5xx maps to serverError, and everything else, including 1xx and 3xx, maps to httpError with the
// status kept.
std::optional<APIError> APIClient::errorForStatus(int status)
{
    using K = APIError::Kind;
    if (status >= 200 && status <= 299)
        return std::nullopt;
    switch (status) {
    case 401:
        return APIError::of(K::unauthorized);
    case 403:
        return APIError::of(K::forbidden);
    case 404:
        return APIError::of(K::notFound);
    default:
        break;
    }
    if (status >= 500 && status <= 599)
        return APIError::of(K::serverError, status);
    return APIError::of(K::httpError, status);
}

Result<QUrl, APIError> APIClient::buildURL(const QString &base, const QString &path, const std::optional<Query> &query)
{
    // A missing query is built as an empty one, and a failure from WebAddress::build becomes
    // invalidURL.
    std::optional<QUrl> url = WebAddress::build(base, path, query.value_or(Query()));
    if (!url)
        return APIError::of(APIError::Kind::invalidURL);
    return *std::move(url);
}

bool APIClient::isSecureForSession(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

Result<QNetworkRequest, APIError> APIClient::makeRequest(const QString &path, const std::optional<Query> &query)
{
    // Read on every request, so a changed configuration applies without rebuilding the client.
    const QString base = Config::apiBaseURL();
    if (base.isEmpty())
        return APIError::of(APIError::Kind::notConfigured, 0, Config::notConfiguredMessage(QStringLiteral("web API address")));
    auto url = buildURL(base, path, query);
    if (!url)
        return url.error();
    if (!isSecureForSession(url.value())) {
        return APIError::of(APIError::Kind::insecureURL, 0,
                            QStringLiteral("Refusing to contact %1 without encryption: the API address must use "
                                           "https (plain http only to this computer)")
                                .arg(url->host()));
    }

    QNetworkRequest request(url.value());
    // A redirect would carry the session token to wherever it points; a 3xx is reported instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Zero turns off Qt's own transfer timeout, leaving only the idle and total timers in transmit
    // to abort the request.
    request.setTransferTimeout(0);   // ours, see transmit()

    if (m_tokens) {
        // A missing or empty token sends the request without authentication and without a warning;
        // only a token with unsafe characters is logged.
        if (const auto token = m_tokens->getToken(); token && !token->isEmpty()) {
            if (isHeaderSafe(*token))
                request.setRawHeader("Authorization", "Bearer " + token->toLatin1());
            else
                qCWarning(lcApi, "[APIClient] The stored session token holds characters a header cannot carry; sending without it");
        }
    }
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    request.setRawHeader("X-Kelvora-Client", "desktop");
    // Asked for every request, so a zone change while the program runs is picked up.
    QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zone.isEmpty())
        zone = "UTC";
    request.setRawHeader("X-Kelvora-Time-Zone", zone);
    return request;
}

QCoro::Task<Result<APIClient::Answer, TransportError>> APIClient::transmit(QNetworkRequest request, QByteArray verb,
                                                                         QByteArray body)
{
    ++m_stats.requests;
    m_stats.bodyBytesSent += body.size();

    QNetworkReply *raw = nullptr;
    // Any verb other than these three goes through sendCustomRequest with the body attached;
    // DELETE here sends no body.
    if (verb == "GET")
        raw = m_network->get(request);
    else if (verb == "POST")
        raw = m_network->post(request, body);
    else if (verb == "DELETE")
        raw = m_network->deleteResource(request);
    else
        raw = m_network->sendCustomRequest(request, verb, body);
    ReplyGuard guard{raw};

    // The timers belong to the reply, so they outlive this frame for as long as a signal of theirs may be running.
    bool timedOut = false;
    auto *idle = new QTimer(raw);
    auto *total = new QTimer(raw);
    // When either timer fires it sets the flag and aborts the reply, which finishes the reply and
    // resumes the await below. timedOut lives in the coroutine frame, which persists while the
    // coroutine is suspended.
    for (QTimer *timer : {idle, total}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, raw, [raw, &timedOut] {
            timedOut = true;
            raw->abort();
        });
    }
    // Each upload or download progress restarts the idle timer with its last interval, so only a
    // stalled transfer trips it, while total caps the whole exchange.
    const auto moved = [idle] { idle->start(); };
    connect(raw, &QNetworkReply::uploadProgress, idle, moved);
    connect(raw, &QNetworkReply::downloadProgress, idle, moved);
    idle->start(m_timeouts.idle);
    total->start(m_timeouts.total);

    co_await raw;

    // The guard's QPointer is null when the reply was destroyed during the wait, and that case is
    // reported as a cancellation.
    if (!guard.reply)
        co_return TransportError{QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled")};
    QNetworkReply *reply = guard.reply.data();
    idle->stop();
    total->stop();

    Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An abort raised by our timers shows up as OperationCanceledError; the flag tells it apart,
    // and it is reported as a timeout instead.
    if (timedOut && reply->error() == QNetworkReply::OperationCanceledError)
        co_return TransportError{QNetworkReply::TimeoutError, QStringLiteral("The request timed out")};
    // Without an HTTP status no HTTP answer arrived. A network error passes through as it is;
    // otherwise the empty answer with isHttp false goes back, and validateResponse turns it into
    // invalidResponse.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            co_return TransportError{reply->error(), reply->errorString()};
        co_return answer;   // not an HTTP answer
    }
    answer.isHttp = true;
    answer.status = status.toInt();
    answer.body = reply->readAll();
    // When we ask for gzip ourselves the network stack hands the answer over as it came; otherwise it has
    // already inflated it (and leaves the header in place).
    const bool ourEncoding = request.hasRawHeader("Accept-Encoding");
    // getRaw and postRaw both set Accept-Encoding, so a reply with Content-Encoding "gzip" is
    // inflated here. A body that fails to inflate is dropped and flagged, and validateResponse
    // reports it after any status error.
    if (ourEncoding && reply->rawHeader("Content-Encoding").trimmed().compare("gzip", Qt::CaseInsensitive) == 0) {
        if (auto inflated = Gzip::decompress(answer.body)) {
            answer.body = std::move(*inflated);
        } else {
            answer.body.clear();
            answer.bodyUndecodable = true;
        }
    }
    co_return answer;
}

// Does nothing without a token provider. The QPointer check drops the sign-out if this client was
// destroyed before the queued call ran.
void APIClient::scheduleSessionInvalidated()
{
    TokenProvider *tokens = m_tokens;
    if (!tokens)
        return;
    // Queued on the application object, so the sign-out runs on the main thread once this request has returned.
    QObject *mainThread = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        mainThread ? mainThread : this,
        [self = QPointer<APIClient>(this), tokens] {
            if (!self.isNull())
                tokens->logoutSessionInvalidated();
        },
        Qt::QueuedConnection);
}

Result<QByteArray, RequestError> APIClient::validateResponse(const Answer &answer)
{
    if (!answer.isHttp)
        return RequestError{APIError::of(APIError::Kind::invalidResponse)};
    qCDebug(lcApi).noquote() << QStringLiteral("Response: %1").arg(answer.status);
    // A 401 schedules the sign-out and still returns unauthorized to the caller.
    if (answer.status == 401)
        scheduleSessionInvalidated();
    if (auto error = errorForStatus(answer.status))
        return RequestError{*error};
    if (answer.bodyUndecodable)
        return RequestError{decodingError(QStringLiteral("the gzip-encoded answer does not inflate"))};
    return answer.body;
}

QCoro::Task<Result<QByteArray, RequestError>> APIClient::perform(QNetworkRequest request, QByteArray verb,
                                                               QByteArray body)
{
    qCDebug(lcApi).noquote() << QStringLiteral("Request: %1 %2").arg(verbName(verb), urlText(request.url()));
    // Counts the body as uncompressed input; the gzip path in postRaw calls transmit directly and
    // counts its own body.
    m_stats.bodyBytesUncompressed += body.size();
    auto answer = co_await transmit(std::move(request), std::move(verb), std::move(body));
    if (!answer)
        co_return RequestError{std::move(answer).error()};
    co_return validateResponse(answer.value());
}

QCoro::Task<Result<QByteArray, RequestError>> APIClient::getRaw(QString path, std::optional<Query> query)
{
    auto request = makeRequest(path, query);
    if (!request)
        co_return RequestError{request.error()};
    // Asking for gzip explicitly makes transmit inflate the answer itself.
    request->setRawHeader("Accept-Encoding", "gzip");
    co_return co_await perform(std::move(request).value(), QByteArrayLiteral("GET"), {});
}

QCoro::Task<Result<Done, RequestError>> APIClient::deleteResource(QString path)
{
    auto request = makeRequest(path, std::nullopt);
    if (!request)
        co_return RequestError{request.error()};
    auto answer = co_await perform(std::move(request).value(), QByteArrayLiteral("DELETE"), {});
    if (!answer)
        co_return std::move(answer).error();
    co_return Done{};
}

QCoro::Task<Result<QByteArray, RequestError>> APIClient::postRaw(QString path, QByteArray json)
{
    auto built = makeRequest(path, std::nullopt);
    if (!built)
        co_return RequestError{built.error()};
    QNetworkRequest request = std::move(built).value();
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept-Encoding", "gzip");

    // A body is compressed only when it has at least kCompressionThreshold bytes and no refusal
    // has been recorded; a failed compression falls through to the plain send at the end.
    if (json.size() >= kCompressionThreshold && !isGzipRefused()) {
        if (auto compressed = Gzip::compress(json)) {
            qCDebug(lcApi).noquote() << QStringLiteral("Compressed %1 bytes → %2 bytes (%3%)")
                                            .arg(json.size())
                                            .arg(compressed->size())
                                            .arg(compressed->size() * 100 / json.size());
            // The gzipped copy leaves request untouched, so the plain retry after a refusal goes
            // out without Content-Encoding.
            QNetworkRequest gzipped = request;
            gzipped.setRawHeader("Content-Encoding", "gzip");
            qCDebug(lcApi).noquote() << QStringLiteral("Request: POST %1 (gzip)").arg(urlText(request.url()));
            m_stats.bodyBytesUncompressed += json.size();
            ++m_stats.compressedBodies;
            auto answer = co_await transmit(std::move(gzipped), QByteArrayLiteral("POST"), std::move(*compressed));
            if (!answer)
                co_return RequestError{std::move(answer).error()};
            const int status = answer->isHttp ? answer->status : 0;
            // A 400 that mentions gzip counts as a refusal of the encoding: the refusal is
            // recorded, and the same post is sent once more as plain JSON through perform.
            if (serverRefusedGzip(status, answer->body)) {
                markGzipRefused();
                qCInfo(lcApi, "[APIClient] The API refused a gzipped body (400) - sending plain JSON from now on");
                co_return co_await perform(std::move(request), QByteArrayLiteral("POST"), std::move(json));
            }
            co_return validateResponse(answer.value());
        }
    }
    co_return co_await perform(std::move(request), QByteArrayLiteral("POST"), std::move(json));
}

Result<QJsonValue, RequestError> APIClient::parseJson(const QByteArray &body)
{
    // A document that parses but has neither an object nor an array at the top is reported as
    // empty.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return RequestError{decodingError(error.errorString())};
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return RequestError{decodingError(QStringLiteral("the answer is empty"))};
}

APIError APIClient::decodingError(const QString &detail)
{
    qCDebug(lcApi).noquote() << QStringLiteral("Decode error: %1").arg(detail);
    return APIError::of(APIError::Kind::decodingError, 0, detail);
}
