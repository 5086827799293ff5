// The command line as a person meets it: every command explains itself, mistakes exit 2 with a pointer to the
// help, and `status` works without a running Kelvora.
#include "cli/command.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Every test starts the built `kelvora` as a child process. The child's runtime and data folders
// point into one temporary folder that lasts for the whole class. The keyring is the session's
// real Secret Service, so every call rewrites or clears the stored token first.
class TestCli : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    // As a person runs it, with folders of its own: no running Kelvora answers, whatever runs on this machine.
    TestSupport::Run kelvora(const QStringList &args, const QString &signedInAs = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed so the child does not run as the test host and behaves as it does for a person.
        env.remove(u"KELVORA_TEST_HOST"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.path());
        // The child's data folder is m_home/Kelvora, and each user's day files sit under
        // m_home/Kelvora/<userId>/.
        env.insert(u"XDG_DATA_HOME"_s, m_home.path());
        p.setProcessEnvironment(env);
        // An empty signedInAs clears the token, so calls that pass no user see nobody signed in.
        // If the keyring refuses, an empty Run (exit -1) is returned, and every comparison fails.
        if (!TestSupport::setSignedInUser(signedInAs))
            return {};
        p.start(TestSupport::builtProgram(u"kelvora"_s), args);
        TestSupport::Run r;
        // A timeout or a crash leaves r at its defaults: exit code -1 and no output.
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit)
            r = {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
        return r;
    }

private Q_SLOTS:
    void everyCommandHasHelp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("usage");
        // The separating space is added only when the command has arguments. A command "x" with
        // empty arguments expects exactly "Usage: kelvora x", with no trailing space.
        for (const CliCommand &c : Cli::commands())
            QTest::newRow(c.name) << QString::fromLatin1(c.name)
                                  << (QByteArray("Usage: kelvora ") + c.name + (*c.arguments ? " " : "") + c.arguments);
    }
    void everyCommandHasHelp()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, usage);
        const TestSupport::Run r = kelvora({name, u"--help"_s});
        QCOMPARE(r.exitCode, 0);
        // Only the first line of the help is compared. With no line feed, indexOf gives -1 and
        // left(-1) takes the whole output.
        QCOMPARE(r.out.left(r.out.indexOf('\n')), usage);
        QVERIFY(r.out.contains("--help"));
        // `help NAME` must print byte for byte what `NAME --help` prints.
        QCOMPARE(kelvora({u"help"_s, name}).out, r.out);
        // The general help lists each command indented by two spaces and followed by a space, so
        // the name must match as a whole word and not as the start of a longer name.
        QVERIFY(kelvora({u"help"_s}).out.contains("  " + name.toUtf8() + ' '));
    }

    void mistakesExitTwo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        QTest::addRow("unknown command") << QStringList{u"frobnicate"_s} << "unknown command 'frobnicate'"_ba;
        QTest::addRow("help for nothing") << QStringList{u"help"_s, u"nope"_s} << "unknown command 'nope'"_ba;
        QTest::addRow("unknown option") << QStringList{u"status"_s, u"--frob"_s} << "Unknown option 'frob'"_ba;
        QTest::addRow("report tomorrow") << QStringList{u"report"_s, u"tomorrow"_s} << "'tomorrow' is not a day"_ba;
        QTest::addRow("log a file") << QStringList{u"log"_s, u"/etc/hostname"_s} << "is not a day"_ba;
        QTest::addRow("log no calendar day") << QStringList{u"log"_s, u"2025-02-30"_s} << "not a calendar day"_ba;
        QTest::addRow("open-url elsewhere") << QStringList{u"open-url"_s, u"https://example.org"_s}
                                            << "not a kelvora:// link"_ba;
        QTest::addRow("open-url nothing") << QStringList{u"open-url"_s} << "URL is missing"_ba;
    }
    void mistakesExitTwo()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        const TestSupport::Run r = kelvora(args);
        // Every mistake exits 2, says why on stderr and prints nothing on stdout.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), r.err.constData());
        QCOMPARE(r.out, QByteArray());
    }

    void version()
    {
        const TestSupport::Run r = kelvora({u"--version"_s});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("Kelvora App v."), r.out.constData());
    }

    // With no Kelvora running, `log` works on its own: it needs someone signed in, and a dry run lists the day.
    void logWithoutKelvoraRunning()
    {
        TestSupport::Run r = kelvora({u"log"_s, u"2025-03-14"_s});
        // No user is passed, so the token was cleared and `log` refuses with exit 1 and points to
        // `kelvora sign-in`.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("not signed in") && r.err.contains("kelvora sign-in"), r.err.constData());

        const QString file = m_home.filePath(u"Kelvora/u1/processes-2025-03-14.jsonl"_s);
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One segment: 1741939500000 − 1741939200000 = 300000 ms, which is the "1 stretch(es), 5m
        // 0s" the dry run must report.
        f.write("{\"id\":\"AAAAAAAA-0000-4000-8000-000000000001\",\"date\":\"2025-03-14\","
                "\"appName\":\"Editor\",\"windowTitle\":\"notes\",\"startTime\":1741939200000,"
                "\"endTime\":1741939500000,\"type\":\"process\"}\n");
        f.close();
        // Signed in as u1, whose id selects the folder just written.
        r = kelvora({u"log"_s, u"--dry-run"_s, u"2025-03-14"_s}, u"u1"_s);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("Would log 1 stretch(es), 5m 0s, of 2025-03-14:\n"), r.out.constData());
        QVERIFY(r.out.contains("AAAAAAAA-0000-4000-8000-000000000001"));
    }

    void statusWithoutKelvoraRunning()
    {
        const TestSupport::Run r = kelvora({u"status"_s, u"--json"_s});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject s = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(s.value(u"running"_s), QJsonValue(false));
        QCOMPARE(s.value(u"signedIn"_s), QJsonValue(false));
        QCOMPARE(s.value(u"recording"_s), QJsonValue(false));
        // The reported data folder is the root above the per-user folders, under the child's
        // XDG_DATA_HOME.
        QCOMPARE(s.value(u"dataFolder"_s).toString(), m_home.filePath(u"Kelvora"_s));
        // Even when signed out and with nothing running, each of these keys is present as a
        // string.
        for (const char *key : {"email", "userId", "secretService", "windowBackend", "idleBackend", "saveError"})
            QVERIFY2(s.value(QLatin1String(key)).isString(), key);
        QVERIFY(s.value(u"today"_s).toObject().contains(u"pendingSeconds"_s));
        QVERIFY(kelvora({u"status"_s}).out.contains("Kelvora:         not running"));
    }

    // A today's file too large to read is said (the totals leave it out), as `history` says it of any day.
    void statusSaysTodayIsUnreadable()
    {
        // Today's file is named by the local current date, the same name the child computes.
        const QString file = m_home.filePath(u"Kelvora/u2/processes-"_s + QDate::currentDate().toString(Qt::ISODate)
                                             + u".jsonl"_s);
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile huge(file);
        // (64 << 20) + 1 = 67108865 bytes, one byte past the 64 MiB limit in the expected message.
        // Resizing an empty file leaves it sparse, so the disk holds almost nothing.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize((qint64(64) << 20) + 1));   // sparse
        huge.close();
        const TestSupport::Run r = kelvora({u"status"_s, u"--json"_s}, u"u2"_s);
        QCOMPARE(QJsonDocument::fromJson(r.out).object().value(u"today"_s).toObject().value(u"readError"_s).toString(),
                 u"cannot read "_s + file + u": larger than 64 MiB"_s);
        // The plain-text status names the same file and reason.
        QVERIFY(kelvora({u"status"_s}, u"u2"_s).out.contains("UNREADABLE: cannot read " + file.toUtf8()));
        QVERIFY(QFile::remove(file));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
