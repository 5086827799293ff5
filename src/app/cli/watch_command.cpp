/*
 * Follows the signed-in account's live-update channel from the command line. runCommand checks the
 * sign-in and hands the session to WatchCommand::run. That function checks the token and the
 * deployment settings, fetches one realtime ticket inside a short event loop, and only then builds
 * a RealtimeManager. Each status, connection and broadcast signal prints one JSON line through
 * printLine. The event loop runs until a termination signal; the channel is then closed, and a
 * second short loop lets the closing traffic leave.
 */
#include "cli/watch_command.h"

#include "account.h"
#include "api_client.h"
#include "config.h"
#include "realtime_manager.h"
#include "token_provider.h"
#include "unix_signals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

void printLine(const QJsonObject &fields)
{
    // Copies the fields and stamps "at" with the current UTC time in ISO form with milliseconds;
    // an "at" among the fields would be replaced.
    QJsonObject line = fields;
    line.insert(QStringLiteral("at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    Cli::out(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

// Writes the message to stderr with the command's prefix and gives exit status 1 for the caller to
// return.
int fail(const QString &message)
{
    Cli::err(QStringLiteral("kelvora watch: %1\n").arg(message));
    return 1;
}

// Why live updates cannot work here, or nothing.
QString missingConfiguration()
{
    // The settings are checked in this order and only the first gap is reported: with both
    // api_host and realtime_host empty, the message names api_host alone.
    const Config::Deployment &d = Config::deployment();
    if (d.apiHost.isEmpty())
        return Config::notConfiguredMessage(QStringLiteral("API address (api_host)"));
    if (d.realtimeHost.isEmpty())
        return Config::notConfiguredMessage(QStringLiteral("realtime address (realtime_host)"));
    if (d.publishableKey.isEmpty())
        return Config::notConfiguredMessage(QStringLiteral("realtime publishable key (publishable_key)"));
    if (!Config::realtimeSyncEnabled())
        return QStringLiteral("live updates are turned off (the %1 setting)").arg(QLatin1String(Config::kRealtimeSyncFlag));
    return {};
}

} // namespace

int WatchCommand::run(QCoreApplication &app, TokenProvider &tokens)
{
    // A token that is present but empty counts as no session, the same as a missing one.
    const std::optional<QString> session = tokens.getToken();
    if (!session || session->isEmpty())
        return fail(QStringLiteral("not signed in: there is no session to follow. Sign in to Kelvora first."));
    if (const QString missing = missingConfiguration(); !missing.isEmpty())
        return fail(QStringLiteral("no live updates: %1").arg(missing));

    UnixSignals::quitOnTermination(&app);
    APIClient api(&tokens);
    const TicketFetch fetch = RealtimeToken::fetchTicketFromAPI(api);
    // The ticket is asked once up front, so that "no live updates for this account" ends the command at once.
    std::optional<TicketResult> ticket;
    // ask stores the fetched ticket and then ends the loop below; asking holds the task object
    // while this call runs.
    auto ask = [&]() -> QCoro::Task<> {
        ticket = co_await fetch();
        app.quit();
    };
    auto asking = ask();
    // The loop is skipped when the fetch already finished, because its quit then came before any
    // loop ran and would not end this one.
    if (!ticket)
        app.exec();
    if (!ticket)
        return 0;   // interrupted while asking
    // The two failures differ: a failed request carries its own error, while a successful request
    // without a value means the account has no live updates.
    if (!ticket->ok())
        return fail(QStringLiteral("the live-update ticket request failed: %1").arg(ticket->error()));
    if (!ticket->value())
        return fail(QStringLiteral("the service offers no live updates for this account (no realtimeToken)"));

    RealtimeManager manager(&tokens, fetch, nullptr, nullptr);
    QObject::connect(&manager, &RealtimeManager::channelStatusChanged, &app, [](const QString &status) {
        printLine({{QStringLiteral("type"), QStringLiteral("status")}, {QStringLiteral("status"), status}});
    });
    // The lambda takes no arguments, so the new state is read back from the manager on each
    // change.
    QObject::connect(&manager, &RealtimeManager::connectionStatusChanged, &app, [&manager] {
        printLine({{QStringLiteral("type"), QStringLiteral("connectionStatus")},
                   {QStringLiteral("connectionStatus"), manager.connectionStatus()}});
    });
    // Makes one handler per event name and captures the name, so logAdded and logDeleted lines
    // differ only in "event" and their payload.
    auto broadcast = [](const QString &event) {
        return [event](const QJsonObject &payload) {
            printLine({{QStringLiteral("type"), QStringLiteral("broadcast")},
                       {QStringLiteral("event"), event},
                       {QStringLiteral("payload"), payload}});
        };
    };
    QObject::connect(&manager, &RealtimeManager::logAdded, &app, broadcast(QStringLiteral("logAdded")));
    QObject::connect(&manager, &RealtimeManager::logDeleted, &app, broadcast(QStringLiteral("logDeleted")));

    // Called before connect, as it would be while the popover is open.
    manager.popoverDidShow();
    manager.connect(*session);
    // Runs until UnixSignals ends the loop on SIGINT or SIGTERM.
    app.exec();
    manager.disconnect();
    // Let the leave and the closing handshake go out before the process ends.
    QTimer::singleShot(200ms, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}

namespace {

void setup(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Follows the live updates of the signed-in account as the open popover would, and prints each\n"
        "status change of the channel and each broadcast (logAdded, logDeleted) as one JSON line, until\n"
        "interrupted (Ctrl+C). Use it to see that time logged elsewhere reaches this computer at once.\n"
        "Exit status: 0 when interrupted, 1 without a session or when the service offers no live updates."));
}

int runCommand(const QCommandLineParser &parser)
{
    if (!parser.positionalArguments().isEmpty())
        return Cli::usageError(CliCommands::watch, QStringLiteral("watch takes no arguments"));
    Account account = openAccount();
    // run checks the token itself as well, with its own message; this check reports the sign-in
    // state first.
    if (!account.auth->isLoggedIn())
        return fail(QStringLiteral("not signed in: there is no session to follow. Run 'kelvora sign-in' first."));
    return WatchCommand::run(*QCoreApplication::instance(), *account.auth);
}

} // namespace

const CliCommand CliCommands::watch{"watch", "", "follow your account's live updates as JSON lines until interrupted",
                                    setup, runCommand};
