/*
 * Holds the fault settings that tests change at run time and answers the request handlers'
 * questions about them. apply checks a JSON object of knobs against a copy and commits the copy
 * only when every key passes; one-off requests go out through FaultActions and are never stored.
 * takeFailure and delayFor are asked about each request: fail rules are matched by path pattern
 * and method and counted down, and the delay covers every path or only those matching one pattern.
 * toJson reports the stored knobs, except rule bodies, and reset restores every default.
 */
#include "fault_knobs.h"

#include <QJsonArray>

namespace {

// True only for a JSON number with no fractional part. toInteger gives 0 for a value like 2.5, so
// the comparison fails and 2.5 is rejected, while 3.0 passes.
bool isInteger(const QJsonValue &v)
{
    return v.isDouble() && v.toDouble() == static_cast<double>(v.toInteger());
}

// Turns a mode into the spelling that apply accepts, so toJson output can be sent back unchanged.
// Normal and any value outside the enum both fall through to "normal".
QString socketTokenText(SocketTokenMode mode)
{
    switch (mode) {
    case SocketTokenMode::NoTopic: return QStringLiteral("noTopic");
    case SocketTokenMode::None: return QStringLiteral("none");
    case SocketTokenMode::Normal: break;
    }
    return QStringLiteral("normal");
}

} // namespace

// All or nothing: every key is applied to the copy next, and one-off actions go into nextActions.
// Any bad key returns its message before either is committed, which leaves this object and
// *actions untouched.
std::optional<QString> FaultKnobs::apply(const QJsonObject &request, FaultActions *actions)
{
    FaultKnobs next = *this;
    FaultActions nextActions;
    for (auto it = request.begin(); it != request.end(); ++it) {
        const QString &key = it.key();
        const QJsonValue v = it.value();
        // Each request adds one rule after those already stored, so rules from earlier requests
        // stack up. takeFailure then picks the first rule that matches, in the order the rules
        // were added.
        if (key == QStringLiteral("failNext")) {
            const QJsonObject rule = v.toObject();
            const QJsonValue path = rule.value(QStringLiteral("path"));
            const QJsonValue count = rule.value(QStringLiteral("count"));
            const QJsonValue status = rule.value(QStringLiteral("status"));
            // For a non-object v, toObject gives an empty object, so path is undefined and this
            // check rejects it.
            if (!v.isObject() || !path.isString() || path.toString().isEmpty())
                return QStringLiteral("failNext needs {\"path\", \"status\"[, \"count\", \"method\", \"body\"]}");
            if (!isInteger(status) || status.toInteger() < 200 || status.toInteger() > 999)
                return QStringLiteral("failNext.status must be an integer from 200 to 999");
            // A missing count means one failure; count 0, a negative count or 1.5 is rejected.
            if (!count.isUndefined() && (!isInteger(count) || count.toInteger() < 1))
                return QStringLiteral("failNext.count must be a positive integer");
            // Unknown keys inside the rule are refused, so a misspelt "method" cannot silently
            // widen a rule to every method.
            for (auto r = rule.begin(); r != rule.end(); ++r) {
                static const QStringList known{QStringLiteral("path"), QStringLiteral("count"), QStringLiteral("status"),
                                               QStringLiteral("method"), QStringLiteral("body")};
                if (!known.contains(r.key()))
                    return QStringLiteral("failNext: unexpected key \"%1\"").arg(r.key());
            }
            // The method is stored upper-cased, so "get" and "GET" give the same rule; a missing
            // method becomes an empty string, which matches any method.
            next.m_failRules.append(FailRule{path.toString(),
                                             rule.value(QStringLiteral("method")).toString().toUpper(),
                                             count.isUndefined() ? 1 : static_cast<int>(count.toInteger()),
                                             static_cast<int>(status.toInteger()),
                                             rule.value(QStringLiteral("body")).toString().toUtf8()});
        } else if (key == QStringLiteral("delayMs")) {
            // The limit of 600000 ms is ten minutes.
            if (!isInteger(v) || v.toInteger() < 0 || v.toInteger() > 600000)
                return QStringLiteral("delayMs must be an integer from 0 to 600000");
            next.m_delayMs = static_cast<int>(v.toInteger());
        } else if (key == QStringLiteral("realtimeJoinRefusalDelayMs") ||
                   key == QStringLiteral("realtimeUpgradeRefusalDelayMs")) {
            // Both refusal delays share one check, and the ternary picks which member receives the
            // value.
            if (!isInteger(v) || v.toInteger() < 0 || v.toInteger() > 600000)
                return QStringLiteral("%1 must be an integer from 0 to 600000").arg(key);
            (key == QStringLiteral("realtimeJoinRefusalDelayMs") ? next.m_realtimeJoinRefusalDelayMs
                                                                  : next.m_realtimeUpgradeRefusalDelayMs) =
                static_cast<int>(v.toInteger());
        } else if (key == QStringLiteral("delayPath")) {
            // An empty string is accepted and makes delayFor apply the delay to every path.
            if (!v.isString())
                return QStringLiteral("delayPath must be a string");
            next.m_delayPath = v.toString();
        } else if (key == QStringLiteral("refuseGzip") || key == QStringLiteral("gzipAnswers") ||
                   key == QStringLiteral("realtimeBinary") || key == QStringLiteral("dropRealtime") ||
                   key == QStringLiteral("realtimeHeartbeatSilent") || key == QStringLiteral("realtimePhxError") ||
                   key == QStringLiteral("realtimeDrain") || key == QStringLiteral("realtimePresence")) {
            if (!v.isBool())
                return QStringLiteral("%1 must be a boolean").arg(key);
            // Four flags persist in the knobs; realtimePhxError, realtimeDrain, realtimePresence
            // and the final else (dropRealtime) only go to the one-off actions.
            if (key == QStringLiteral("refuseGzip"))
                next.m_refuseGzip = v.toBool();
            else if (key == QStringLiteral("gzipAnswers"))
                next.m_gzipAnswers = v.toBool();
            else if (key == QStringLiteral("realtimeBinary"))
                next.m_realtimeBinary = v.toBool();
            else if (key == QStringLiteral("realtimeHeartbeatSilent"))
                next.m_realtimeHeartbeatSilent = v.toBool();
            else if (key == QStringLiteral("realtimePhxError"))
                nextActions.realtimePhxError = v.toBool();
            else if (key == QStringLiteral("realtimeDrain"))
                nextActions.realtimeDrain = v.toBool();
            else if (key == QStringLiteral("realtimePresence"))
                nextActions.realtimePresence = v.toBool();
            else
                nextActions.dropRealtime = v.toBool();
        } else if (key == QStringLiteral("rejectIds")) {
            // The list replaces the whole set rather than adding to it, so [] clears it. Ids are
            // stored lower-cased.
            if (!v.isArray())
                return QStringLiteral("rejectIds must be a list of ids");
            next.m_rejectIds.clear();
            for (const QJsonValue &id : v.toArray()) {
                if (!id.isString())
                    return QStringLiteral("rejectIds must be a list of ids");
                next.m_rejectIds.insert(id.toString().toLower());
            }
        } else if (key == QStringLiteral("expireTokensOf")) {
            if (!v.isString() || v.toString().isEmpty())
                return QStringLiteral("expireTokensOf must be an e-mail address or sub");
            nextActions.expireTokensOf = v.toString();
        } else if (key == QStringLiteral("socketToken")) {
            // toString gives an empty string for a non-string value, which falls through to the
            // error.
            const QString mode = v.toString();
            if (mode == QStringLiteral("normal"))
                next.m_socketToken = SocketTokenMode::Normal;
            else if (mode == QStringLiteral("noTopic"))
                next.m_socketToken = SocketTokenMode::NoTopic;
            else if (mode == QStringLiteral("none"))
                next.m_socketToken = SocketTokenMode::None;
            else
                return QStringLiteral("socketToken must be \"normal\", \"noTopic\" or \"none\"");
        } else if (key == QStringLiteral("realtimeTokenTtlSec")) {
            // Any whole number is accepted; a negative TTL stands for a token that has already
            // expired.
            if (!isInteger(v))
                return QStringLiteral("realtimeTokenTtlSec must be an integer (negative: already expired)");
            next.m_realtimeTokenTtlSec = v.toInteger();
        } else if (key == QStringLiteral("signInError") || key == QStringLiteral("realtimeJoinError")) {
            // An empty string switches the error off, since consumers treat an empty value as no
            // error.
            if (!v.isString())
                return QStringLiteral("%1 must be a string (empty: off)").arg(key);
            (key == QStringLiteral("signInError") ? next.m_signInError : next.m_realtimeJoinError) = v.toString();
        } else {
            // An unknown key rejects the whole request, including keys already checked.
            return QStringLiteral("unknown fault knob \"%1\"").arg(key);
        }
    }
    *this = next;
    *actions = nextActions;
    // On success *actions is overwritten completely, so actions not named in this request come
    // back false or empty.
    return std::nullopt;
}

// Each rule reports its count left as "remaining"; its body and any pending one-off actions are
// not included.
QJsonObject FaultKnobs::toJson() const
{
    QJsonArray rules;
    for (const FailRule &r : m_failRules) {
        rules.append(QJsonObject{{QStringLiteral("path"), r.path},
                                 {QStringLiteral("method"), r.method},
                                 {QStringLiteral("remaining"), r.remaining},
                                 {QStringLiteral("status"), r.status}});
    }
    QJsonArray reject;
    for (const QString &id : m_rejectIds)
        reject.append(id);
    return QJsonObject{{QStringLiteral("failNext"), rules},
                       {QStringLiteral("delayMs"), m_delayMs},
                       {QStringLiteral("delayPath"), m_delayPath},
                       {QStringLiteral("refuseGzip"), m_refuseGzip},
                       {QStringLiteral("gzipAnswers"), m_gzipAnswers},
                       {QStringLiteral("rejectIds"), reject},
                       {QStringLiteral("socketToken"), socketTokenText(m_socketToken)},
                       {QStringLiteral("realtimeTokenTtlSec"), m_realtimeTokenTtlSec},
                       {QStringLiteral("signInError"), m_signInError},
                       {QStringLiteral("realtimeJoinError"), m_realtimeJoinError},
                       {QStringLiteral("realtimeBinary"), m_realtimeBinary},
                       {QStringLiteral("realtimeJoinRefusalDelayMs"), m_realtimeJoinRefusalDelayMs},
                       {QStringLiteral("realtimeUpgradeRefusalDelayMs"), m_realtimeUpgradeRefusalDelayMs},
                       {QStringLiteral("realtimeHeartbeatSilent"), m_realtimeHeartbeatSilent}};
}

bool FaultKnobs::pathMatches(const QString &pattern, const QString &path)
{
    if (pattern == QStringLiteral("*"))
        return true;
    if (pattern.endsWith(QLatin1Char('*')))
        return path.startsWith(QStringView(pattern).chopped(1));
    return pattern == path;
}

// Returns the first rule that matches, copied before the count-down, so the caller sees remaining
// as it was before this call. With count 2, the first call returns remaining 2 and leaves 1; the
// second call returns 1 and removes the rule.
std::optional<FailRule> FaultKnobs::takeFailure(const QString &method, const QString &path)
{
    for (qsizetype i = 0; i < m_failRules.size(); ++i) {
        FailRule &rule = m_failRules[i];
        if (!pathMatches(rule.path, path) || (!rule.method.isEmpty() && rule.method != method))
            continue;
        FailRule taken = rule;
        if (--rule.remaining <= 0)
            m_failRules.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

int FaultKnobs::delayFor(const QString &path) const
{
    // No delay is set, or a pattern is set and this path does not match it.
    if (m_delayMs <= 0 || (!m_delayPath.isEmpty() && !pathMatches(m_delayPath, path)))
        return 0;
    return m_delayMs;
}
