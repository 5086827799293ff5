/*
 * Reaches the running Kelvora by polling its control socket, or starts one and waits for it to
 * listen. find tries the socket once, then probes the instance lock to tell "nothing runs" from
 * "starting, not yet listening", and only in the second case waits up to 3 s. start launches the
 * tray program detached in its own session and polls for up to 10 s.
 */
#include "control/running_instance.h"

#include "control/instance_lock.h"
#include "programs.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <unistd.h>

namespace {
constexpr int kStartingWaitMs = 3000;
constexpr int kLaunchWaitMs = 10000;
constexpr int kPollMs = 10;

std::unique_ptr<ControlClient> connectWithin(const QString &socket, int ms)
{
    // The deadline is checked after each attempt, so even 0 ms makes exactly one attempt; each
    // attempt uses a fresh client.
    QDeadlineTimer deadline(ms);
    for (;;) {
        auto client = std::make_unique<ControlClient>();
        if (client->connectTo(socket))
            return client;
        if (deadline.hasExpired())
            return nullptr;
        // With the 3000 ms wait this comes to roughly 300 attempts.
        QThread::msleep(kPollMs);
    }
}
} // namespace

std::unique_ptr<ControlClient> RunningInstance::find(QString *error)
{
    // error must not be null. It is cleared so that a null result with an empty error means
    // nothing runs.
    error->clear();
    const QString folder = Instance::runtimeFolder(error);
    if (folder.isEmpty())
        return nullptr;
    const QString socket = Instance::socketPath(folder);
    if (auto client = connectWithin(socket, 0))
        return client;
    // If the probe takes the lock, nobody holds it. Its destructor releases the lock on return, so
    // a tray program started afterwards can take it.
    InstanceLock probe;
    switch (probe.acquire(folder)) {
    case InstanceLock::State::acquired:
        return nullptr;   // nobody holds it: nothing runs
    case InstanceLock::State::failed:
        *error = probe.error();
        return nullptr;
    case InstanceLock::State::heldByOther:
        break;
    }
    if (auto client = connectWithin(socket, kStartingWaitMs))
        return client;
    *error = QStringLiteral("Kelvora (pid %1) holds the instance lock but does not answer").arg(probe.holderPid());
    return nullptr;
}

std::unique_ptr<ControlClient> RunningInstance::start(QString *error)
{
    const QString folder = Instance::runtimeFolder(error);
    if (folder.isEmpty())
        return nullptr;
    QProcess process;
    process.setProgram(Programs::tray());
    process.setStandardInputFile(QProcess::nullDevice());
    // Append keeps the output of earlier starts in the same file.
    process.setStandardOutputFile(folder + QStringLiteral("/log"), QIODevice::Append);
    process.setStandardErrorFile(folder + QStringLiteral("/log"), QIODevice::Append);
    // Its own session: closing the terminal that ran this command must not hang it up.
    process.setChildProcessModifier([] { ::setsid(); });
    if (!process.startDetached()) {
        *error = QStringLiteral("cannot start Kelvora: %1").arg(process.errorString());
        return nullptr;
    }
    // This waits longer than find does, since the process has only just been launched.
    if (auto client = connectWithin(Instance::socketPath(folder), kLaunchWaitMs))
        return client;
    *error = QStringLiteral("Kelvora was started but did not answer within %1 s (its output is in %2/log)")
                 .arg(kLaunchWaitMs / 1000)
                 .arg(folder);
    return nullptr;
}
