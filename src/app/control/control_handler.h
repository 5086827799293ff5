#pragma once
// What the running Kelvora does for the control channel's requests, one method per request. The composition root
// implements it over the real services; the server only parses, checks arguments and answers.
#include "control/control_protocol.h"

#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class ControlHandler
{
public:
    virtual ~ControlHandler() = default;

    virtual ControlAnswer show() = 0;                         // bring the user interface forward
    virtual ControlAnswer openSetupChecklist() = 0;           // close the popover, show the setup checklist
    virtual ControlAnswer status() = 0;                       // see StatusReport for the fields
    // A kelvora:// address the desktop handed over, as given (its letter case is part of what is checked).
    virtual ControlAnswer openUrl(const QString &url) = 0;
    virtual ControlAnswer start() = 0;                        // start recording
    virtual ControlAnswer stop() = 0;                         // stop recording
    virtual ControlAnswer signIn() = 0;                       // start a browser sign-in; result "url": its address
    virtual ControlAnswer signOut() = 0;
    // Logs the day's loggable time ("yyyy-MM-dd"); with dryRun only lists it. progress: one line at a time.
    virtual QCoro::Task<ControlAnswer> log(QString day, bool dryRun, std::function<void(QString)> progress) = 0;
};
