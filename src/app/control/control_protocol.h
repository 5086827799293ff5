#pragma once
// The local control channel's wire format: one JSON object per line, each way.
//   request  {"v":1,"request":"status","args":{…}}          args optional
//   answer   {"v":1,"ok":true,"result":{…}}  or  {"v":1,"ok":false,"error":"one line"}
//   progress {"v":1,"progress":"one line"}                  zero or more before a long request's answer
// Requests on one connection are answered in their order. A newer version adds fields or requests; a peer that
// does not know a request answers with an error, so a client can tell "not supported" from a failure. A request that
// follows events as they happen (watching the live channel) sends them as further lines of its own kind before its
// answer, as progress lines are sent, and ends when the client hangs up.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <variant>

namespace ControlProtocol {
inline constexpr int kVersion = 1;
// A request line longer than this is refused and the connection closed: nothing legitimate comes near it.
inline constexpr qsizetype kMaxLineBytes = 64 * 1024;

inline constexpr const char *kOpenUrl = "open-url";
inline constexpr const char *kShow = "show";
inline constexpr const char *kOpenSetupChecklist = "open-setup-checklist";
inline constexpr const char *kStatus = "status";
inline constexpr const char *kStart = "start";
inline constexpr const char *kStop = "stop";
inline constexpr const char *kSignIn = "sign-in";
inline constexpr const char *kSignOut = "sign-out";
inline constexpr const char *kLog = "log";
} // namespace ControlProtocol

struct ControlRequest
{
    QString request;
    QJsonObject args;
};

struct ControlAnswer
{
    bool ok = false;
    QJsonObject result;   // with ok
    QString error;        // without ok

    [[nodiscard]] static ControlAnswer success(QJsonObject result = {}) { return {true, std::move(result), {}}; }
    [[nodiscard]] static ControlAnswer failure(QString error) { return {false, {}, std::move(error)}; }
};

namespace ControlProtocol {
// A request line (without its line feed), or why it is not one. Knows the envelope, not the request names.
[[nodiscard]] std::variant<ControlRequest, QString> parseRequest(QByteArrayView line);
[[nodiscard]] QByteArray requestLine(const QString &request, const QJsonObject &args = {});
[[nodiscard]] QByteArray answerLine(const ControlAnswer &answer);
[[nodiscard]] QByteArray progressLine(const QString &text);

// One line from the server: an answer, a progress text, or why it is neither.
struct ServerLine
{
    std::optional<ControlAnswer> answer;
    std::optional<QString> progress;
};
[[nodiscard]] std::variant<ServerLine, QString> parseServerLine(QByteArrayView line);
} // namespace ControlProtocol
