#pragma once
// Logging one day from the command line: the store's loggable batch for that day goes to the logs service, and
// what the server stored is marked logged in the day's history file. Used by the running Kelvora for
// `kelvora log` and by the command itself when no Kelvora runs.
#include "control/control_protocol.h"

#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class LogsService;
class SegmentStore;

namespace DayLog {
// day: "yyyy-MM-dd". The store shows that day only while the batch is read and while it is marked, and the day it
// showed right after each (never across the upload, so recording goes on meanwhile). The answer's result: "day",
// "dryRun", "segments" (what was or would be sent: id, appName, windowTitle, seconds), "seconds", and after a real
// run "sent" and "updated". A failure says what failed and that nothing was lost.
QCoro::Task<ControlAnswer> run(SegmentStore &store, LogsService &logs, QString day, bool dryRun,
                               std::function<void(QString)> progress);
} // namespace DayLog
