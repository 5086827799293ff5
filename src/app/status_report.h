#pragma once
// What `kelvora status` reports, as one JSON object the running Kelvora answers with (or the command computes
// itself when none runs), and its text for people.
//   running        bool     a Kelvora process answered (false: computed by the command alone)
//   pid            number   the running Kelvora's process id (running only)
//   version        string   "Kelvora App v.X"
//   signedIn       bool
//   email          string   the account's address; "" when unknown or signed out
//   userId         string   "" when signed out
//   recording      bool
//   dataFolder     string   where this account's history lives
//   today          object   {date, trackedSeconds, loggedSeconds, pendingSeconds} from the local history, and
//                           readError: why today's file could not be read ("" when it could; the totals then
//                           leave out what it holds)
//   secretService  string   "ok", "locked" or "unavailable" (with the reason: secretServiceReason)
//   windowBackend, idleBackend  string
//   saveError      string   why history cannot be saved; "" while saving works
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

struct Segment;

struct StatusFacts
{
    bool running = false;
    bool signedIn = false;
    QString email;
    QString userId;
    bool recording = false;
    QString dataFolder;
    QString secretService = QStringLiteral("unknown");
    QString secretServiceAdvice;   // what to do while the keyring keeps the sign-in ("" while it works)
    QString signInAddress;         // the sign-in page the browser did not open ("" otherwise)
    QString windowBackend;
    QString idleBackend;
    QString saveError;
    QString todayReadError;
};

namespace StatusReport {
// today: today's segments as loaded; openId: the segment being recorded, if any.
[[nodiscard]] QJsonObject build(const StatusFacts &facts, const QList<Segment> &today,
                                const std::optional<QUuid> &openId);
[[nodiscard]] QString text(const QJsonObject &status);
} // namespace StatusReport
