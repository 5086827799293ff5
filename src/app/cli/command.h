#pragma once
// The command line (`kelvora COMMAND ARGS…`): one table of commands, each with its own QCommandLineParser.
// A command describes its options and arguments in `setup` and does its work in `run`; Cli::run() parses, answers
// --help and reports usage errors (exit 2) the same way for all of them.
#include <QCommandLineParser>
#include <QStringList>

struct CliCommand
{
    const char *name;
    const char *arguments;   // UTF-8, after "kelvora NAME", e.g. "[--json] [DAY]"
    const char *summary;     // UTF-8, one line for `kelvora help`
    void (*setup)(QCommandLineParser &parser);   // description, options, positional arguments
    int (*run)(const QCommandLineParser &parser);   // after a successful parse; returns the exit code
};

namespace Cli {
// Every command, in the order `kelvora help` lists them. New commands (such as `watch`) get a row there.
[[nodiscard]] const QList<CliCommand> &commands();
[[nodiscard]] const CliCommand *find(const QString &name);
// Parses args (without the program and command names) and runs the command.
int run(const CliCommand &command, const QStringList &args);
[[nodiscard]] QString helpText(const CliCommand &command);
// "kelvora NAME: message" and where to find help; returns 2.
int usageError(const CliCommand &command, const QString &message);

// Standard streams for commands: UTF-8, as is.
void out(const QString &text);
void err(const QString &text);
} // namespace Cli

// The commands' entries, defined in their own files.
namespace CliCommands {
extern const CliCommand capture, doctor, history, report, status, start, stop, log, signIn, signOut, setupChecklist, openUrl, watch;
}
