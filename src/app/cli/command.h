#pragma once
// The command line (`kelvora COMMAND ARGS…`): one table of commands, each with its own QCommandLineParser.
// A command describes its options and arguments in `setup` and does its work in `run`; Cli::run() parses, answers
// --help and reports usage errors (exit 2) the same way for all of them.
#include "control/control_protocol.h"

#include <QCommandLineParser>
#include <QStringList>
#include <functional>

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

// A request for the running Kelvora (control/control_protocol.h names them).
struct Ask
{
    const char *request;
    QJsonObject args = {};
    std::function<void(const QString &)> progress = {};   // its progress lines, as they come
    int timeoutMs = 10000;
    QString unansweredNote = {};   // a sentence added when the running Kelvora does not answer
};
// What a command does when no Kelvora runs. unreachable: why one that may run could not be asked ("" when none
// runs); work that writes must then refuse (that Kelvora owns the history files), work that only reads may go on.
using Here = std::function<ControlAnswer(const QString &unreachable)>;
// The running Kelvora's answer to `ask`; when none runs, `here`'s: the same work done by this process, or
// startAndAsk. A Kelvora that runs but does not answer is a failure, never a reason to work behind its back.
[[nodiscard]] ControlAnswer askRunningElse(const Ask &ask, const Here &here);
// `here` for what only a running Kelvora can do: starts it, then asks it.
[[nodiscard]] Here startAndAsk(const Ask &ask);
} // namespace Cli

// The commands' entries, defined in their own files.
namespace CliCommands {
extern const CliCommand capture, doctor, history, report, status, start, stop, log, signIn, signOut, setupChecklist, openUrl, watch;
}
