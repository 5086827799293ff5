// `kelvora history DAY`, run as a program: the records as a rewrite would write them on stdout, the summary on
// stderr, nothing for a day without a file, exit 2 for an unreadable or missing file, and a day read from the data
// folder.
#include "config.h"
#include "segment_store.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `kelvora history ARGS` outside the test host (its data folders are the real ones, under XDG_DATA_HOME).
// signedInAs: the account the command finds signed in (none by default). asNobody: as user nobody, running
// `program` (a copy nobody can reach) instead of the built binary.
Result history(const QStringList &args, const QString &xdgDataHome = {}, bool asNobody = false,
               const QString &signedInAs = {}, const QString &program = TestSupport::builtProgram(u"kelvora"_qs))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"KELVORA_TEST_HOST"_qs);
    if (!xdgDataHome.isEmpty()) {
        env.insert(u"XDG_DATA_HOME"_qs, xdgDataHome);
        env.insert(u"XDG_RUNTIME_DIR"_qs, xdgDataHome);   // no running Kelvora to ask who is signed in
    }
    p.setProcessEnvironment(env);
    if (!TestSupport::setSignedInUser(signedInAs))
        return {};
    if (asNobody)
        p.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
    p.start(program, QStringList{u"history"_qs} + args);
    Result r;
    if (!p.waitForFinished(30'000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

Segment record(const QString &app, qint64 start, qint64 end, std::optional<qint64> synced = std::nullopt)
{
    return Segment{QUuid::createUuid(), Config::dayKeyForMs(start), app, u"title / \"x\" é"_qs, start, end,
                   SegmentType::process, synced};
}
QByteArray line(const Segment &s) { return s.toJSONLine().value(); }

} // namespace

class TestHistoryCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(TestSupport::builtProgram(u"kelvora"_qs))); }

    void printsWhatARewriteWouldWrite()
    {
        QTemporaryDir dir;
        const qint64 t = TestSupport::localMs(2025, 3, 14, 9, 0);
        const Segment a = record(u"A"_qs, t, t);
        Segment aClosed = a;
        aClosed.endTime = t + 60'000;
        const Segment b = record(u"B"_qs, t + 60'000, t + 120'000, t + 200'000);
        const Segment c = record(u"C"_qs, t + 120'000, t + 180'000);
        // CR LF, a welded pair, a garbled line, a blank line, and no final line feed.
        const QByteArray content = line(a) + "\r\n" + line(b) + line(c) + "\ngarbage\n\n" + line(aClosed);
        const QString path = dir.filePath(u"processes-2025-03-14.jsonl"_qs);
        write(path, content);
        const Result r = history({path});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, SegmentStore::historyFileContent({aClosed, b, c}));
        QCOMPARE(r.out, SegmentStore::historyFileContent(SegmentStore::readHistory(path).history.segments));
        QCOMPARE(r.err, QByteArray("records=3 superseded=1 welded=2 unreadable=1\n"));
        // The file itself is only read.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    void emptyFile()
    {
        QTemporaryDir dir;
        write(dir.filePath(u"e.jsonl"_qs), "");
        const Result r = history({dir.filePath(u"e.jsonl"_qs)});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, QByteArray("records=0 superseded=0 welded=0 unreadable=0\n"));
    }

    // A path that names nothing is a mistake, not an empty day (a day without a file is one: see dateArguments).
    void missingFileIsAnError()
    {
        QTemporaryDir dir;
        const Result r = history({dir.filePath(u"none.jsonl"_qs)});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains("no such file"), r.err.constData());
    }

    void notUtf8IsUnreadable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"bad.jsonl"_qs);
        write(path, line(record(u"A"_qs, 1000, 2000)) + "\n\xc0\xaf\n");
        const Result r = history({path});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains(path.toUtf8()) && r.err.contains("not valid UTF-8"), r.err.constData());
    }

    void permissionDeniedIsUnreadable()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ExeOther));
        const QString path = dir.filePath(u"secret.jsonl"_qs);
        write(path, line(record(u"A"_qs, 1000, 2000)) + '\n');
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        // As root every file is readable: drop to nobody for the child, running a copy of the program that nobody
        // can reach (the build tree may lie in a folder others cannot enter).
        const bool root = ::geteuid() == 0;
        QTemporaryDir copyDir;
        const QString copy = copyDir.filePath(u"kelvora"_qs);
        if (root) {
            QVERIFY(QFile::copy(TestSupport::builtProgram(u"kelvora"_qs), copy));
            const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadOther | QFileDevice::ExeOther;
            QVERIFY(QFile::setPermissions(copyDir.path(), everyone) && QFile::setPermissions(copy, everyone));
        }
        const Result r = history({path}, {}, root, {}, root ? copy : TestSupport::builtProgram(u"kelvora"_qs));
        if (root && (r.exitCode == 99 || r.exitCode == 127 || r.exitCode == -1))
            QSKIP(qPrintable(u"cannot run a copy of the program as nobody here (exit %1): "_qs.arg(r.exitCode)
                             + QString::fromLocal8Bit(r.err)));
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains("cannot read") && r.err.contains("Permission denied"), r.err.constData());
    }

    // Whatever is at the path but cannot be read as a history file says why and exits 2; nothing blocks on a FIFO
    // or grows without end on a device.
    void unreadableTargets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("reason");
        QTest::addRow("directory") << u"dir"_qs << QByteArray("Is a directory");
        QTest::addRow("FIFO") << u"fifo.jsonl"_qs << QByteArray("not a regular file");
        QTest::addRow("device") << u"/dev/zero"_qs << QByteArray("not a regular file");
        QTest::addRow("symlink loop") << u"loop.jsonl"_qs << QByteArray("Too many levels of symbolic links");
    }
    void unreadableTargets()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, reason);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"dir"_qs));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(u"fifo.jsonl"_qs)).constData(), 0600), 0);
        QCOMPARE(::symlink("loop.jsonl", QFile::encodeName(dir.filePath(u"loop.jsonl"_qs)).constData()), 0);
        const Result r = history({name.startsWith(u'/') ? name : dir.filePath(name)});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains("cannot read") && r.err.contains(reason), r.err.constData());
    }

    // A day reads that day's file of the signed-in account's folder (the signed-out one when nobody is), or --user's.
    void dateArguments()
    {
        QTemporaryDir xdg;
        const qint64 t = TestSupport::localMs(2025, 3, 14, 9, 0);
        const Segment signedOut = record(u"SignedOut"_qs, t, t + 1000);
        const Segment user = record(u"User"_qs, t, t + 1000);
        const Segment today = record(u"Today"_qs, Clock::nowMs(), Clock::nowMs() + 1000);
        const qint64 dayBefore = Clock::now().addDays(-1).toMSecsSinceEpoch();
        const Segment yesterday = record(u"Yesterday"_qs, dayBefore, dayBefore + 1000);
        write(xdg.filePath(u"Kelvora/processes-2025-03-14.jsonl"_qs), line(signedOut) + '\n');
        write(xdg.filePath(u"Kelvora/u-1/processes-2025-03-14.jsonl"_qs), line(user) + '\n');
        write(xdg.filePath(u"Kelvora/processes-%1.jsonl"_qs.arg(Config::todayString())), line(today) + '\n');
        write(xdg.filePath(u"Kelvora/processes-%1.jsonl"_qs.arg(yesterday.date)), line(yesterday) + '\n');

        Result r = history({u"2025-03-14"_qs}, xdg.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, line(signedOut) + '\n');
        r = history({u"--user"_qs, u"u-1"_qs, u"2025-03-14"_qs}, xdg.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, line(user) + '\n');
        r = history({u"2025-03-14"_qs}, xdg.path(), false, u"u-1"_qs);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, line(user) + '\n');
        r = history({u"today"_qs}, xdg.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, line(today) + '\n');
        r = history({u"yesterday"_qs}, xdg.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, line(yesterday) + '\n');
        r = history({u"2025-03-15"_qs}, xdg.path());   // no file that day
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray());
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("nothing") << QStringList{};
        QTest::addRow("two targets") << QStringList{u"a"_qs, u"b"_qs};
        QTest::addRow("unknown option") << QStringList{u"--frobnicate"_qs, u"today"_qs};
        QTest::addRow("no calendar day") << QStringList{u"2025-02-30"_qs};
        QTest::addRow("not a day word") << QStringList{u"tomorrow"_qs};
        QTest::addRow("no such file") << QStringList{u"/no/such/processes-2025-03-14.jsonl"_qs};
        QTest::addRow("unsafe user") << QStringList{u"--user"_qs, u"../other"_qs, u"today"_qs};
        QTest::addRow("user without id") << QStringList{u"today"_qs, u"--user"_qs};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QTemporaryDir xdg;
        const Result r = history(args, xdg.path());
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains("kelvora history: "), r.err.constData());
        QVERIFY(QDir(xdg.path()).isEmpty());   // nothing created
    }

    void help()
    {
        const Result r = history({u"--help"_qs});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith("Usage: kelvora history [--user ID] DAY\n"));
        QVERIFY(r.out.contains("signed-in account's history folder"));
        QVERIFY(r.out.contains("records=N superseded=N welded=N unreadable=N"));
    }
};

QTEST_GUILESS_MAIN(TestHistoryCli)
#include "tst_history_cli.moc"
