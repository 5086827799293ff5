// One Kelvora per person, as processes on a real X desktop: a second start shows the first and writes nothing, a
// start after kill -9 takes over the lock and the socket, kelvora:// links reach Kelvora in their order, starting
// it when none runs, a hung keyring holds neither recording nor commands up, and a wall clock set under it lends
// no time. Run inside scripts/desktop-session.sh.
#include "control/instance_lock.h"
#include "service_fixture.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Every file below a folder with its content.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.fileName().endsWith(u"/.liveness"_s))
            continue;   // the liveness mark, rewritten on a timer while a segment is open
        out.insert(f.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"));
    }
    return out;
}
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QList<qint64> m_detached;
    QList<qint64> m_stoppedKeyring;   // continued whatever the test's outcome

    QProcessEnvironment m_extraEnv;   // per test, on top of the private folders

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"KELVORA_TEST_HOST"_s);
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            env.insert(QLatin1String(name), m_home->filePath(QLatin1String(name)));
        env.insert(m_extraEnv);
        return env;
    }
    QString dataFolder() const { return m_home->filePath(u"XDG_DATA_HOME/Kelvora"_s); }
    QString runtimeFolder() const { return m_home->filePath(u"XDG_RUNTIME_DIR/kelvora"_s); }

    QProcess &start(const QStringList &args = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->start(TestSupport::builtProgram(u"kelvora"_s), args);
        m_processes.push_back(std::move(p));
        return *m_processes.back();
    }
    TestSupport::Run run(const QStringList &args)
    {
        QProcess &p = start(args);
        TestSupport::Run r;
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit)
            r = {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
        return r;
    }
    // The running Kelvora's status, once it answers (empty object when it does not within the time).
    QJsonObject statusWhenUp(int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            const TestSupport::Run r = run({u"status"_s, u"--json"_s});
            const QJsonObject s = QJsonDocument::fromJson(r.out).object();
            if (s.value(u"running"_s).toBool())
                return s;
            QTest::qWait(100);
        }
        return {};
    }

    // Kelvora registered itself as this home's kelvora:// handler (it does so at launch).
    bool handlerRegistered() const
    {
        QFile mimeapps(m_home->filePath(u"XDG_CONFIG_HOME/mimeapps.list"_s));
        return mimeapps.open(QIODevice::ReadOnly) && mimeapps.readAll().contains("x-scheme-handler/kelvora=");
    }
    // A desktop entry for `program` in this home, made the handler of web links.
    bool makeDefaultBrowser(const QString &program)
    {
        const QString applications = m_home->filePath(u"XDG_DATA_HOME/applications"_s);
        QFile entry(applications + u"/kelvora-test-browser.desktop"_s);
        if (!QDir().mkpath(applications) || !entry.open(QIODevice::WriteOnly))
            return false;
        entry.write(u"[Desktop Entry]\nType=Application\nName=Test browser\nExec=%1 %u\n"
                    u"MimeType=x-scheme-handler/http;x-scheme-handler/https;\n"_s.arg(program).toUtf8());
        entry.close();
        QProcess mime;
        mime.setProcessEnvironment(environment());
        mime.start(u"xdg-mime"_s, {u"default"_s, u"kelvora-test-browser.desktop"_s, u"x-scheme-handler/http"_s,
                                   u"x-scheme-handler/https"_s});
        return mime.waitForFinished(10000) && mime.exitStatus() == QProcess::NormalExit && mime.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the X desktop of scripts/desktop-session.sh");
    }
    void init()
    {
        // Signed in as u1 unless a test signs out: the session lives in the desktop's keyring, as for a person.
        QVERIFY(TestSupport::setSignedInUser(u"u1"_s));
        m_extraEnv = {};
        m_home = std::make_unique<QTemporaryDir>();
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            QVERIFY(QDir().mkpath(m_home->filePath(QLatin1String(name))));
        QVERIFY(QFile::setPermissions(m_home->filePath(u"XDG_RUNTIME_DIR"_s), QFileDevice::Permissions(0x7700)));
    }
    void cleanup()
    {
        for (qint64 pid : std::as_const(m_stoppedKeyring))
            ::kill(static_cast<pid_t>(pid), SIGCONT);
        m_stoppedKeyring.clear();
        for (auto &p : m_processes) {
            p->kill();
            p->waitForFinished();
        }
        m_processes.clear();
        for (qint64 pid : std::as_const(m_detached))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        m_detached.clear();
    }

    void secondStartShowsTheFirstAndWritesNothing()
    {
        QProcess window;   // something to record
        window.start(u"xmessage"_s, {u"-title"_s, u"single instance"_s, u"recorded"_s});
        QVERIFY(window.waitForStarted());
        QProcess &first = start();
        const QJsonObject status = statusWhenUp();
        QCOMPARE(status.value(u"pid"_s).toInteger(), first.processId());
        // Launching does not record; the popover's start (here the command's) does.
        QCOMPARE(status.value(u"recording"_s), QJsonValue(false));
        QVERIFY(TestSupport::freshInput());
        QCOMPARE(run({u"start"_s}).exitCode, 0);
        QCOMPARE(statusWhenUp().value(u"recording"_s), QJsonValue(true));
        const QString day = QDate::currentDate().toString(Qt::ISODate);
        const QString today = dataFolder() + u"/u1/processes-%1.jsonl"_s.arg(day);
        QTRY_VERIFY_WITH_TIMEOUT(snapshot(dataFolder()).keys() == QStringList{today}, 10000);
        const auto before = snapshot(dataFolder());

        const TestSupport::Run second = run({});
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.out, u"Kelvora is already running (pid %1)\n"_s.arg(first.processId()).toUtf8());
        QCOMPARE(snapshot(dataFolder()), before);
        // It shows its popover, built from the real screens.
        QByteArray said;
        QTRY_VERIFY2((said += first.readAllStandardError()).contains("Asked to show itself"), said.constData());
        QTest::qWait(500);
        said += first.readAllStandardError();
        QVERIFY2(!said.contains("The popover cannot be shown"), said.constData());
        // `kelvora setup` asks it for the setup checklist (which a test host does not draw).
        QCOMPARE(run({u"setup"_s}).exitCode, 0);
        QTRY_VERIFY2((said += first.readAllStandardError()).contains("Asked to open the setup checklist"),
                     said.constData());
        window.kill();
        window.waitForFinished();
    }

    // Started under a low soft limit on open files, as many sessions set it, Kelvora takes what the system allows.
    void openFileLimitIsRaised()
    {
        struct rlimit limit = {};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        if (limit.rlim_max < 512)
            QSKIP("the hard limit leaves nothing to raise");
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setChildProcessModifier([] {
            struct rlimit low = {};
            ::getrlimit(RLIMIT_NOFILE, &low);
            low.rlim_cur = 256;
            ::setrlimit(RLIMIT_NOFILE, &low);
        });
        p->start(TestSupport::builtProgram(u"kelvora"_s));
        const qint64 pid = p->processId();
        m_processes.push_back(std::move(p));
        QCOMPARE(statusWhenUp().value(u"pid"_s).toInteger(), pid);
        QFile limits(u"/proc/%1/limits"_s.arg(pid));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        const QString line = QString::fromLatin1(limits.readAll()).split(u'\n').filter(u"Max open files"_s).value(0);
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(fields.size() >= 5, qPrintable(line));
        QCOMPARE(fields.at(3), fields.at(4));   // soft == hard
    }

    void signedOutItOpensTheChecklistAndRecordsNothing()
    {
        QVERIFY(TestSupport::setSignedInUser({}));
        QProcess window;
        window.start(u"xmessage"_s, {u"-title"_s, u"signed out"_s, u"not recorded"_s});
        QVERIFY(window.waitForStarted());
        QProcess &kelvora = start();
        const QJsonObject status = statusWhenUp();
        QCOMPARE(status.value(u"signedIn"_s), QJsonValue(false));
        QCOMPARE(status.value(u"recording"_s), QJsonValue(false));
        // The launch decision for a signed-out person: the setup checklist rather than the popover.
        QByteArray said;
        QTRY_VERIFY2((said += kelvora.readAllStandardError()).contains("Setup checklist opened at launch"),
                     said.constData());
        QCOMPARE(kelvora.state(), QProcess::Running);
        QCOMPARE(snapshot(dataFolder()).keys(), QStringList());
        window.kill();
        window.waitForFinished();
    }

    // The test desktop's web-link handler refuses, as browsers refuse to start for root: Kelvora notices and offers
    // the sign-in page to open by hand.
    void browserThatDoesNotOpenIsNoticed()
    {
        QVERIFY(TestSupport::setSignedInUser({}));
        m_extraEnv.insert(u"KELVORA_WEB_APP_HOST"_s, u"http://127.0.0.1:9"_s);   // never reached
        start();
        QVERIFY(!statusWhenUp().isEmpty());
        const TestSupport::Run signIn = run({u"sign-in"_s});
        QCOMPARE(signIn.exitCode, 0);
        QJsonObject status;
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && status.value(u"signInAddress"_s).toString().isEmpty()) {
            QTest::qWait(200);
            status = statusWhenUp();
        }
        const QString address = status.value(u"signInAddress"_s).toString();
        QVERIFY2(address.startsWith(u"http://127.0.0.1:9/"_s), qPrintable(address));
        QVERIFY2(signIn.out.contains(address.toUtf8()), signIn.out.constData());
        QVERIFY(run({u"status"_s}).out.contains("Sign-in page:    the browser did not open it"));
    }

    // Qt would abort without a display; Kelvora says why and leaves nothing behind.
    void withoutADisplayItSaysWhy()
    {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            m_extraEnv.insert(QLatin1String(name), QString());
        m_extraEnv.insert(u"XDG_SESSION_TYPE"_s, u"tty"_s);
        QProcess &kelvora = start();
        QVERIFY(kelvora.waitForFinished(10000));
        QCOMPARE(kelvora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kelvora.exitCode(), 1);
        const QByteArray said = kelvora.readAllStandardError();
        QVERIFY2(said.contains("needs a desktop: there is no graphical session"), said.constData());
        QVERIFY(!QFile::exists(runtimeFolder() + u"/instance.lock"_s));
    }

    void hungKeyringHoldsNothingUp()
    {
        QProcess &kelvora = start();
        QCOMPARE(statusWhenUp().value(u"signedIn"_s), QJsonValue(true));
        QVERIFY(TestSupport::freshInput());
        QCOMPARE(run({u"start"_s}).exitCode, 0);
        // The session's keyring stops answering, as a hung one does: its process is stopped.
        const TestSupport::Run pgrep =
            TestSupport::runProgram(u"pgrep"_s, {u"-u"_s, QString::number(::getuid()), u"gnome-keyring-d"_s});
        for (const QByteArray &pid : pgrep.out.split('\n'))
            if (!pid.trimmed().isEmpty())
                m_stoppedKeyring << pid.trimmed().toLongLong();
        QVERIFY2(!m_stoppedKeyring.isEmpty(), "no keyring process in this session");
        for (qint64 pid : std::as_const(m_stoppedKeyring))
            QCOMPARE(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);

        // Each status reads the keyring again; none waits for it. Windows opened meanwhile take the focus.
        QStringList titles;
        std::vector<std::unique_ptr<QProcess>> windows;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer mark;
            mark.start();
            const QJsonObject status = QJsonDocument::fromJson(run({u"status"_s, u"--json"_s}).out).object();
            // Waiting on the stopped keyring would take the bus's 25 s time-out.
            const qint64 took = mark.elapsed();
            qInfo("status with the keyring stopped: %lld ms", static_cast<long long>(took));
            QVERIFY2(took < 5000, qPrintable(u"status took %1 ms"_s.arg(took)));
            QCOMPARE(status.value(u"recording"_s), QJsonValue(true));
            QCOMPARE(status.value(u"signedIn"_s), QJsonValue(true));
            titles << u"hung keyring %1"_s.arg(i);
            windows.push_back(std::make_unique<QProcess>());
            windows.back()->start(u"xmessage"_s, {u"-title"_s, titles.last(), titles.last()});
            QVERIFY(windows.back()->waitForStarted());
            QTest::qWait(3000);   // more than a poll of the focused window
        }
        QElapsedTimer mark;
        mark.start();
        QCOMPARE(run({u"stop"_s}).exitCode, 0);
        QVERIFY2(mark.elapsed() < 5000, qPrintable(u"stop took %1 ms"_s.arg(mark.elapsed())));
        for (qint64 pid : std::as_const(m_stoppedKeyring))
            ::kill(static_cast<pid_t>(pid), SIGCONT);
        m_stoppedKeyring.clear();

        QFile history(dataFolder() + u"/u1/processes-%1.jsonl"_s.arg(QDate::currentDate().toString(Qt::ISODate)));
        QVERIFY(history.open(QIODevice::ReadOnly));
        const QByteArray recorded = history.readAll();
        for (const QString &title : std::as_const(titles))
            QVERIFY2(recorded.contains(title.toUtf8()), qPrintable(title + u" was not recorded"_s));
        for (auto &window : windows) {
            window->kill();
            window->waitForFinished();
        }
        QVERIFY(kelvora.state() == QProcess::Running);
    }

    // The wall clock set while the real program records (libfaketime on Kelvora only, the clock it cannot set left
    // alone): the segment keeps its real length, neither negative nor stretched by the jump.
    void clockSetWhileRecording_data()
    {
        QTest::addColumn<QByteArray>("jump");
        QTest::addRow("back 2 h") << QByteArray("-2h");
        QTest::addRow("forward 1 day") << QByteArray("+1d");
    }
    void clockSetWhileRecording()
    {
        QFETCH(QByteArray, jump);
        const QString faketime = u"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"_s;
        if (!QFile::exists(faketime))
            QSKIP("needs libfaketime (the faketime package)");
        const QString offset = m_home->filePath(u"faketime-offset"_s);
        auto setOffset = [&](const QByteArray &value) {
            QFile f(offset);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(value + '\n') > 0;
        };
        QVERIFY(setOffset("+0"));
        m_extraEnv.insert(u"LD_PRELOAD"_s, faketime);
        m_extraEnv.insert(u"FAKETIME_TIMESTAMP_FILE"_s, offset);
        m_extraEnv.insert(u"FAKETIME_NO_CACHE"_s, u"1"_s);
        m_extraEnv.insert(u"FAKETIME_DONT_FAKE_MONOTONIC"_s, u"1"_s);
        QProcess window;
        window.start(u"xmessage"_s, {u"-title"_s, u"clock"_s, u"recorded"_s});
        QVERIFY(window.waitForStarted());
        start();
        QVERIFY(!statusWhenUp().isEmpty());
        QVERIFY(TestSupport::freshInput());
        QElapsedTimer recorded;
        recorded.start();
        QCOMPARE(run({u"start"_s}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!snapshot(dataFolder()).isEmpty(), 10000);
        QTest::qWait(1500);
        QVERIFY(setOffset(jump));
        QTest::qWait(1500);
        QCOMPARE(run({u"stop"_s}).exitCode, 0);
        const qint64 upperMs = recorded.elapsed();
        window.kill();
        window.waitForFinished();

        qint64 longestMs = 0;   // the closed record (the open one before it is superseded)
        int records = 0;
        const auto files = snapshot(dataFolder());
        for (const QByteArray &content : files) {
            for (const QByteArray &line : content.split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (o.isEmpty())
                    continue;
                ++records;
                QVERIFY2(o.contains(u"endTime"_s), line.constData());
                const qint64 ms = o.value(u"endTime"_s).toInteger() - o.value(u"startTime"_s).toInteger();
                QVERIFY2(ms >= 0, line.constData());
                longestMs = std::max(longestMs, ms);
            }
        }
        QVERIFY(records > 0);
        QVERIFY2(longestMs >= 2500 && longestMs <= upperMs, qPrintable(QString::number(longestMs)));
    }

    void startAfterKillTakesOver()
    {
        QProcess &first = start();
        QCOMPARE(statusWhenUp().value(u"pid"_s).toInteger(), first.processId());
        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished());
        // What the killed one left behind: its socket file and its lock file with its pid.
        QVERIFY(QFile::exists(runtimeFolder() + u"/control"_s));
        QVERIFY(QFile::exists(runtimeFolder() + u"/instance.lock"_s));

        QProcess &next = start();
        QCOMPARE(statusWhenUp().value(u"pid"_s).toInteger(), next.processId());
        InstanceLock lock;
        QCOMPARE(lock.acquire(runtimeFolder()), InstanceLock::State::heldByOther);
        QCOMPARE(lock.holderPid(), next.processId());
    }

    // A browser hands kelvora:// links to xdg-open: Kelvora registered itself at launch, so the link reaches it.
    void browserLinkReachesTheRunningKelvora()
    {
        if (QStandardPaths::findExecutable(u"xdg-open"_s).isEmpty())
            QSKIP("xdg-open is not installed (scripts/deps.sh installs it)");
        QProcess &kelvora = start();
        QVERIFY(!statusWhenUp().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(handlerRegistered(), 10000);
        QProcess xdgOpen;
        xdgOpen.setProcessEnvironment(environment());
        xdgOpen.start(u"xdg-open"_s, {u"kelvora://auth?token=from-browser&nonce=n"_s});
        QVERIFY(xdgOpen.waitForFinished(10000));
        QCOMPARE(xdgOpen.exitCode(), 0);
        // No sign-in was started here, so the link is refused: proof that it reached the sign-in handler.
        QByteArray said;
        QTRY_VERIFY2((said += kelvora.readAllStandardError()).contains("no sign-in was in progress"),
                     said.constData());
        QVERIFY(!said.contains("from-browser"));
    }

    // The whole browser sign-in: `kelvora sign-in` opens the sign-in page in the browser, the page's answer comes
    // back as a kelvora:// link through xdg-open and the handler Kelvora registered, and the running Kelvora is
    // signed in, with the session in the keyring.
    void signInThroughTheBrowser()
    {
        ServiceTest::DevService service;
        QVERIFY(service.start());
        QVERIFY(TestSupport::setSignedInUser({}));
        const QString steps = m_home->filePath(u"browser.log"_s);
        m_extraEnv.insert(u"KELVORA_API_HOST"_s, service.apiBase());
        m_extraEnv.insert(u"KELVORA_WEB_APP_HOST"_s, service.apiBase());
        m_extraEnv.insert(u"FAKE_BROWSER_LOG"_s, steps);
        // The scripted browser is this home's web browser: xdg-open asks the desktop's http handler before it reads
        // $BROWSER, so an installed browser would otherwise get the page.
        QVERIFY(makeDefaultBrowser(QFINDTESTDATA("../../support/fake_browser.py")));
        QProcess &kelvora = start();
        QVERIFY(!statusWhenUp().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(handlerRegistered(), 10000);

        const TestSupport::Run signIn = run({u"sign-in"_s});
        QCOMPARE(signIn.exitCode, 0);
        QVERIFY2(signIn.out.contains("/desktop-auth?redirect=kelvora://auth&nonce="), signIn.out.constData());
        QJsonObject status;
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT(((said += kelvora.readAllStandardError()), status = statusWhenUp())
                                      .value(u"signedIn"_s)
                                      .toBool(),
                                  said.constData(), 20000);
        QCOMPARE(status.value(u"email"_s).toString(), u"tester@example.org"_s);

        QFile log(steps);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString expected = u"opened %1/desktop-auth\nredirected to kelvora://auth\n"_s.arg(service.apiBase());
        QCOMPARE(log.readAll(), expected.toUtf8());
        const TestSupport::Run stored = TestSupport::runProgram(
            u"secret-tool"_s, {u"lookup"_s, u"service"_s, u"com.kelvora.production"_s, u"account"_s, u"AuthToken"_s});
        QCOMPARE(stored.exitCode, 0);
        QCOMPARE(stored.out.count('.'), 2);   // the session token itself
    }

    // As the desktop runs it for links from the browser: none running, so the first link starts Kelvora.
    void linksStartKelvoraAndArriveInOrder()
    {
        const TestSupport::Run r = run({u"kelvora://auth?token=secret-token&nonce=n1"_s, u"kelvora://auth?nonce=n2"_s});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject status = statusWhenUp(1000);
        QVERIFY(!status.isEmpty());
        m_detached << status.value(u"pid"_s).toInteger();
        QFile log(runtimeFolder() + u"/log"_s);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // Both refused (no sign-in was started here), each with its own reason, in the links' order.
        const qsizetype first = text.indexOf("Authentication failed: no sign-in was in progress");
        const qsizetype second = text.indexOf("Authentication failed: No token received");
        QVERIFY2(first >= 0 && second > first, text.constData());
        QVERIFY(!text.contains("secret-token"));
        // The next link goes to the one now running.
        QCOMPARE(run({u"open-url"_s, u"kelvora://auth?token=t2"_s}).exitCode, 0);
        QCOMPARE(statusWhenUp(1000).value(u"pid"_s), status.value(u"pid"_s));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
