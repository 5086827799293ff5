// The commands that ask the running Kelvora to do something, starting it first when needed: open-url (also what
// a bare kelvora:// argument does), sign-in and sign-out.
#include "cli/command.h"

#include "control/running_instance.h"

#include <QUrl>

namespace {

// The running Kelvora, started when none runs; null after saying why not.
std::unique_ptr<ControlClient> instanceFor(const CliCommand &command)
{
    QString error;
    auto client = RunningInstance::findOrStart(&error);
    if (!client)
        Cli::err(QStringLiteral("kelvora %1: %2\n").arg(QLatin1String(command.name), error));
    return client;
}

// One request; its result, or nullopt after printing the failure.
std::optional<QJsonObject> ask(const CliCommand &command, ControlClient &client, const char *request,
                               const QJsonObject &args = {})
{
    const auto answer = client.request(QString::fromLatin1(request), args);
    if (answer && answer->ok)
        return answer->result;
    Cli::err(QStringLiteral("kelvora %1: %2\n")
                 .arg(QLatin1String(command.name),
                      answer ? answer->error : QStringLiteral("the running Kelvora did not answer: %1")
                                                   .arg(client.error())));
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

int runOpenUrl(const QCommandLineParser &parser)
{
    const QStringList urls = parser.positionalArguments();
    if (urls.isEmpty())
        return Cli::usageError(CliCommands::openUrl, QStringLiteral("URL is missing"));
    for (const QString &url : urls)
        if (QUrl(url, QUrl::StrictMode).scheme().compare(u"kelvora", Qt::CaseInsensitive) != 0)
            return Cli::usageError(CliCommands::openUrl, QStringLiteral("not a kelvora:// link: %1").arg(url));
    auto client = instanceFor(CliCommands::openUrl);
    if (!client)
        return 1;
    for (const QString &url : urls)
        if (!ask(CliCommands::openUrl, *client, ControlProtocol::kOpenUrl, {{QStringLiteral("url"), url}}))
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

int runSignIn(const QCommandLineParser &parser)
{
    if (!parser.positionalArguments().isEmpty())
        return Cli::usageError(CliCommands::signIn, QStringLiteral("no arguments expected"));
    auto client = instanceFor(CliCommands::signIn);
    if (!client)
        return 1;
    const auto result = ask(CliCommands::signIn, *client, ControlProtocol::kSignIn);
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
    auto client = instanceFor(CliCommands::signOut);
    if (!client || !ask(CliCommands::signOut, *client, ControlProtocol::kSignOut))
        return 1;
    Cli::out(QStringLiteral("Signed out.\n"));
    return 0;
}

} // namespace

const CliCommand CliCommands::openUrl{"open-url", "URL…", "hand kelvora:// links to Kelvora", setupOpenUrl,
                                      runOpenUrl};
const CliCommand CliCommands::signIn{"sign-in", "", "sign in to your Kelvora account in the browser", setupSignIn,
                                     runSignIn};
const CliCommand CliCommands::signOut{"sign-out", "", "sign out of your Kelvora account", setupSignOut, runSignOut};
