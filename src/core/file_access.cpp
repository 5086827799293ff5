/*
 * Implements the file layer with raw POSIX calls on paths encoded by QFile::encodeName. Each
 * opening of a history file refuses a link at the last component, then uses fstat to check that
 * the open file is a regular file of the effective user before reading or writing. The check and
 * the use therefore apply to the same file. Failures become FileResult or ReadError texts built
 * from strerror. The Fd guard closes descriptors on early returns, and release() hands a
 * descriptor over where its close result must be checked. FileAccess::real() returns one
 * function-local static instance shared by the whole process.
 */
#include "file_access.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths reach the system calls in the local 8-bit file-name encoding, the inverse of the
// QFile::decodeName that listDirectory applies to entry names.
QByteArray native(const QString &path) { return QFile::encodeName(path); }

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Messages read "<what> <path>: <strerror text>", e.g. "Cannot remove <path>: No such file or
// directory".
FileResult errnoFailure(const QString &what, const QString &path, int err)
{
    return FileResult::failure(QStringLiteral("%1 %2: %3").arg(what, path, errnoText(err)));
}

// Closes on scope exit; close errors are reported only where they matter (after writing).
struct Fd
{
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // Gives up ownership without closing, so the caller can close() itself and check the result;
    // the destructor then does nothing.
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// History files are opened without following a symbolic link at the last component (O_NOFOLLOW: a link there
// fails with ELOOP) and must be regular files of this user: Kelvora never writes through a link someone put in
// its folder, nor into a file that belongs to someone else. Empty when the open file is fine.
QString foreignFileReason(const struct stat &st)
{
    // A directory reports the strerror text of EISDIR; a FIFO, socket or device reports "not a
    // regular file".
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? errnoText(EISDIR) : QStringLiteral("not a regular file");
    // Compared with the effective uid, the id under which this process creates its files.
    if (st.st_uid != ::geteuid())
        return QStringLiteral("owned by another user");
    return {};
}

// write(2) until everything is written (short writes and EINTR happen).
bool writeAll(int fd, const char *data, qsizetype size)
{
    // Each pass writes what is left. A short write advances the pointer and goes on. EINTR retries
    // the same range. Any other error returns false, leaving errno for the caller's message.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// fsync of a directory makes a rename in it durable.
int syncDirectory(const QString &dir)
{
    // Returns 0 on success or the errno of the failing open or fsync; the close of this read-only
    // descriptor is not checked.
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int rc = ::fsync(fd);
    const int err = rc == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

} // namespace

QString FilePaths::parentOf(const QString &path)
{
    // Examples: "a/b/c" gives "a/b", "file" gives ".", "/file" gives "/". A trailing slash is not
    // stripped, so "a/b/" gives "a/b".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Without a slash lastIndexOf is -1, so mid(0) returns the whole path.
QString FilePaths::fileNameOf(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

FileAccess::~FileAccess() = default;

FileAccess *FileAccess::real()
{
    // Constructed on first use and shared by every caller for the life of the process.
    static FileAccess instance;
    return &instance;
}

bool FileAccess::exists(const QString &path) const
{
    struct stat st;
    // stat follows links, so a link whose target is gone counts as absent.
    return ::stat(native(path).constData(), &st) == 0;
}

std::optional<QByteArray> FileAccess::readFile(const QString &path, ReadError *error) const
{
    // Fills *error only when the caller passed one; `missing` becomes true only through fail()
    // with ENOENT.
    auto failWith = [&](const QString &message, bool missing = false) -> std::optional<QByteArray> {
        if (error)
            *error = ReadError{missing, message};
        return std::nullopt;
    };
    auto fail = [&](int err) { return failWith(errnoText(err), err == ENOENT); };
    // With kMaxReadSize at 64 << 20 bytes, the text reads "larger than 64 MiB".
    const QString tooLarge = QStringLiteral("larger than %1 MiB").arg(kMaxReadSize >> 20);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Fd fd(::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (fd.fd < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd.fd, &st) != 0)
        return fail(errno);
    if (const QString reason = foreignFileReason(st); !reason.isEmpty())
        return failWith(reason);
    // A file already over the cap is refused before anything is read.
    if (st.st_size > kMaxReadSize)
        return failWith(tooLarge);
    QByteArray data;
    // The size is a hint: the file may grow while we read, so read until end of file (or the cap).
    qsizetype capacity = st.st_size > 0 ? static_cast<qsizetype>(st.st_size) + 1 : 4096;
    data.resize(capacity);
    qsizetype used = 0;
    for (;;) {
        // Reached only once reads have filled a buffer of kMaxReadSize + 1, the largest the
        // doubling allows. A file that grew past the cap is therefore refused, not cut off.
        if (used > kMaxReadSize)
            return failWith(tooLarge);
        // A full buffer doubles, capped at kMaxReadSize + 1, so at most one byte past the cap is
        // ever read.
        if (used == data.size())
            data.resize(std::min(data.size() * 2, kMaxReadSize + 1));
        const ssize_t n = ::read(fd.fd, data.data() + used, static_cast<size_t>(data.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            break;
        used += n;
    }
    // Drops the unused end of the buffer so the result holds exactly the bytes read.
    data.resize(used);
    return data;
}

FileResult FileAccess::writeFileAtomically(const QString &path, QByteArrayView data)
{
    // A link or someone else's file at the path is refused, not replaced: it was not Kelvora's to remove.
    struct stat st;
    // lstat looks at a link itself, not its target. When nothing is at the path yet, lstat fails
    // and creation goes ahead.
    if (::lstat(native(path).constData(), &st) == 0) {
        const QString reason = S_ISLNK(st.st_mode) ? QStringLiteral("it is a symbolic link") : foreignFileReason(st);
        if (!reason.isEmpty())
            return FileResult::failure(QStringLiteral("Cannot replace %1: %2").arg(path, reason));
    }
    const QString dir = FilePaths::parentOf(path);
    // A hidden name with a non-history extension: listings skip it and pruning never takes it for a day file.
    QString temp;
    int fd = -1;
    // Up to 16 random names are tried, and only EEXIST (a name already taken) leads to another
    // try; any other open error ends at once. O_EXCL never opens an existing file, so the
    // temporary is always new to this call.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir + QStringLiteral("/.") + FilePaths::fileNameOf(path) + QLatin1Char('.')
            + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
        // Mode 0600 from the first byte: the file never exists with wider permissions.
        fd = ::open(native(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return errnoFailure(QStringLiteral("Cannot create"), temp, errno);
    }
    // Every one of the 16 names was already taken.
    if (fd < 0)
        return errnoFailure(QStringLiteral("Cannot create"), temp, EEXIST);
    Fd guard(fd);
    // From here the temporary exists, so each failure removes it before reporting; the message
    // names the target path, not the temporary.
    auto failAndUnlink = [&](const QString &what, int err) {
        ::unlink(native(temp).constData());
        return errnoFailure(what, path, err);
    };
    // The umask may have removed bits; set exactly 0600 before any content is written.
    if (::fchmod(fd, 0600) != 0)
        return failAndUnlink(QStringLiteral("Cannot set permissions of"), errno);
    if (!writeAll(fd, data.data(), data.size()))
        return failAndUnlink(QStringLiteral("Cannot write"), errno);
    if (::fsync(fd) != 0)
        return failAndUnlink(QStringLiteral("Cannot flush"), errno);
    // The close result is checked because some file systems report write errors only at close.
    // release() keeps the guard from closing the same descriptor again.
    if (::close(guard.release()) != 0)
        return failAndUnlink(QStringLiteral("Cannot close"), errno);
    // Within one directory, rename swaps the target in a single step; that is why the temporary is
    // made beside it. Readers see the old file or the new one, never a partial one.
    if (::rename(native(temp).constData(), native(path).constData()) != 0)
        return failAndUnlink(QStringLiteral("Cannot replace"), errno);
    // After a successful rename the new content is already in place, so a failed directory sync
    // reports an error without removing anything.
    if (const int err = syncDirectory(dir); err != 0)
        return errnoFailure(QStringLiteral("Cannot flush the directory of"), path, err);
    return FileResult::success();
}

FileResult FileAccess::overwriteInPlace(const QString &path, QByteArrayView data)
{
    const QByteArray name = native(path);
    bool created = false;
    // O_NOFOLLOW refuses a link at the path; O_NONBLOCK keeps a FIFO from blocking the open.
    Fd fd(::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Only a missing file is created. If a file appears between the two opens, O_EXCL makes the
    // create fail, and that errno is the one reported.
    if (fd.fd < 0 && errno == ENOENT) {
        created = true;
        fd.fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd.fd < 0)
        return errnoFailure(QStringLiteral("Cannot open"), path, errno);
    struct stat st;
    if (::fstat(fd.fd, &st) != 0)
        return errnoFailure(QStringLiteral("Cannot open"), path, errno);
    if (const QString reason = foreignFileReason(st); !reason.isEmpty())
        return FileResult::failure(QStringLiteral("Cannot write to %1: %2").arg(path, reason));
    // Permissions are changed only when they differ: a file at 0644 becomes 0600. The 07777 mask
    // keeps the permission, setuid, setgid and sticky bits and drops the file type.
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.fd, 0600) != 0)
        return errnoFailure(QStringLiteral("Cannot set permissions of"), path, errno);
    qsizetype done = 0;
    while (done < data.size()) {
        // pwrite at explicit offsets counted from 0 writes over the old content from its start
        // without moving a file position; a short write continues at the next offset.
        const ssize_t n = ::pwrite(fd.fd, data.data() + done, static_cast<size_t>(data.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errnoFailure(QStringLiteral("Cannot write"), path, errno);
        done += n;
    }
    // When the new content is shorter, the old tail is cut. Writing 10 bytes over a 30-byte file
    // leaves 20 stale bytes until ftruncate sets the size to 10. The call is skipped when the
    // sizes already match.
    if (st.st_size != data.size() && ::ftruncate(fd.fd, data.size()) != 0)
        return errnoFailure(QStringLiteral("Cannot write"), path, errno);
    if (::close(fd.release()) != 0)
        return errnoFailure(QStringLiteral("Cannot close"), path, errno);
    // Only a newly created file adds a directory entry that must reach the disk; an existing
    // file's entry is already there.
    if (created)
        if (const int err = syncDirectory(FilePaths::parentOf(path)); err != 0)
            return errnoFailure(QStringLiteral("Cannot flush the directory of"), path, err);
    return FileResult::success();
}

FileAccess::AppendResult FileAccess::appendWithTailCheck(const QString &path, QByteArrayView data)
{
    AppendResult result;
    // O_RDWR rather than write-only, because the last byte is read with pread before the append.
    Fd fd(::open(native(path).constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.fd < 0) {
        result.ok = false;
        result.openFailed = true;
        // openFailed tells the caller that nothing was written; missing lets it tell an absent
        // file from one it cannot open.
        result.missing = errno == ENOENT;
        result.error = errnoFailure(QStringLiteral("Cannot open"), path, errno).error;
        return result;
    }
    auto fail = [&](const QString &what, int err) {
        result.ok = false;
        result.error = errnoFailure(what, path, err).error;
        return result;
    };
    struct stat st;
    if (::fstat(fd.fd, &st) != 0)
        return fail(QStringLiteral("Cannot open"), errno);
    // A file of the wrong kind or owner is handled as not opened, and nothing is written to it.
    if (const QString reason = foreignFileReason(st); !reason.isEmpty()) {
        result.ok = false;
        result.openFailed = true;
        result.error = QStringLiteral("Cannot write to %1: %2").arg(path, reason);
        return result;
    }
    const off_t size = st.st_size;
    QByteArray text;
    if (size > 0) {
        char last = 0;
        ssize_t n;
        do {
            // Reads only the final byte, at offset size - 1, retrying on EINTR.
            n = ::pread(fd.fd, &last, 1, size - 1);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return fail(QStringLiteral("Cannot read"), errno);
        // A read of 0 bytes (the file shrank since fstat) is handled like a missing line feed.
        // Example: a file ending in "}" with no line feed gets "\n" followed by the data, in the
        // same single write.
        if (n != 1 || last != '\n') {
            result.repairedTail = true;
            text.reserve(data.size() + 1);
            text.append('\n');
        }
    }
    // One write of the whole line (O_APPEND): a killed process leaves either nothing or the complete line.
    const char *bytes = data.data();
    qsizetype count = data.size();
    // Without a repair the caller's bytes are written as they are, with no copy.
    if (result.repairedTail) {
        text.append(data);
        bytes = text.constData();
        count = text.size();
    }
    // With O_APPEND each write lands at the current end of file, whatever the size read earlier.
    if (!writeAll(fd.fd, bytes, count))
        return fail(QStringLiteral("Cannot write to"), errno);
    // Every history file touched ends up owner-only, also one someone loosened meanwhile.
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.fd, 0600) != 0)
        return fail(QStringLiteral("Cannot set permissions of"), errno);
    return result;
}

FileResult FileAccess::setPermissions(const QString &path, unsigned mode)
{
    // Never through a link (chmod follows one, and its target would take these permissions): a link is refused.
    if (::fchmodat(AT_FDCWD, native(path).constData(), static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW) != 0) {
        // Nothing at the path is not an error.
        if (errno == ENOENT)
            return FileResult::success();
        // The code takes EOPNOTSUPP from fchmodat with AT_SYMLINK_NOFOLLOW to mean that a link is
        // at the path.
        if (errno == EOPNOTSUPP)
            return FileResult::failure(QStringLiteral("Cannot set permissions of %1: it is a symbolic link").arg(path));
        return errnoFailure(QStringLiteral("Cannot set permissions of"), path, errno);
    }
    return FileResult::success();
}

std::optional<QStringList> FileAccess::listDirectory(const QString &path, bool includeHidden, QString *error) const
{
    DIR *dir = ::opendir(native(path).constData());
    if (!dir) {
        if (error)
            *error = errnoText(errno);
        return std::nullopt;
    }
    QStringList names;
    // readdir returns null both at the end and on an error. errno is cleared first, so a nonzero
    // value afterwards marks an error.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // Hidden means a leading dot, which includes the temporaries that writeFileAtomically
        // creates.
        if (!includeHidden && name[0] == '.')
            continue;
        names.append(QFile::decodeName(name));
    }
    // Saved before closedir, which may change errno.
    const int err = errno;
    ::closedir(dir);
    if (err != 0) {
        if (error)
            *error = errnoText(err);
        return std::nullopt;
    }
    return names;
}

FileResult FileAccess::remove(const QString &path)
{
    struct stat st;
    // lstat, so a link is itself removed and never followed into its target's directory.
    if (::lstat(native(path).constData(), &st) != 0)
        return errnoFailure(QStringLiteral("Cannot remove"), path, errno);
    if (S_ISDIR(st.st_mode)) {
        QString error;
        // Hidden entries are listed too; otherwise rmdir would fail on a directory that still
        // holds them.
        const auto names = listDirectory(path, true, &error);
        if (!names)
            return FileResult::failure(QStringLiteral("Cannot list %1: %2").arg(path, error));
        // Removal stops at the first failure, and entries already removed stay removed.
        for (const QString &name : *names)
            if (FileResult r = remove(path + QLatin1Char('/') + name); !r)
                return r;
        if (::rmdir(native(path).constData()) != 0)
            return errnoFailure(QStringLiteral("Cannot remove"), path, errno);
        return FileResult::success();
    }
    if (::unlink(native(path).constData()) != 0)
        return errnoFailure(QStringLiteral("Cannot remove"), path, errno);
    return FileResult::success();
}

FileResult FileAccess::copyFile(const QString &from, const QString &to)
{
    // Checked first because writeFileAtomically on its own would replace an existing target.
    if (exists(to))
        return errnoFailure(QStringLiteral("Cannot copy to"), to, EEXIST);
    ReadError error;
    const auto data = readFile(from, &error);
    if (!data)
        return FileResult::failure(QStringLiteral("Cannot read %1: %2").arg(from, error.message));
    return writeFileAtomically(to, *data);
}

FileResult FileAccess::makeDirectories(const QString &path)
{
    if (path.isEmpty())
        return FileResult::failure(QStringLiteral("Cannot create a directory without a name"));
    struct stat st;
    // stat follows links, so a link to a directory counts as an existing directory; anything else
    // at the path fails with ENOTDIR.
    if (::stat(native(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return FileResult::success();
        return errnoFailure(QStringLiteral("Cannot create directory"), path, ENOTDIR);
    }
    const QString parent = FilePaths::parentOf(path);
    // Parents are created first, by recursion. parentOf ends at "/" or ".", which are their own
    // parents, and this guard stops there. mkdir's EEXIST counts as success, since another process
    // may have made the folder after the stat.
    if (parent != path)
        if (FileResult r = makeDirectories(parent); !r)
            return r;
    // Mode 0700 from the start; the umask can only take bits away.
    if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST)
        return errnoFailure(QStringLiteral("Cannot create directory"), path, errno);
    return FileResult::success();
}
