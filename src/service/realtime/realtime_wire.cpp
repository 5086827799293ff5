/*
 * Converts realtime channel frames between bytes and Frame. parseText reads a JSON array text
 * frame, and encodeText writes a Frame back in the same five-slot order as compact JSON.
 * parseBinary turns a kind 4 binary broadcast into a Frame shaped like a text broadcast, so
 * handlers receive both kinds of broadcast alike. parseJsonValue reads the meta and payload
 * fragments of a binary frame, which may be bare scalars.
 */
#include "realtime_wire.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace RealtimeWire {

namespace {

constexpr quint8 kUserBroadcast = 4;
// Byte 0 is the kind, bytes 1 to 3 are the one-byte topic, event and meta lengths, and byte 4 is
// the encoding.
constexpr qsizetype kUserBroadcastHeader = 5;   // kind, topic, event and meta lengths, encoding

// A JSON value that need not be an object or array (QJsonDocument only parses those).
std::optional<QJsonValue> parseJsonValue(QByteArrayView utf8)
{
    const QByteArrayView trimmed = utf8.trimmed();
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toByteArray(), &error);
        if (error.error != QJsonParseError::NoError)
            return std::nullopt;
        return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }
    QByteArray wrapped;
    wrapped.reserve(utf8.size() + 2);
    // Brackets turn a scalar such as 42 or "x" into a one-element array that QJsonDocument
    // accepts.
    wrapped.append('[').append(utf8.data(), utf8.size()).append(']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    // The size check rejects an empty fragment, which becomes [] with no elements. It also rejects
    // a fragment such as 1,2, which becomes two elements.
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

} // namespace

std::optional<Frame> parseText(QByteArrayView utf8)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray a = doc.array();
    // Elements past the fifth are ignored. joinRef and ref may be any JSON value.
    if (a.size() < 5 || !a.at(2).isString() || !a.at(3).isString() || !a.at(4).isObject())
        return std::nullopt;
    return Frame{a.at(0), a.at(1), a.at(2).toString(), a.at(3).toString(), a.at(4).toObject()};
}

QByteArray encodeText(const Frame &frame)
{
    return QJsonDocument(QJsonArray{frame.joinRef, frame.ref, frame.topic, frame.event, frame.payload})
        .toJson(QJsonDocument::Compact);
}

BinaryResult parseBinary(QByteArrayView data)
{
    if (data.isEmpty())
        return {std::nullopt, QStringLiteral("empty binary frame")};
    // The byte is read as unsigned, so kinds run from 0 to 255.
    const auto kind = static_cast<quint8>(data.at(0));
    if (kind != kUserBroadcast)
        return {std::nullopt, QStringLiteral("binary frame of kind %1 ignored").arg(kind)};
    if (data.size() < kUserBroadcastHeader)
        return {std::nullopt, QStringLiteral("binary broadcast shorter than its header")};
    const auto topicLen = static_cast<quint8>(data.at(1));
    const auto eventLen = static_cast<quint8>(data.at(2));
    const auto metaLen = static_cast<quint8>(data.at(3));
    const auto encoding = static_cast<quint8>(data.at(4));
    // Each length is at most 255, so the sum cannot overflow. For example, lengths 3, 9 and 0 give
    // fixed = 5 + 3 + 9 + 0 = 17, and a 17-byte frame then has an empty body.
    const qsizetype fixed = kUserBroadcastHeader + topicLen + eventLen + metaLen;
    if (data.size() < fixed)
        return {std::nullopt, QStringLiteral("binary broadcast shorter than its lengths say")};
    qsizetype at = kUserBroadcastHeader;
    const QByteArrayView topic = data.sliced(at, topicLen);
    at += topicLen;
    const QByteArrayView event = data.sliced(at, eventLen);
    at += eventLen;
    const QByteArrayView meta = data.sliced(at, metaLen);
    at += metaLen;
    const QByteArrayView body = data.sliced(at);

    QJsonObject message{{QStringLiteral("type"), QStringLiteral("broadcast")},
                        {QStringLiteral("event"), QString::fromUtf8(event)}};
    if (!meta.isEmpty()) {
        const auto metaValue = parseJsonValue(meta);
        // Meta that parses as an array or a scalar is refused as well as meta that does not parse
        // at all.
        if (!metaValue || !metaValue->isObject())
            return {std::nullopt, QStringLiteral("binary broadcast with unreadable meta")};
        message.insert(QStringLiteral("meta"), *metaValue);
    }
    // Only encoding 1 is read as JSON; every other value is passed on as raw bytes. An empty body
    // under encoding 1 is refused, because it wraps to [].
    if (encoding == 1) {
        const auto payload = parseJsonValue(body);
        if (!payload)
            return {std::nullopt, QStringLiteral("binary broadcast with an unreadable JSON payload")};
        message.insert(QStringLiteral("payload"), *payload);
    } else {
        // Raw bytes have no JSON form; handlers get them as Base64 text.
        message.insert(QStringLiteral("payload"), QString::fromLatin1(body.toByteArray().toBase64()));
    }
    // The frame's own event is fixed to "broadcast", and the event read from the binary frame
    // travels inside the payload object.
    return {Frame{QJsonValue::Null, QJsonValue::Null, QString::fromUtf8(topic), QStringLiteral("broadcast"), message},
            {}};
}

} // namespace RealtimeWire
