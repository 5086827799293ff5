/*
 * Defines the kelvora.* logging categories, each showing info and up by default, and switches all
 * of their debug output on or off from the configured verbosity.
 */
#include "log.h"

#include "config.h"

// Info and up by default: the always-on lines. Debug is the verbose switch's.
Q_LOGGING_CATEGORY(lcApp, "kelvora.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "kelvora.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCore, "kelvora.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "kelvora.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPopover, "kelvora.popover", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTray, "kelvora.tray", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSetup, "kelvora.setup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAuth, "kelvora.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApi, "kelvora.api", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogs, "kelvora.logs", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRealtime, "kelvora.realtime", QtInfoMsg)

void Log::applyVerbosity()
{
    // Qt applies QT_LOGGING_RULES after these rules, so a rule for one component in the
    // environment still overrides this blanket setting.
    QLoggingCategory::setFilterRules(Config::verboseLogging() ? QStringLiteral("kelvora.*.debug=true")
                                                              : QStringLiteral("kelvora.*.debug=false"));
}
