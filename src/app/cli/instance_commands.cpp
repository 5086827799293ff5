// The commands that ask the running Kelvora to do something, starting it first when needed: open-url (also what
// a bare kelvora:// argument does), sign-in, sign-out, setup, start and stop. Start and stop are the popover's own
// start and stop, so the command line and the popover behave the same.
#include "cli/command.h"

#include <QUrl>
#include <optional>

namespace {

// Asks the running Kelvora, starting it first when none runs (unless told otherwise); its result, or nullopt after
// printing the failure.
std::optional<QJsonObject> ask(const CliCommand &command, const Cli::Ask &request, const Cli::Here &here = {})
{
    // Without a caller-supplied here, the fallback is Cli::startAndAsk(request), which starts
    // Kelvora and sends the same request. A non-empty here replaces that fallback; stop uses this
    // so that nothing is started.
    const ControlAnswer answer = Cli::askRunningElse(request, here ? here : Cli::startAndAsk(request));
    if (answer.ok)
        return answer.result;
    // Failures are prefixed with the command name, e.g. "kelvora open-url: <error>", and the
    // caller then returns 1.
    Cli::err(QStringLiteral("kelvora %1: %2\n").arg(QLatin1String(command.name), answer.error));
    return std::nullopt;
}

void setupOpenUrl(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Hands kelvora:// links (such as the one your browser opens after you sign in) to Kelvora, in\n"
        "their order, starting Kelvora first when it is not running. Your desktop runs this for you;\n"
        "'kelvora URL…' does the same.\n"
        "Exit status: 0 when Kelvora took every link, 1 when it could not be reached or refused one,\n"
        "2 when an argument is not a kelvora:// link."));
    parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("a kelvora:// link"), QStringLiteral("URL…"));
}

// Every argument is checked before any is sent, so one non-kelvora link sends nothing and exits 2.
// Sending then goes in argument order and stops at the first refusal with 1; links already handed
// over stay delivered.
int runOpenUrl(const QCommandLineParser &parser)
{
    const QStringList urls = parser.positionalArguments();
    if (urls.isEmpty())
        return Cli::usageError(CliCommands::openUrl, QStringLiteral("URL is missing"));
    for (const QString &url : urls)
        if (QUrl(url, QUrl::StrictMode).scheme().compare(u"kelvora", Qt::CaseInsensitive) != 0)
            return Cli::usageError(CliCommands::openUrl, QStringLiteral("not a kelvora:// link: %1").arg(url));
    for (const QString &url : urls)
        if (!ask(CliCommands::openUrl, {ControlProtocol::kOpenUrl, {{QStringLiteral("url"), url}}}))
            return 1;
    return 0;
}

void setupSignIn(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Opens Kelvora's sign-in page in your browser (starting Kelvora first when it is not running) and\n"
        "prints its address too, to copy into a browser yourself. Once you have signed in there, Kelvora\n"
        "records for your account."));
}

// The running Kelvora's answer supplies the sign-in address under "url". The address is printed
// whether or not a browser opened; a missing key prints an empty address.
int runSignIn(const QCommandLineParser &parser)
{
    if (!parser.positionalArguments().isEmpty())
        return Cli::usageError(CliCommands::signIn, QStringLiteral("no arguments expected"));
    const auto result = ask(CliCommands::signIn, {ControlProtocol::kSignIn});
    if (!result)
        return 1;
    Cli::out(QStringLiteral("Sign in in your browser. If it did not open, open this address:\n  %1\n")
                 .arg(result->value(QStringLiteral("url")).toString()));
    return 0;
}

void setupSignOut(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Signs you out: Kelvora stops recording and forgets your sign-in. Time not yet logged stays on\n"
        "this computer."));
}

int runSignOut(const QCommandLineParser &parser)
{
    if (!parser.positionalArguments().isEmpty())
        return Cli::usageError(CliCommands::signOut, QStringLiteral("no arguments expected"));
    // "Signed out." is printed only after Kelvora confirmed the request.
    if (!ask(CliCommands::signOut, {ControlProtocol::kSignOut}))
        return 1;
    Cli::out(QStringLiteral("Signed out.\n"));
    return 0;
}

void setupSetup(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Opens the setup checklist (sign-in, window access, notifications, open at login), starting\n"
        "Kelvora first when it is not running."));
}

int runSetup(const QCommandLineParser &parser)
{
    if (!parser.positionalArguments().isEmpty())
        return Cli::usageError(CliCommands::setupChecklist, QStringLiteral("no arguments expected"));
    // Exit status is 0 when the request was answered with success, otherwise 1 after ask printed
    // the error.
    return ask(CliCommands::setupChecklist, {ControlProtocol::kOpenSetupChecklist}) ? 0 : 1;
}

void setupStart(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Starts recording, as the popover's start button does (starting Kelvora first when it is not\n"
        "running). You must be signed in, and Kelvora must be able to read your windows\n"
        "('kelvora doctor' says why not).\n"
        "Exit status: 0 when Kelvora records, 1 when it could not start."));
}

void setupStop(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Stops recording, as the popover's stop button does. What was recorded stays on this computer.\n"
        "Exit status: 0 when Kelvora does not record (also when it is not running), 1 when it could not\n"
        "be asked."));
}

// Shared by start and stop, which differ only in the request and the fallback. For kStart, an
// empty Here lets ask start Kelvora first. For stop, the fallback answers success with notRunning
// set, so no instance is launched and the exit status is 0.
int runRecording(const CliCommand &command, const QCommandLineParser &parser, const char *request)
{
    if (!parser.positionalArguments().isEmpty())
        return Cli::usageError(command, QStringLiteral("no arguments expected"));
    const Cli::Ask recording{request};
    // Stopping a Kelvora that does not run starts nothing: it does not record.
    const QString notRunning = QStringLiteral("notRunning");
    // The lambda holds notRunning by reference. That is sound here because it is only called
    // inside ask, within this function's lifetime.
    const Cli::Here here = request == ControlProtocol::kStart ? Cli::Here() : [&notRunning](const QString &) {
        return ControlAnswer::success({{notRunning, true}});
    };
    const auto result = ask(command, recording, here);
    if (!result)
        return 1;
    // notRunning is checked first, since only the local fallback sets it. Otherwise the
    // "recording" field of Kelvora's answer picks the message, and a missing field reads as false,
    // giving "Not recording.".
    Cli::out(result->value(notRunning).toBool()               ? QStringLiteral("Kelvora is not running, so it is not recording.\n")
             : result->value(QStringLiteral("recording")).toBool() ? QStringLiteral("Recording.\n")
                                                                    : QStringLiteral("Not recording.\n"));
    return 0;
}

// Thin wrappers give runRecording the single-parser signature that CliCommand's run slot takes.
int runStart(const QCommandLineParser &parser) { return runRecording(CliCommands::start, parser, ControlProtocol::kStart); }
int runStop(const QCommandLineParser &parser) { return runRecording(CliCommands::stop, parser, ControlProtocol::kStop); }

} // namespace

// Registration entries: name, usage line, summary, setup and run. The command called "setup" lives
// in the member setupChecklist.
const CliCommand CliCommands::start{"start", "", "start recording", setupStart, runStart};
const CliCommand CliCommands::stop{"stop", "", "stop recording", setupStop, runStop};
const CliCommand CliCommands::openUrl{"open-url", "URL…", "hand kelvora:// links to Kelvora", setupOpenUrl,
                                      runOpenUrl};
const CliCommand CliCommands::signIn{"sign-in", "", "sign in to your Kelvora account in the browser", setupSignIn,
                                     runSignIn};
const CliCommand CliCommands::setupChecklist{"setup", "", "open the setup checklist", setupSetup, runSetup};
const CliCommand CliCommands::signOut{"sign-out", "", "sign out of your Kelvora account", setupSignOut, runSignOut};
