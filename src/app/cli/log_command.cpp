// `kelvora log [DAY] [--dry-run]`: logs a day's unlogged time to the account, through the running Kelvora (which
// owns the history files) or, when none runs, by itself while holding the instance lock.
#include "cli/command.h"
#include "cli/history_target.h"

#include "account.h"
#include "api_client.h"
#include "config.h"
#include "control/instance_lock.h"
#include "day_log.h"
#include "logs_service.h"
#include "segment.h"
#include "segment_store.h"
#include "session.h"

#include <QJsonArray>

namespace {

// A flag without a value. It travels as "dryRun" both to the running Kelvora and to the local
// DayLog::run.
const QCommandLineOption dryRunOption(QStringLiteral("dry-run"),
                                      QStringLiteral("Only list what would be logged; send nothing."));
// 120000 ms, i.e. two minutes, passed in the Ask as the timeout for the kLog request.
constexpr int kLogTimeoutMs = 120000;

void setup(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Logs the day's time that is not logged yet to your Kelvora account, as \"log everything\" does:\n"
        "finished stretches only, without time away that was never counted and without the screen lock.\n"
        "Progress goes to standard error, the outcome to standard output.\n"
        "Exit status: 0 when everything was logged (or there was nothing to log), 1 when the service\n"
        "refused or could not be reached (nothing is lost: the time stays pending), 2 on wrong arguments."));
    parser.addOption(dryRunOption);
    parser.addPositionalArgument(QStringLiteral("DAY"), QStringLiteral("today (the default), yesterday or yyyy-MM-dd"),
                                 QStringLiteral("[DAY]"));
}

// One line on standard error per call, leaving standard output for the outcome. The same function
// is handed to the running Kelvora's request and to the local DayLog::run.
void progress(const QString &text) { Cli::err(text + QLatin1Char('\n')); }

// No Kelvora runs: hold the lock (so none starts writing meanwhile) and log with this process's own services.
ControlAnswer logHere(const QString &day, bool dryRun)
{
    // The runtime folder comes first. If it cannot be found, its error is returned without trying
    // the lock.
    QString error;
    const QString folder = Instance::runtimeFolder(&error);
    InstanceLock lock;
    if (folder.isEmpty())
        return ControlAnswer::failure(error);
    // Acquired goes on. heldByOther means an instance took the lock since the request found none
    // running, and is reported with its pid. failed returns the lock's own error.
    switch (lock.acquire(folder)) {
    case InstanceLock::State::acquired:
        break;
    case InstanceLock::State::heldByOther:
        return ControlAnswer::failure(
            QStringLiteral("Kelvora (pid %1) started meanwhile; try again").arg(lock.holderPid()));
    case InstanceLock::State::failed:
        return ControlAnswer::failure(lock.error());
    }
    const Account account = openAccount();
    // A signed-in account whose id is not a safe folder name is treated like a signed-out one and
    // refused.
    const std::optional<QString> user =
        account.auth->isLoggedIn() ? Config::safeUserId(account.auth->userId()) : std::nullopt;
    if (!user)
        return ControlAnswer::failure(QStringLiteral("You are not signed in. Run 'kelvora sign-in' first."));
    APIClient api(account.auth.get());
    LogsService logs(api, *account.auth);
    // The store is opened on the user's own data directory. The callback handed to it always
    // answers true.
    SegmentStore store(Config::dataDirectory(user), [] { return true; });
    Session session({*account.auth, store, logs});
    // QCoro::waitFor blocks until DayLog::run's coroutine finishes. The lock, a local, stays held
    // until this function returns, i.e. for the whole run.
    return QCoro::waitFor(DayLog::run(session, day, dryRun, progress));
}

// An empty "segments" list gives "Nothing to log" even on a dry run. A dry run lists each stretch
// with its id, duration, application and title. A real run reports the counts "sent" and
// "updated".
void printOutcome(const QJsonObject &r)
{
    const QString day = r.value(QStringLiteral("day")).toString();
    const QJsonArray segments = r.value(QStringLiteral("segments")).toArray();
    const QString total = Segment::formatDuration(r.value(QStringLiteral("seconds")).toInteger());
    if (segments.isEmpty()) {
        Cli::out(QStringLiteral("Nothing to log for %1.\n").arg(day));
        return;
    }
    if (r.value(QStringLiteral("dryRun")).toBool()) {
        // segments.size() is substituted first, then total and day together in one arg call.
        QString text = QStringLiteral("Would log %1 stretch(es), %2, of %3:\n").arg(segments.size()).arg(total, day);
        for (const QJsonValue &v : segments) {
            const QJsonObject s = v.toObject();
            text += QStringLiteral("  %1  %2  %3  %4\n")
                        .arg(s.value(QStringLiteral("id")).toString(),
                             Segment::formatDuration(s.value(QStringLiteral("seconds")).toInteger()),
                             s.value(QStringLiteral("appName")).toString(),
                             s.value(QStringLiteral("windowTitle")).toString());
        }
        Cli::out(text);
        return;
    }
    Cli::out(QStringLiteral("Logged %1 stretch(es), %2, of %3: %4 sent, %5 stored by the service.\n")
                 .arg(segments.size())
                 .arg(total, day)
                 .arg(r.value(QStringLiteral("sent")).toInteger())
                 .arg(r.value(QStringLiteral("updated")).toInteger()));
}

// Takes at most one DAY, defaulting to "today". resolveDay turns today and yesterday into a
// yyyy-MM-dd key, so both paths receive the same day.
int run(const QCommandLineParser &parser)
{
    const QStringList args = parser.positionalArguments();
    if (args.size() > 1)
        return Cli::usageError(CliCommands::log, QStringLiteral("one DAY only"));
    QString error;
    const std::optional<QString> day = resolveDay(args.value(0, QStringLiteral("today")), &error);
    if (!day)
        return Cli::usageError(CliCommands::log, error);
    const bool dryRun = parser.isSet(dryRunOption);

    const Cli::Ask ask{ControlProtocol::kLog,
                       {{QStringLiteral("day"), *day}, {QStringLiteral("dryRun"), dryRun}},
                       progress,
                       kLogTimeoutMs,
                       QStringLiteral("Nothing was lost: the time stays pending.")};
    // Given empty text, the fallback logs in this process under the instance lock. Any other text
    // becomes the failure as is, and nothing is logged locally.
    const ControlAnswer answer = Cli::askRunningElse(ask, [&](const QString &unreachable) {
        return unreachable.isEmpty() ? logHere(*day, dryRun) : ControlAnswer::failure(unreachable);
    });
    // Every failure, remote or local (such as not being signed in), exits 1. Usage errors were
    // already returned above.
    if (!answer.ok) {
        Cli::err(QStringLiteral("kelvora log: %1\n").arg(answer.error));
        return 1;
    }
    printOutcome(answer.result);
    return 0;
}

} // namespace

const CliCommand CliCommands::log{"log", "[--dry-run] [DAY]", "log a day's time to your account", setup, run};
