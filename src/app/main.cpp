// `kelvora`: the command line, and what people and their desktops run to start Kelvora (the tray program, which
// this process becomes when given no command).
#include "cli/command.h"
#include "config.h"
#include "programs.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace {
int help()
{
    QString text = QStringLiteral(
        "Usage: kelvora [COMMAND [ARGS…]]\n"
        "Without a command Kelvora starts (or shows the one already running) and records for the signed-in\n"
        "account.\n\nCommands:\n");
    for (const CliCommand &c : Cli::commands())
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(c.name), -10).arg(QString::fromUtf8(c.summary));
    text += QStringLiteral("  %1%2\n")
                .arg(QStringLiteral("help"), -10)
                .arg(QStringLiteral("show this, or 'help COMMAND' for one command"));
    text += QStringLiteral("\n'kelvora COMMAND --help' explains a command; 'kelvora --version' shows the version.\n");
    Cli::out(text);
    return 0;
}

int unknown(const QString &name)
{
    Cli::err(QStringLiteral("kelvora: unknown command '%1' (try 'kelvora help')\n").arg(name));
    return 2;
}

bool isSchemeUrl(const QString &arg) { return arg.startsWith(QLatin1String("kelvora:"), Qt::CaseInsensitive); }
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));

    if (argc > 1) {
        QCoreApplication app(argc, argv);
        // A command's output is what it prints. The always-on lines of the services it uses (the account read at
        // start, live updates) belong in the running Kelvora's log, not here; KELVORA_VERBOSE=1 shows them.
        if (!Config::verboseLogging())
            QLoggingCategory::setFilterRules(QStringLiteral("default.info=false\nkelvora.*.info=false"));
        const QStringList args = app.arguments().mid(1);
        const QString &name = args.first();
        if (name == QLatin1String("help") || name == QLatin1String("--help") || name == QLatin1String("-h")) {
            if (args.size() < 2)
                return help();
            const CliCommand *command = Cli::find(args.at(1));
            if (!command)
                return unknown(args.at(1));
            Cli::out(Cli::helpText(*command));
            return 0;
        }
        if (name == QLatin1String("--version")) {
            Cli::out(QStringLiteral("%1 (build %2)\n").arg(Config::displayVersion(), Config::buildNumber()));
            return 0;
        }
        // What the desktop runs for a kelvora:// link (Exec=kelvora %u).
        if (isSchemeUrl(name))
            return Cli::run(CliCommands::openUrl, args);
        if (const CliCommand *command = Cli::find(name))
            return Cli::run(*command, args.mid(1));
        return unknown(name);
    }
    return Programs::execTray();
}
