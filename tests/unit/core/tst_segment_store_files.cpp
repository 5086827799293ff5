// The store's file layer: modes from the first byte (0600 files, 0700 directories, whatever the umask), the atomic
// write (nothing left behind, the old content on failure), the append with its tail check, and the small helpers.
#include "file_access.h"
#include "store_fixture.h"

#include <QTest>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace StoreTest;

namespace {

// Restores the umask on scope exit.
struct Umask
{
    mode_t previous;
    // previous keeps the mask that ::umask returned, the one in force before the test set its own,
    // so the destructor can put it back even when a QVERIFY returns from the slot early.
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }
};

// Hidden and system entries are included so a leftover temporary shows up whatever its name, and
// "." and ".." are dropped so an empty directory gives an empty list; sorting by name makes the
// result comparable with a literal list.
QStringList allEntries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each slot makes its own QTemporaryDir, so no test sees another's files; all of them go through
// the same files pointer.
class TestSegmentStoreFiles : public QObject
{
    Q_OBJECT
    FileAccess *files = FileAccess::real();

private Q_SLOTS:
    void atomicWriteCreatesAndReplaces()
    {
        // With umask 0 nothing strips group or other bits, so a 0600 result can only come from the
        // write itself.
        Umask mask(0);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"processes-2025-03-14.jsonl"_qs);
        QVERIFY(files->writeFileAtomically(path, "one\n"));
        QCOMPARE(readBytes(path), QByteArray("one\n"));
        QCOMPARE(modeOf(path), 0600);
        // Replacing a file someone made world-readable: the new file is 0600 from its first byte.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther));
        // The old file is read/write for others at this point; 0600 afterwards shows the
        // replacement does not take over the old file's mode.
        QVERIFY(files->writeFileAtomically(path, "two\n"));
        QCOMPARE(readBytes(path), QByteArray("two\n"));
        QCOMPARE(modeOf(path), 0600);
        // An empty payload still leaves a zero-length file rather than removing the target.
        QVERIFY(files->writeFileAtomically(path, ""));
        QVERIFY(QFile::exists(path));
        QCOMPARE(readBytes(path), QByteArray());
        // Only the target is left, so none of the three writes left a temporary behind.
        QCOMPARE(allEntries(dir.path()), QStringList{u"processes-2025-03-14.jsonl"_qs});   // no temporary left
    }

    // Watch the directory while large writes run: every temporary file ever seen is already 0600.
    void temporaryFileIsPrivateFromTheStart()
    {
        Umask mask(0);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"big.jsonl"_qs);
        // 48 MiB keeps each write running long enough for the polling thread to catch the
        // temporary file in the directory.
        const QByteArray data(48 * 1024 * 1024, 'x');
        std::atomic<bool> done{false};
        std::atomic<int> seen{0};
        std::atomic<int> wrongMode{-1};
        const QByteArray dirName = QFile::encodeName(dir.path());
        // The watcher reopens the directory on every pass until done is set, stats each entry
        // whose name contains ".tmp", counts it in seen and stores any mode other than 0600 in
        // wrongMode, where -1 means no such mode was seen.
        std::thread watcher([&] {
            while (!done.load()) {
                DIR *d = ::opendir(dirName.constData());
                if (!d)
                    continue;
                while (const dirent *e = ::readdir(d)) {
                    if (std::strstr(e->d_name, ".tmp") == nullptr)
                        continue;
                    struct stat st;
                    const QByteArray full = dirName + '/' + e->d_name;
                    // stat can fail when the temporary is renamed away between readdir and stat;
                    // such an entry is simply not counted.
                    if (::stat(full.constData(), &st) == 0) {
                        ++seen;
                        if ((st.st_mode & 07777) != 0600)
                            wrongMode = static_cast<int>(st.st_mode & 07777);
                    }
                }
                ::closedir(d);
            }
        });
        // Up to 20 writes, stopping as soon as the watcher has seen one temporary.
        for (int i = 0; i < 20 && seen.load() == 0; ++i)
            QVERIFY(files->writeFileAtomically(path, data));
        // done has to be set before join, or the watcher loop never ends and join waits forever.
        done = true;
        watcher.join();
        // With nothing seen the race was lost, so the test skips instead of passing without having
        // checked anything.
        if (seen.load() == 0)
            QSKIP("the temporary file was never caught in the act");
        // A temporary seen at 0644, for example, would have left 0644 here instead of -1.
        QCOMPARE(wrongMode.load(), -1);
    }

    void atomicWriteFailureKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a.jsonl"_qs);
        QVERIFY(files->writeFileAtomically(path, "old\n"));
        // The target is a directory now: rename fails, the temporary is removed.
        const QString blocked = dir.filePath(u"blocked"_qs);
        // Creating blocked/inner makes the target a non-empty directory, so renaming the temporary
        // onto it fails.
        QVERIFY(QDir().mkpath(blocked + u"/inner"_qs));
        const FileResult r = files->writeFileAtomically(blocked, "new\n");
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        // Only the earlier file and the blocking directory remain, so the failed write removed its
        // temporary.
        QCOMPARE(allEntries(dir.path()), (QStringList{u"a.jsonl"_qs, u"blocked"_qs}));
        // A missing directory fails cleanly.
        QVERIFY(!files->writeFileAtomically(dir.filePath(u"missing/a.jsonl"_qs), "x"));
        // Neither failed write touched the file written first.
        QCOMPARE(readBytes(path), QByteArray("old\n"));
    }

    // Each row gives the content before, whether a repair is expected, and the content after
    // appending "L\n". A last line without "\n" gets one first, so "a" becomes "a\nL\n"; a lone
    // trailing CR also counts as unterminated, so "a\r" becomes "a\r\nL\n". An empty file needs no
    // repair.
    void appendWithTailCheck_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("repaired");
        QTest::addColumn<QByteArray>("after");
        QTest::addRow("empty file") << QByteArray() << false << QByteArray("L\n");
        QTest::addRow("terminated") << QByteArray("a\n") << false << QByteArray("a\nL\n");
        QTest::addRow("unterminated") << QByteArray("a") << true << QByteArray("a\nL\n");
        QTest::addRow("ends in CR") << QByteArray("a\r") << true << QByteArray("a\r\nL\n");
    }
    void appendWithTailCheck()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, repaired);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a.jsonl"_qs);
        writeBytes(path, before);
        const auto r = files->appendWithTailCheck(path, "L\n");
        QVERIFY(r.ok);
        QCOMPARE(r.repairedTail, repaired);
        QCOMPARE(readBytes(path), after);
    }

    void appendToAMissingFileFailsToOpen()
    {
        QTemporaryDir dir;
        // Nothing was written beforehand, so the path does not exist.
        const auto r = files->appendWithTailCheck(dir.filePath(u"none.jsonl"_qs), "L\n");
        QVERIFY(!r.ok);
        QVERIFY(r.openFailed);
        // openFailed tells this case apart from other failures, and the path is still absent
        // afterwards.
        QVERIFY(!QFile::exists(dir.filePath(u"none.jsonl"_qs)));   // append never creates
    }

    void makeDirectoriesIs0700()
    {
        Umask mask(0);
        QTemporaryDir dir;
        const QString deep = dir.filePath(u"a/b/c"_qs);
        QVERIFY(files->makeDirectories(deep));
        // Every directory the call created, not only the last one, is 0700 even with umask 0.
        for (const QString &p : {dir.filePath(u"a"_qs), dir.filePath(u"a/b"_qs), deep})
            QCOMPARE(modeOf(p), 0700);
        // Calling it again on an existing tree succeeds.
        QVERIFY(files->makeDirectories(deep));   // already there
        writeBytes(dir.filePath(u"file"_qs), "x");
        // A regular file in the middle of the path makes creation fail.
        QVERIFY(!files->makeDirectories(dir.filePath(u"file/sub"_qs)));
    }

    void permissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a"_qs);
        writeBytes(path, "x");
        QVERIFY(files->setPermissions(path, 0600));
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(files->setPermissions(dir.path(), 0700));
        QCOMPARE(modeOf(dir.path()), 0700);
        // A path with nothing there counts as success.
        QVERIFY(files->setPermissions(dir.filePath(u"missing"_qs), 0600));   // nothing there: nothing to do
    }

    void listRemoveCopy()
    {
        QTemporaryDir dir;
        writeBytes(dir.filePath(u"a.jsonl"_qs), "a");
        writeBytes(dir.filePath(u".hidden"_qs), "h");
        writeBytes(dir.filePath(u"sub/b.jsonl"_qs), "b");
        // With false the hidden entry is left out; sub is listed but not what it holds. The result
        // is sorted here because the test does not rely on listing order.
        auto visible = files->listDirectory(dir.path(), false);
        QVERIFY(visible);
        visible->sort();
        QCOMPARE(*visible, (QStringList{u"a.jsonl"_qs, u"sub"_qs}));
        auto all = files->listDirectory(dir.path(), true);
        // With hidden entries included there are three: a.jsonl, .hidden and sub.
        QCOMPARE(all->size(), 3);
        QString error;
        // A missing directory gives no value and fills the error string.
        QVERIFY(!files->listDirectory(dir.filePath(u"missing"_qs), true, &error));
        QVERIFY(!error.isEmpty());

        QVERIFY(files->copyFile(dir.filePath(u"a.jsonl"_qs), dir.filePath(u"sub/a.jsonl"_qs)));
        QCOMPARE(readBytes(dir.filePath(u"sub/a.jsonl"_qs)), QByteArray("a"));
        QCOMPARE(modeOf(dir.filePath(u"sub/a.jsonl"_qs)), 0600);
        // An existing destination is refused and its content stays as it was.
        QVERIFY(!files->copyFile(dir.filePath(u"a.jsonl"_qs), dir.filePath(u"sub/b.jsonl"_qs)));   // never over a file
        QCOMPARE(readBytes(dir.filePath(u"sub/b.jsonl"_qs)), QByteArray("b"));

        // sub still holds two files and is removed as a whole; removing it again fails, unlike
        // setPermissions on a missing path.
        QVERIFY(files->remove(dir.filePath(u"sub"_qs)));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"sub"_qs)));
        QVERIFY(!files->remove(dir.filePath(u"sub"_qs)));
        QVERIFY(files->exists(dir.filePath(u"a.jsonl"_qs)));
        QVERIFY(!files->exists(dir.filePath(u"sub"_qs)));
    }

    void readFile()
    {
        QTemporaryDir dir;
        // The size is 17 bytes past a whole number of MiB, so it is no multiple of a power-of-two
        // buffer size; i * 31 truncated to char gives varying bytes (i = 9 gives 279, stored as
        // 23), so a misplaced chunk would not compare equal.
        QByteArray big(3 * 1024 * 1024 + 17, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i * 31);
        writeBytes(dir.filePath(u"big"_qs), big);
        QCOMPARE(files->readFile(dir.filePath(u"big"_qs)).value(), big);
        writeBytes(dir.filePath(u"empty"_qs), QByteArray());
        // An empty file reads as an empty value, not as a failure.
        QCOMPARE(files->readFile(dir.filePath(u"empty"_qs)).value(), QByteArray());
    }

    // Only "nothing there" is missing; whatever else keeps a file from being read is said, and nothing waits or grows
    // without bound (a FIFO would block a plain open, a device never ends).
    void readFileRefuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("message");
        QTest::addRow("nothing there") << u"missing"_qs << true << u"No such file or directory"_qs;
        QTest::addRow("directory") << u"dir"_qs << false << u"Is a directory"_qs;
        QTest::addRow("FIFO") << u"fifo"_qs << false << u"not a regular file"_qs;
        QTest::addRow("device") << u"/dev/zero"_qs << false << u"not a regular file"_qs;
        QTest::addRow("symlink loop") << u"loop"_qs << false << u"Too many levels of symbolic links"_qs;
        QTest::addRow("too large") << u"huge"_qs << false << u"larger than 64 MiB"_qs;
    }
    void readFileRefuses()
    {
        QFETCH(QString, name);
        QFETCH(bool, missing);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"dir"_qs));
        // A FIFO with no writer, which a plain open for reading would block on.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(u"fifo"_qs)).constData(), 0600), 0);
        // The symlink points at itself, so resolving it loops.
        QCOMPARE(::symlink("loop", QFile::encodeName(dir.filePath(u"loop"_qs)).constData()), 0);
        QFile huge(dir.filePath(u"huge"_qs));
        // Resizing to one byte past kMaxReadSize makes a sparse file that trips the size limit
        // without writing that much data.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(FileAccess::kMaxReadSize + 1));   // sparse
        huge.close();
        ReadError error;
        // Absolute names such as /dev/zero are used as they stand; the others are relative to the
        // temporary directory.
        QVERIFY(!files->readFile(name.startsWith(u'/') ? name : dir.filePath(name), &error));
        QCOMPARE(error.missing, missing);
        QCOMPARE(error.message, message);
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestSegmentStoreFiles)
#include "tst_segment_store_files.moc"
