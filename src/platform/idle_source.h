#pragma once
// The system idle clock: seconds since the last keyboard, mouse or other input.
#include <QObject>
#include <QString>

class IdleSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Always finite and non-negative; drops towards 0 on input. 0 when the source cannot be read.
    [[nodiscard]] virtual double secondsSinceLastInput() = 0;
    [[nodiscard]] virtual QString backendName() const = 0;   // e.g. "x11-screensaver", "mutter", "none"

    // Where the desktop says when its clock crosses a mark, readers need not sample it: after watch(), markCrossed()
    // is posted once the clock reaches the seconds given, or drops below them (input came); a later watch()
    // replaces the mark. False when this source cannot watch: then sample it.
    enum class Crossing { reaches, dropsBelow };
    [[nodiscard]] virtual bool watch(Crossing /*crossing*/, double /*seconds*/) { return false; }
    virtual void unwatch() {}
    [[nodiscard]] virtual bool canWatch() const { return false; }

Q_SIGNALS:
    void markCrossed();
};
