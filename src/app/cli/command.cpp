#include "cli/command.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>

namespace {
void write(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

const QCommandLineOption &helpOption()
{
    static const QCommandLineOption option({QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("Show this help."));
    return option;
}

void prepare(const CliCommand &command, QCommandLineParser &parser)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(helpOption());
    command.setup(parser);
}
} // namespace

const QList<CliCommand> &Cli::commands()
{
    namespace C = CliCommands;
    static const QList<CliCommand> table{C::status,  C::start,   C::stop,  C::signIn, C::signOut, C::setupChecklist,
                                         C::log,     C::report,  C::history, C::capture, C::watch, C::doctor,
                                         C::openUrl};
    return table;
}

const CliCommand *Cli::find(const QString &name)
{
    for (const CliCommand &c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

QString Cli::helpText(const CliCommand &command)
{
    QCommandLineParser parser;
    prepare(command, parser);
    // Qt's text starts with a usage line naming the program file; ours names the command.
    const QString qt = parser.helpText();
    QString usage = QStringLiteral("Usage: kelvora %1").arg(QLatin1String(command.name));
    if (*command.arguments)
        usage += QLatin1Char(' ') + QString::fromUtf8(command.arguments);
    return usage + QLatin1Char('\n') + qt.mid(qt.indexOf(QLatin1Char('\n')));
}

int Cli::run(const CliCommand &command, const QStringList &args)
{
    QCommandLineParser parser;
    prepare(command, parser);
    if (!parser.parse(QStringList{QStringLiteral("kelvora")} + args))
        return usageError(command, parser.errorText());
    if (parser.isSet(helpOption())) {
        out(helpText(command));
        return 0;
    }
    return command.run(parser);
}

int Cli::usageError(const CliCommand &command, const QString &message)
{
    err(QStringLiteral("kelvora %1: %2\nUsage: kelvora %1 %3 (see 'kelvora %1 --help')\n")
            .arg(QLatin1String(command.name), message, QString::fromUtf8(command.arguments)));
    return 2;
}

void Cli::out(const QString &text) { write(stdout, text); }
void Cli::err(const QString &text) { write(stderr, text); }
