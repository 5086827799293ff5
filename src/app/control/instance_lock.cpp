/*
 * Builds this user's private runtime folder and the lock and socket paths inside it, and takes an
 * exclusive, non-blocking flock on the lock file. runtimeFolder has to succeed before acquire is
 * given its folder. On success the descriptor stays open in m_fd, because the lock lasts only as
 * long as it does, and the file then holds this process's id. A caller that loses the race reads
 * that id instead.
 */
#include "control/instance_lock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
} // namespace

QString Instance::runtimeFolder(QString *error)
{
    // Stores the reason only when the caller passed somewhere to put it, and returns an empty
    // string, which callers test with isEmpty.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);   // Qt's 0700 fallback
    if (base.isEmpty())
        return fail(QStringLiteral("no runtime folder (XDG_RUNTIME_DIR is not set)"));
    const QString folder = base + QStringLiteral("/kelvora");
    const QByteArray path = QFile::encodeName(folder);
    // An existing folder is accepted here but is not trusted: the checks below still apply to it.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("cannot create %1: %2").arg(folder, errnoText(errno)));
    struct stat st = {};
    // lstat, not stat: a symbolic link is seen as a link and fails the S_ISDIR test instead of
    // being followed.
    if (::lstat(path.constData(), &st) != 0)
        return fail(QStringLiteral("cannot inspect %1: %2").arg(folder, errnoText(errno)));
    // Someone else's folder, or a link to one, would let them answer in Kelvora's place.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return fail(QStringLiteral("%1 is not a folder of this user").arg(folder));
    // chmod runs only when the permission bits differ, for example 0755 becoming 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return fail(QStringLiteral("cannot restrict %1 to this user: %2").arg(folder, errnoText(errno)));
    return folder;
}

QString Instance::lockPath(const QString &folder) { return folder + QStringLiteral("/instance.lock"); }
QString Instance::socketPath(const QString &folder) { return folder + QStringLiteral("/control"); }

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);   // releases the lock; the file stays for the next holder
}

InstanceLock::State InstanceLock::acquire(const QString &folder)
{
    // A second call while the lock is held succeeds without opening the file again.
    if (m_fd >= 0)
        return State::acquired;
    const QByteArray path = QFile::encodeName(Instance::lockPath(folder));
    // O_NOFOLLOW refuses a link in place of the file; O_CLOEXEC keeps started programs from
    // inheriting the descriptor and with it the lock.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(path), errnoText(errno));
        return State::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because pread and close may overwrite it.
        const int why = errno;
        char text[32] = {};
        // Reads at most 31 bytes so the buffer keeps its terminating zero; "4242\n" trims to 4242,
        // and text that is not a number gives 0.
        const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
        m_holderPid = got > 0 ? QByteArray(text, got).trimmed().toLongLong() : 0;
        ::close(fd);
        if (why == EWOULDBLOCK)
            return State::heldByOther;
        m_error = QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(path), errnoText(why));
        return State::failed;
    }
    // Truncating first matters: "99\n" written over "12345\n" without it would leave "99345\n".
    const QByteArray pid = QByteArray::number(::getpid()) + '\n';
    // Should this fail, the lock holds all the same; only the id a second start shows would be missing.
    [[maybe_unused]] const bool written =
        ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0) == pid.size();
    m_fd = fd;
    return State::acquired;
}
