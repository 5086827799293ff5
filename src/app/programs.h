#pragma once
// Kelvora's two programs and how each finds the other: `kelvora`, the command line (Qt Core and Network only),
// and the tray program it starts when given no command, installed out of the way in libexec. Their places relative to
// each other are fixed at build time, the same in the build tree as installed.
#include <QString>

namespace Programs {
// The tray program beside this command line.
[[nodiscard]] QString tray();
// The command line beside this tray program: what the open-at-login entry starts. This program itself when the
// command line is not where it belongs (a copy run from elsewhere).
[[nodiscard]] QString commandLine();
// Replaces this process by the tray program, with the same id, streams and environment; returns only after saying
// why it could not (exit status 1).
int execTray();
} // namespace Programs
