#pragma once
// One Kelvora per person: an exclusive lock on a file in the user's runtime folder. Whoever writes history holds
// it. The kernel drops the lock when its holder dies, so a lock left by a killed process is simply taken over.
#include <QString>

namespace Instance {
// <XDG_RUNTIME_DIR>/kelvora, created 0700 and checked to be the user's own real folder; empty (with `error`) when
// that cannot be ensured.
[[nodiscard]] QString runtimeFolder(QString *error = nullptr);
[[nodiscard]] QString lockPath(const QString &folder);
[[nodiscard]] QString socketPath(const QString &folder);
} // namespace Instance

class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    enum class State { acquired, heldByOther, failed };
    // Tries once, without waiting. On success the file holds this process's id.
    State acquire(const QString &folder);
    [[nodiscard]] bool isHeld() const { return m_fd >= 0; }
    // The holder's process id as it wrote it (0 when unknown), after heldByOther.
    [[nodiscard]] qint64 holderPid() const { return m_holderPid; }
    [[nodiscard]] const QString &error() const { return m_error; }

private:
    int m_fd = -1;
    qint64 m_holderPid = 0;
    QString m_error;
};
