/*
 * Builds the status JSON object from the gathered facts plus today's segments, and turns such an
 * object into aligned lines of text for people. build() sums today's time with LocalDayTotals and
 * nests those sums under "today" next to the facts. text() reads every value back by its JSON key.
 * It therefore works the same on an object received from a running Kelvora and on one built
 * locally, and a missing key reads as "" or 0.
 */
#include "status_report.h"

#include "config.h"
#include "header_totals.h"
#include "segment.h"
#include "segment_store.h"

#include <QCoreApplication>

QJsonObject StatusReport::build(const StatusFacts &f, const QList<Segment> &today, const std::optional<QUuid> &openId)
{
    // The open segment's id and the excluded system process names go into the day's sums; their
    // total, synced and pending seconds fill the "today" object.
    const LocalDayTotals totals = LocalDayTotals::compute(today, openId, SegmentStore::excludedSystemProcesses());
    QJsonObject o{{QStringLiteral("running"), f.running},
                  {QStringLiteral("version"), Config::displayVersion()},
                  {QStringLiteral("signedIn"), f.signedIn},
                  {QStringLiteral("email"), f.email},
                  {QStringLiteral("userId"), f.userId},
                  {QStringLiteral("recording"), f.recording},
                  {QStringLiteral("dataFolder"), f.dataFolder},
                  {QStringLiteral("today"),
                   QJsonObject{{QStringLiteral("date"), Config::todayString()},
                               {QStringLiteral("trackedSeconds"), totals.total},
                               {QStringLiteral("loggedSeconds"), totals.syncedSeconds},
                               {QStringLiteral("pendingSeconds"), totals.pending},
                               {QStringLiteral("readError"), f.todayReadError}}},
                  {QStringLiteral("secretService"), f.secretService},
                  {QStringLiteral("secretServiceAdvice"), f.secretServiceAdvice},
                  {QStringLiteral("signInAddress"), f.signInAddress},
                  {QStringLiteral("windowBackend"), f.windowBackend},
                  {QStringLiteral("idleBackend"), f.idleBackend},
                  {QStringLiteral("saveError"), f.saveError}};
    // Without a running Kelvora the process answering is the command itself, so no pid is added.
    if (f.running)
        o.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    return o;
}

QString StatusReport::text(const QJsonObject &s)
{
    // A missing or non-string key gives "", so absent optional fields hit the isEmpty checks below
    // and their lines are skipped.
    const auto str = [&s](const char *key) { return s.value(QLatin1String(key)).toString(); };
    // toInteger() gives 0 for a missing value, so an absent total prints as a zero duration
    // instead of failing.
    const auto duration = [](const QJsonValue &v) { return Segment::formatDuration(v.toInteger()); };
    QString out;
    // The pid is read only on the running branch, matching build(), which adds it only then.
    out += s.value(QStringLiteral("running")).toBool()
               ? QStringLiteral("Kelvora:         running (pid %1)\n").arg(s.value(QStringLiteral("pid")).toInteger())
               : QStringLiteral("Kelvora:         not running\n");
    if (s.value(QStringLiteral("signedIn")).toBool()) {
        // Signed in with an empty email prints a placeholder instead of a blank address.
        const QString email = str("email").isEmpty() ? QStringLiteral("(address not known yet)") : str("email");
        out += QStringLiteral("Account:         %1 (user id %2)\n").arg(email, str("userId"));
    } else {
        out += QStringLiteral("Account:         signed out (run 'kelvora sign-in')\n");
    }
    out += QStringLiteral("Recording:       %1\n")
               .arg(s.value(QStringLiteral("recording")).toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
    out += QStringLiteral("History folder:  %1\n").arg(str("dataFolder"));
    const QJsonObject today = s.value(QStringLiteral("today")).toObject();
    out += QStringLiteral("Today:           tracked %1, logged %2, pending %3\n")
               .arg(duration(today.value(QStringLiteral("trackedSeconds"))),
                    duration(today.value(QStringLiteral("loggedSeconds"))),
                    duration(today.value(QStringLiteral("pendingSeconds"))));
    // The totals above then leave out today's file, so the reason is printed right beneath them,
    // indented.
    if (const QString readError = today.value(QStringLiteral("readError")).toString(); !readError.isEmpty())
        out += QStringLiteral("                 UNREADABLE: %1\n").arg(readError);
    out += QStringLiteral("Secret Service:  %1\n").arg(str("secretService"));
    if (!str("secretServiceAdvice").isEmpty())
        out += QStringLiteral("                 %1\n").arg(str("secretServiceAdvice"));
    if (!str("signInAddress").isEmpty())
        out += QStringLiteral("Sign-in page:    the browser did not open it; open %1\n").arg(str("signInAddress"));
    out += QStringLiteral("Windows / idle:  %1 / %2\n").arg(str("windowBackend"), str("idleBackend"));
    if (!str("saveError").isEmpty())
        out += QStringLiteral("Saving history:  FAILING: %1\n").arg(str("saveError"));
    return out;
}
