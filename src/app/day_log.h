#pragma once
// `kelvora log` in the control protocol's words: the session logs the day (or, with a dry run, only lists what it
// would send), and the answer says what was sent. Used by the running Kelvora for `kelvora log` and by the command
// itself when no Kelvora runs.
#include "control/control_protocol.h"

#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class LogsService;
class SegmentStore;
class Session;

namespace DayLog {
// day: "yyyy-MM-dd". The answer's result: "day", "dryRun", "segments" (what was or would be sent: id, appName,
// windowTitle, seconds), "seconds", and after a real run "sent" and "updated". A failure says what failed and that
// nothing was lost.
QCoro::Task<ControlAnswer> run(Session &session, QString day, bool dryRun, std::function<void(QString)> progress);
// The same with a session of its own over the store and the logs service, for a caller that has checked the
// sign-in already.
QCoro::Task<ControlAnswer> run(SegmentStore &store, LogsService &logs, QString day, bool dryRun,
                               std::function<void(QString)> progress);
} // namespace DayLog
