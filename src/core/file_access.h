#pragma once
// The segment store's file layer: the handful of file operations the history needs, behind virtuals so tests can
// make chosen operations fail.
//
// Guarantees of the real implementation:
// - files are created with mode 0600 and directories with 0700 from the first byte (open(O_CREAT|O_EXCL, 0600),
//   mkdir(…, 0700)); nothing is ever chmod-ed down after a moment of being readable by others;
// - writeFileAtomically: temporary file in the same directory → write → fsync → rename over the target → fsync
//   the directory, so after a crash or a power loss the target holds either the old or the new content;
// - appendWithTailCheck: appends at the end in one write; when the file does not end in a line feed, a line feed is
//   written first so the new record starts on a line of its own.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

struct FileResult
{
    bool ok = true;
    QString error;   // strerror-style text when !ok
    [[nodiscard]] static FileResult success() { return {}; }
    [[nodiscard]] static FileResult failure(QString message) { return {false, std::move(message)}; }
    explicit operator bool() const { return ok; }
};

namespace FilePaths {
// The folder of a path ("." without a slash, "/" for an entry of the root) and its last component.
[[nodiscard]] QString parentOf(const QString &path);
[[nodiscard]] QString fileNameOf(const QString &path);
} // namespace FilePaths

// Why a file could not be read: `missing` only when nothing is at the path (ENOENT); everything else (no
// permission, a symlink loop, not a regular file, too large) is a file that is there but cannot be read.
struct ReadError
{
    bool missing = false;
    QString message;   // strerror-style text, or "not a regular file" / "larger than 64 MiB"
};

class FileAccess
{
public:
    // The most readFile() reads: the largest real day file is a few MiB; a device at a history path never ends.
    static constexpr qsizetype kMaxReadSize = qsizetype(64) << 20;

    virtual ~FileAccess();

    // The process's real file system.
    [[nodiscard]] static FileAccess *real();

    // Anything at the path (file, directory, dangling link excluded).
    [[nodiscard]] virtual bool exists(const QString &path) const;

    // The whole of a regular file of at most kMaxReadSize bytes; nullopt with *error set otherwise. Opened without
    // blocking, so a FIFO or a device at the path is refused instead of waited on.
    [[nodiscard]] virtual std::optional<QByteArray> readFile(const QString &path, ReadError *error = nullptr) const;

    // Replaces (or creates) the file so that it holds exactly `data`, atomically and durably; mode 0600.
    virtual FileResult writeFileAtomically(const QString &path, QByteArrayView data);

    // Replaces a small file's content in place with one write, left to the kernel's writeback as the history's
    // appends are (no flush, no temporary, no rename; the folder is synced only when it creates the file); mode 0600.
    // For a file rewritten often whose loss costs little (the liveness mark): a crash during the write may leave it
    // torn, never anything else changed.
    virtual FileResult overwriteInPlace(const QString &path, QByteArrayView data);

    // Appends `data` to an existing file and leaves it with mode 0600 (fchmod on the open file). `openFailed`: the
    // file could not be opened at all, nothing was written (`missing` when it does not exist); `repairedTail`: a line
    // feed was written first because the file did not end in one.
    struct AppendResult
    {
        bool ok = true;
        bool openFailed = false;
        bool repairedTail = false;
        QString error;
        bool missing = false;
    };
    virtual AppendResult appendWithTailCheck(const QString &path, QByteArrayView data);

    // chmod of an existing file or directory (nothing happens and true is returned when nothing is there).
    virtual FileResult setPermissions(const QString &path, unsigned mode);

    // Entry names of a directory (no "." / ".."); hidden entries only when asked for.
    [[nodiscard]] virtual std::optional<QStringList> listDirectory(const QString &path, bool includeHidden,
                                                                   QString *error = nullptr) const;

    // A file, or a directory with everything in it.
    virtual FileResult remove(const QString &path);

    // Copies a file to a new path that must not exist yet; the copy is created with mode 0600 and written atomically.
    virtual FileResult copyFile(const QString &from, const QString &to);

    // mkdir -p: every missing component is created with mode 0700.
    virtual FileResult makeDirectories(const QString &path);
};
