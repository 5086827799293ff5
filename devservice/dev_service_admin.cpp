// The admin endpoint of DevService: fault knobs, the request journal and shortcuts for tests.
#include "dev_service.h"

#include "realtime_hub.h"
#include "sign_in_rules.h"
#include "time_log_store.h"

#include <QHttpServerRequest>
#include <QJsonDocument>

namespace {

QJsonObject parseObject(const QByteArray &body, QString *error)
{
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        *error = QStringLiteral("the body must be a JSON object");
    return doc.object();
}

} // namespace

// Admission needs all three checks at once. With m_port 8080, a Host of "LOCALHOST:8080" is
// lowercased and passes. A Host with no port, such as "localhost", is refused with 403, and so is
// any request that carries an Origin header, whatever its value.
HttpAnswer DevService::routeAdmin(Call &call)
{
    // The admin endpoint changes and reveals everything: loopback callers only, addressed by a loopback
    // name (no DNS rebinding), and never from a web page (browsers send Origin on cross-site requests).
    const QByteArray host = call.request.value("host").toLower();
    const QByteArray port = QByteArray::number(m_port);
    const bool loopbackHost = host == "127.0.0.1:" + port || host == "localhost:" + port || host == "[::1]:" + port;
    if (!call.request.remoteAddress().isLoopback() || !loopbackHost || !call.request.value("origin").isEmpty())
        return HttpAnswer::error(403, QStringLiteral("the admin endpoint is for local tests only"));

    const QString &p = call.path;
    const bool get = call.method == QStringLiteral("GET");
    const bool post = call.method == QStringLiteral("POST");
    // The GET routes are matched before the method check, so the POST-only list below never needs
    // to include them. A POST to one of these paths reaches the final 404 instead.
    if (p == QStringLiteral("/__admin/requests") && get) {
        // A missing or non-numeric "since" becomes 0 through toLongLong. The "path" filter is
        // fully decoded, so "%2F" arrives as "/".
        const qint64 since = call.query.queryItemValue(QStringLiteral("since")).toLongLong();
        return HttpAnswer::json(200, m_journal.toJson(since, call.query.queryItemValue(QStringLiteral("path"),
                                                                                        QUrl::FullyDecoded)));
    }
    if (p == QStringLiteral("/__admin/faults") && get)
        return HttpAnswer::json(200, m_faults.toJson());
    if (p == QStringLiteral("/__admin/realtime") && get)
        return HttpAnswer::json(200, m_realtime->state());
    // Any method other than POST gets here, HEAD and PUT included, and GET on a path that was not
    // matched above.
    if (!post) {
        // A POST-only call asked for with another method is 405, like the API; a path that is no call is 404.
        static const QStringList postOnly{QStringLiteral("/__admin/faults"),    QStringLiteral("/__admin/reset"),
                                          QStringLiteral("/__admin/token"),     QStringLiteral("/__admin/profile"),
                                          QStringLiteral("/__admin/version"),   QStringLiteral("/__admin/broadcast")};
        if (!postOnly.contains(p))
            return HttpAnswer::error(404, QStringLiteral("no such admin call: %1 %2").arg(call.method, p));
        HttpAnswer answer = HttpAnswer::error(405, QStringLiteral("method not allowed; use POST"));
        // The Allow header lists GET as well only for faults, because faults is the one path that
        // also has a GET route above.
        answer.headers.append({QByteArray("Allow"), QByteArray(p == QStringLiteral("/__admin/faults") ? "GET, POST"
                                                                                                       : "POST")});
        return answer;
    }

    QString error;
    // The body is parsed before dispatch, so even reset, which ignores its body, answers 400 to a
    // malformed one. An empty body is accepted as an empty object.
    const QJsonObject body = parseObject(call.request.body(), &error);
    if (!error.isEmpty())
        return HttpAnswer::error(400, error);
    if (p == QStringLiteral("/__admin/faults"))
        return adminFaults(body);
    if (p == QStringLiteral("/__admin/reset"))
        return adminReset();
    if (p == QStringLiteral("/__admin/token"))
        return adminToken(body);
    if (p == QStringLiteral("/__admin/profile"))
        return adminProfile(body);
    if (p == QStringLiteral("/__admin/version"))
        return adminVersion(body);
    if (p == QStringLiteral("/__admin/broadcast"))
        return adminBroadcast(body);
    return HttpAnswer::error(404, QStringLiteral("no such admin call: POST %1").arg(p));
}

HttpAnswer DevService::adminFaults(const QJsonObject &body)
{
    FaultActions actions;
    // apply reports a problem through the optional it returns, and the handler answers 400 when
    // one is set. When it is not set, the returned actions are carried out in a fixed order: token
    // expiry first, then the realtime drop, crash, presence and drain.
    if (const auto problem = m_faults.apply(body, &actions))
        return HttpAnswer::error(400, *problem);
    // This lookup runs after apply, so a 404 for an unknown user still leaves the knobs that apply
    // set in place.
    if (!actions.expireTokensOf.isEmpty()) {
        const auto user = m_store.findUser(actions.expireTokensOf);
        if (!user || !m_store.revokeSessions(user->sub))
            return HttpAnswer::error(404, QStringLiteral("no user %1").arg(actions.expireTokensOf));
    }
    if (actions.dropRealtime)
        m_realtime->dropAll();
    if (actions.realtimePhxError)
        m_realtime->crashChannels();
    if (actions.realtimePresence)
        m_realtime->sendPresence();
    if (actions.realtimeDrain)
        m_realtime->drain();
    // The answer is the fault state after the change, the same JSON that GET /__admin/faults
    // returns.
    return HttpAnswer::json(200, m_faults.toJson());
}

HttpAnswer DevService::adminReset()
{
    // The in-memory state is restored first and the store is wiped last. If the wipe fails and the
    // handler answers 500, the faults, journal and version fields have already been reset.
    m_faults.reset();
    m_journal.clear();
    m_latestVersion = m_options.latestVersion;
    m_releaseNotes = QStringLiteral("Development stand-in: no real release.");
    // The download URL is rebuilt from baseUrl(), so after a reset it points at this service's own
    // /download path.
    m_downloadUrl = baseUrl() + QStringLiteral("/download");
    m_rawVersionBody.clear();
    m_realtime->dropAll();
    if (!m_store.wipe())
        return HttpAnswer::error(500, QStringLiteral("storage failed while wiping"));
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("success"), true}});
}

HttpAnswer DevService::adminToken(const QJsonObject &body)
{
    const QString email = body.value(QStringLiteral("email")).toString().trimmed();
    const QJsonValue ttl = body.value(QStringLiteral("ttlSec"));
    if (!SignInRules::isEmail(email))
        return HttpAnswer::error(400, QStringLiteral("\"email\" must be an e-mail address"));
    // An absent ttlSec falls back to m_options.sessionTtlSec. A present value must be a JSON
    // number, and a string such as "60" is rejected.
    if (!ttl.isUndefined() && !ttl.isDouble())
        return HttpAnswer::error(400, QStringLiteral("\"ttlSec\" must be a number of seconds (negative: expired)"));
    QString sub;
    qint64 exp = 0;
    // The token, sub and exp all come from issueSessionToken. An empty token is the only failure
    // signal, and it is answered with 500.
    const QByteArray token =
        issueSessionToken(email, ttl.isUndefined() ? m_options.sessionTtlSec : ttl.toInteger(), &sub, &exp);
    if (token.isEmpty())
        return HttpAnswer::error(500, QStringLiteral("storage failed"));
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("token"), QString::fromLatin1(token)},
                                             {QStringLiteral("sub"), sub},
                                             {QStringLiteral("email"), email.toLower()},
                                             {QStringLiteral("exp"), exp}});
}

HttpAnswer DevService::adminProfile(const QJsonObject &body)
{
    const auto user = m_store.findUser(body.value(QStringLiteral("user")).toString());
    // The user is checked before the profile, so an unknown user with a bad profile gets 404, not
    // 400.
    if (!user)
        return HttpAnswer::error(404, QStringLiteral("\"user\" must name a signed-in user by e-mail or sub"));
    if (!body.value(QStringLiteral("profile")).isObject())
        return HttpAnswer::error(400, QStringLiteral("\"profile\" must be the JSON object to answer with"));
    // The profile object is passed to setProfile as a whole, keyed by the user's sub rather than
    // by the name that was looked up.
    if (!m_store.setProfile(user->sub, body.value(QStringLiteral("profile")).toObject()))
        return HttpAnswer::error(500, QStringLiteral("storage failed"));
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("success"), true}});
}

HttpAnswer DevService::adminVersion(const QJsonObject &body)
{
    static const QStringList keys{QStringLiteral("latestVersion"), QStringLiteral("downloadUrl"),
                                  QStringLiteral("releaseNotes"), QStringLiteral("rawBody")};
    // Every key and value is validated in a first pass before anything is assigned. A body such as
    // {"latestVersion":"2.0","extra":"x"} is rejected with 400 and leaves every version field
    // unchanged.
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!keys.contains(it.key()))
            return HttpAnswer::error(400, QStringLiteral("unexpected key \"%1\"").arg(it.key()));
        if (!it.value().isString())
            return HttpAnswer::error(400, QStringLiteral("\"%1\" must be a string").arg(it.key()));
    }
    // Every key that reaches this loop is one of the four allowed keys, so the final else can only
    // be rawBody.
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString value = it.value().toString();
        if (it.key() == QStringLiteral("latestVersion"))
            m_latestVersion = value;
        else if (it.key() == QStringLiteral("downloadUrl"))
            m_downloadUrl = value;
        else if (it.key() == QStringLiteral("releaseNotes"))
            m_releaseNotes = value;
        else
            m_rawVersionBody = value.toUtf8();
    }
    // The answer is what the version endpoint now returns. An empty body changes nothing and just
    // echoes the current version.
    return version();
}

HttpAnswer DevService::adminBroadcast(const QJsonObject &body)
{
    const auto user = m_store.findUser(body.value(QStringLiteral("user")).toString());
    const QString event = body.value(QStringLiteral("event")).toString();
    const QJsonValue raw = body.value(QStringLiteral("raw"));
    // Floods and oversized messages for tests, within bounds that keep the stand-in itself responsive.
    const int count = body.value(QStringLiteral("count")).toInt(1);
    const qint64 padBytes = body.value(QStringLiteral("padBytes")).toInteger(0);
    if (!user)
        return HttpAnswer::error(404, QStringLiteral("\"user\" must name a known user by e-mail or sub"));
    // When "raw" is a string it wins, and "event" and "payload" are ignored for every send.
    if (event.isEmpty() && !raw.isString())
        return HttpAnswer::error(400, QStringLiteral("\"event\" or \"raw\" is required"));
    if (count < 1 || count > 100000)
        return HttpAnswer::error(400, QStringLiteral("\"count\" must be from 1 to 100000"));
    // The upper bound is 64 MiB, so the largest pad is 67108864 'x' characters added under the
    // "pad" key.
    if (padBytes < 0 || padBytes > 64 * 1024 * 1024)
        return HttpAnswer::error(400, QStringLiteral("\"padBytes\" must be from 0 to 67108864"));
    // A missing or non-object "payload" becomes an empty object, which is then sent as it is or
    // carries only the pad.
    QJsonObject payload = body.value(QStringLiteral("payload")).toObject();
    if (padBytes > 0)
        payload.insert(QStringLiteral("pad"), QString(padBytes, QLatin1Char('x')));
    // Each iteration overwrites delivered, so with count 3 the answer reports only the third
    // send's result and not a total.
    int delivered = 0;
    for (int i = 0; i < count; ++i)
        delivered = raw.isString() ? m_realtime->sendRaw(user->sub, raw.toString())
                                   : m_realtime->broadcast(user->sub, event, payload);
    return HttpAnswer::json(200, QJsonObject{{QStringLiteral("delivered"), delivered}});
}
