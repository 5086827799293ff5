#pragma once
// The popover's choices as QML sees them: which screen shows, which button started a logging action, which
// operation raised the error banner. QML needs enum values in upper camel case; the log lines print the lower camel
// names returned by the *Name() functions.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Popover {
Q_NAMESPACE
QML_ELEMENT

enum class PopoverState {
    NotLoggedIn,
    AccessibilityRequired,
    UpdateAvailable,
    LoggedInIdle,
    LoggedInRecording,
    // Shown only by a preview model; the live view model never sets these.
    UserMenu,
    RecordedActivitiesList,
    LoggingProcesses,
    EmptyState,
    ErrorState,
    Syncing,
};
Q_ENUM_NS(PopoverState)

enum class LoggingSource { None, PrimaryButton, SelectedButton };
Q_ENUM_NS(LoggingSource)

// NoError stands for "no error source" so that QML can read the property without a null.
enum class ErrorSource { NoError, Sync, Log };
Q_ENUM_NS(ErrorSource)

[[nodiscard]] QString popoverStateName(PopoverState state);   // "notLoggedIn", "loggedInRecording", …

} // namespace Popover

using PopoverState = Popover::PopoverState;
using LoggingSource = Popover::LoggingSource;
using ErrorSource = Popover::ErrorSource;
