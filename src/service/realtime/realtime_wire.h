#pragma once
// The realtime channel protocol's frames, version 2: JSON array text frames [join_ref, ref, topic, event, payload]
// and binary user broadcasts (kind 4), both read with every length checked.
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace RealtimeWire {

struct Frame
{
    QJsonValue joinRef;   // a string, or null
    QJsonValue ref;
    QString topic;
    QString event;
    QJsonObject payload;
};

// Nothing for anything but an array of at least five with text topic and event and an object payload.
[[nodiscard]] std::optional<Frame> parseText(QByteArrayView utf8);
[[nodiscard]] QByteArray encodeText(const Frame &frame);

// A kind 4 frame as the frame {null, null, topic, "broadcast", {type, event, payload, meta?}}; why not, otherwise.
struct BinaryResult
{
    std::optional<Frame> frame;
    QString problem;
};
[[nodiscard]] BinaryResult parseBinary(QByteArrayView data);

} // namespace RealtimeWire
