#pragma once
// Logging by component: one category each, named kelvora.<component>. The always-on lines (info and up) keep their
// "[Component]" tag in the text; diagnostics (debug) show only with KELVORA_VERBOSE=1. A person turns a component
// up or down with QT_LOGGING_RULES, e.g. "kelvora.popover.info=false" or "kelvora.realtime.debug=true".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)        // the program: start, stop, control channel, links
Q_DECLARE_LOGGING_CATEGORY(lcStore)      // history files and the segment store
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcSession)    // the use cases: recording, logging, syncing, sign-in
Q_DECLARE_LOGGING_CATEGORY(lcPopover)    // the popover's view model
Q_DECLARE_LOGGING_CATEGORY(lcTray)
Q_DECLARE_LOGGING_CATEGORY(lcSetup)      // the setup checklist
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcLogs)       // the logs service
Q_DECLARE_LOGGING_CATEGORY(lcRealtime)

// The segment store's diagnostics (verbose only).
#define STORE_LOG(text) qCDebug(lcStore).noquote() << (text)

namespace Log {
// Applies Config::verboseLogging() to every kelvora.* category. Called once at start-up.
void applyVerbosity();
}
