/*
 * Reads and writes the control channel's JSON lines. envelope is shared by both parsers and
 * rejects text that is not a JSON object or whose "v" differs from kVersion. parseRequest and
 * parseServerLine then check their own fields. requestLine, answerLine and progressLine build
 * objects and pass them through line.
 */
#include "control/control_protocol.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {
const QString kV = QStringLiteral("v");

std::variant<QJsonObject, QString> envelope(QByteArrayView line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("malformed request: %1").arg(error.errorString());
    if (!doc.isObject())
        return QStringLiteral("malformed request: not a JSON object");
    const QJsonObject o = doc.object();
    // toInt(-1) makes a missing or non-numeric "v" fail too; for example, "v":"1" given as a
    // string reads as -1.
    if (o.value(kV).toInt(-1) != ControlProtocol::kVersion)
        return QStringLiteral("unsupported protocol version (this Kelvora speaks %1)").arg(ControlProtocol::kVersion);
    return o;
}

// Compact output has no line breaks, and newlines inside strings are escaped, so the trailing '\n'
// is the only one and can mark the end of the message.
QByteArray line(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'; }
} // namespace

std::variant<ControlRequest, QString> ControlProtocol::parseRequest(QByteArrayView text)
{
    auto parsed = envelope(text);
    if (auto *error = std::get_if<QString>(&parsed))
        return *error;
    const QJsonObject &o = std::get<QJsonObject>(parsed);
    const QJsonValue request = o.value(QStringLiteral("request"));
    if (!request.isString() || request.toString().isEmpty())
        return QStringLiteral("malformed request: \"request\" must be a non-empty string");
    const QJsonValue args = o.value(QStringLiteral("args"));
    // An absent "args" is allowed and becomes an empty object below; null or an array is refused.
    if (!args.isUndefined() && !args.isObject())
        return QStringLiteral("malformed request: \"args\" must be an object");
    return ControlRequest{request.toString(), args.toObject()};
}

QByteArray ControlProtocol::requestLine(const QString &request, const QJsonObject &args)
{
    QJsonObject o{{kV, kVersion}, {QStringLiteral("request"), request}};
    // Empty args are left out, which matches parseRequest's empty default.
    if (!args.isEmpty())
        o.insert(QStringLiteral("args"), args);
    return line(o);
}

QByteArray ControlProtocol::answerLine(const ControlAnswer &answer)
{
    QJsonObject o{{kV, kVersion}, {QStringLiteral("ok"), answer.ok}};
    if (answer.ok)
        o.insert(QStringLiteral("result"), answer.result);
    else
        o.insert(QStringLiteral("error"), answer.error);
    return line(o);
}

QByteArray ControlProtocol::progressLine(const QString &text)
{
    return line(QJsonObject{{kV, kVersion}, {QStringLiteral("progress"), text}});
}

std::variant<ControlProtocol::ServerLine, QString> ControlProtocol::parseServerLine(QByteArrayView text)
{
    auto parsed = envelope(text);
    if (auto *error = std::get_if<QString>(&parsed))
        return *error;
    const QJsonObject &o = std::get<QJsonObject>(parsed);
    ServerLine out;
    // Progress is tested first: a line with a "progress" string counts as progress even if it also
    // has "ok".
    if (const QJsonValue progress = o.value(QStringLiteral("progress")); progress.isString()) {
        out.progress = progress.toString();
        return out;
    }
    const QJsonValue ok = o.value(QStringLiteral("ok"));
    if (!ok.isBool())
        return QStringLiteral("malformed answer");
    // A missing "result" or "error" yields an empty object or an empty string, not a parse error.
    out.answer = ok.toBool() ? ControlAnswer::success(o.value(QStringLiteral("result")).toObject())
                             : ControlAnswer::failure(o.value(QStringLiteral("error")).toString());
    return out;
}
