/*
 * Wraps the real FileAccess so that each override first asks fail(). When fail() says yes, the
 * call returns a failure in the same shape as the real one without touching the disk; otherwise it
 * hands the call to the base class. Tests choose failures by operation through failing or per call
 * through shouldFail, and read calls to see how often each operation was tried.
 */
#pragma once
// The real file layer, except that chosen operations fail on demand (append, rewrite, read, copy, …), so the
// store's failure paths run against real files.
#include "file_access.h"

#include <functional>
#include <map>
#include <set>

class FailingFileAccess final : public FileAccess
{
public:
    // overwriteInPlace has no Op of its own; it shares writeAtomically with writeFileAtomically,
    // so failing one fails both.
    enum class Op { read, writeAtomically, append, setPermissions, list, remove, copy, makeDirectories };

    // Fails every call of these operations (on any path).
    std::set<Op> failing;
    // Or decide per call: return true to fail.
    std::function<bool(Op, const QString &path)> shouldFail;
    // Calls seen, per operation (failed ones included).
    mutable std::map<Op, int> calls;

    std::optional<QByteArray> readFile(const QString &path, ReadError *error) const override
    {
        // The ReadError is filled only when the caller passed somewhere to put it; nullopt is
        // returned either way.
        if (fail(Op::read, path)) {
            if (error)
                *error = ReadError{false, QStringLiteral("Injected read failure")};
            return std::nullopt;
        }
        return FileAccess::readFile(path, error);
    }
    FileResult writeFileAtomically(const QString &path, QByteArrayView data) override
    {
        if (fail(Op::writeAtomically, path))
            return FileResult::failure(QStringLiteral("Injected write failure"));
        return FileAccess::writeFileAtomically(path, data);
    }
    FileResult overwriteInPlace(const QString &path, QByteArrayView data) override
    {
        // Decided under writeAtomically, the same entry writeFileAtomically uses.
        if (fail(Op::writeAtomically, path))
            return FileResult::failure(QStringLiteral("Injected write failure"));
        return FileAccess::overwriteInPlace(path, data);
    }
    AppendResult appendWithTailCheck(const QString &path, QByteArrayView data) override
    {
        if (fail(Op::append, path))
            return AppendResult{false, false, false, QStringLiteral("Injected append failure")};
        return FileAccess::appendWithTailCheck(path, data);
    }
    FileResult setPermissions(const QString &path, unsigned mode) override
    {
        if (fail(Op::setPermissions, path))
            return FileResult::failure(QStringLiteral("Injected chmod failure"));
        return FileAccess::setPermissions(path, mode);
    }
    std::optional<QStringList> listDirectory(const QString &path, bool includeHidden, QString *error) const override
    {
        if (fail(Op::list, path)) {
            if (error)
                *error = QStringLiteral("Injected listing failure");
            return std::nullopt;
        }
        return FileAccess::listDirectory(path, includeHidden, error);
    }
    FileResult remove(const QString &path) override
    {
        if (fail(Op::remove, path))
            return FileResult::failure(QStringLiteral("Injected remove failure"));
        return FileAccess::remove(path);
    }
    FileResult copyFile(const QString &from, const QString &to) override
    {
        // Only the source path is passed to shouldFail; the destination plays no part in the
        // decision.
        if (fail(Op::copy, from))
            return FileResult::failure(QStringLiteral("Injected copy failure"));
        return FileAccess::copyFile(from, to);
    }
    FileResult makeDirectories(const QString &path) override
    {
        if (fail(Op::makeDirectories, path))
            return FileResult::failure(QStringLiteral("Injected mkdir failure"));
        return FileAccess::makeDirectories(path);
    }

private:
    bool fail(Op op, const QString &path) const
    {
        // Counts before deciding, so failed calls are counted too; the mutable map lets the const
        // read and list overrides count as well.
        ++calls[op];
        // An operation in failing fails every call; otherwise shouldFail, when set, decides per
        // call from the path.
        return failing.count(op) > 0 || (shouldFail && shouldFail(op, path));
    }
};
