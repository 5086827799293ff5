#pragma once
// Shared by the account tests: unsigned session tokens with chosen claims, and a realtime connector that records.
#include "realtime_connector.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace AuthTest {

inline QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// header.payload.signature; the signature is never checked on this side.
inline QString token(const QJsonObject &claims)
{
    return base64Url(R"({"alg":"HS256","typ":"JWT"})") + QLatin1Char('.')
        + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QStringLiteral(".c2ln");
}

inline QString token(const QString &sub, const QString &email)
{
    return token(QJsonObject{{QStringLiteral("sub"), sub}, {QStringLiteral("email"), email}});
}

class RecordingRealtime final : public RealtimeConnector
{
public:
    QStringList calls;   // "connect <jwt>" / "disconnect"
    void connect(const QString &jwt) override { calls.append(QStringLiteral("connect ") + jwt); }
    void disconnect() override { calls.append(QStringLiteral("disconnect")); }
};

} // namespace AuthTest
