#pragma once
// Finding the running Kelvora from another process (the command line, a second start, a URL from the browser).
#include "control/control_client.h"

#include <memory>

namespace RunningInstance {
// A connection to the running Kelvora; null when none runs (error empty) or it cannot be reached (error says why).
// One that is still starting (lock taken, not yet listening) is waited for briefly.
[[nodiscard]] std::unique_ptr<ControlClient> find(QString *error);
// Starts the tray program detached (its output goes to `log` in the runtime folder) and connects once it listens;
// null with error when it does not. For when find() found none.
[[nodiscard]] std::unique_ptr<ControlClient> start(QString *error);
} // namespace RunningInstance
