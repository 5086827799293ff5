#pragma once
// `kelvora watch`: follows the signed-in account's live-update channel as the open popover would, printing each
// status change and each broadcast as one JSON line on stdout until SIGINT or SIGTERM. Shows that live updates work.
#include "cli/command.h"

class QCoreApplication;
class TokenProvider;

namespace CliCommands {
// The command table's entry: reads the session through openAccount() and runs WatchCommand::run.
extern const CliCommand watch;
}

namespace WatchCommand {
// Runs app's event loop until a termination signal. tokens gives the session token (and hears of a 401). Returns
// the exit status: 0 after an interruption, 1 without a session or live updates.
int run(QCoreApplication &app, TokenProvider &tokens);
} // namespace WatchCommand
