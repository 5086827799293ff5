// Recording in a real headless sway session (run through scripts/sway-session.sh): window switches, a title
// change, an application resolved from its app_id, an idle period ended by input, the lock screen, and sway
// restarting under a running recorder, checked in the history file. The same day is recorded once from the
// compositor's events and once by the timers that stand in for them elsewhere; both write the same history.
#include "config.h"
#include "recorder_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

[[nodiscard]] bool swaymsg(const QString &command)
{
    QProcess p;
    p.start(QStringLiteral("swaymsg"), {command});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A window that was just started may not be mapped yet: try again for a moment.
[[nodiscard]] bool focus(const QString &appId)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (swaymsg(QStringLiteral("[app_id=\"%1\"] focus").arg(appId)))
            return true;
        QTest::qWait(100);
    }
    return false;
}

// Any input resets the compositor's idle timers; headless sway has no devices, but moves its cursor on request.
[[nodiscard]] bool input() { return swaymsg(QStringLiteral("seat - cursor move 3 3")); }

} // namespace

class CaptureWaylandTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QTemporaryDir m_data;
    std::vector<std::unique_ptr<QProcess>> m_windows;
    QProcess m_sway;   // the sway this test starts after stopping the session's

    // Stops sway and starts it again with the session's configuration; it takes the same IPC socket ($SWAYSOCK)
    // and, the first free one, the same Wayland socket.
    bool restartSway()
    {
        const QString socket = qEnvironmentVariable("SWAYSOCK");
        (void)swaymsg(QStringLiteral("exit"));   // the answer may not arrive before sway is gone
        for (int i = 0; i < 100 && QFileInfo::exists(socket); ++i)
            QTest::qWait(50);
        m_sway.waitForFinished(5000);   // the one an earlier run started
        m_sway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sway.setStandardOutputFile(QProcess::nullDevice());
        m_sway.start(QStringLiteral("sway"), {QStringLiteral("-c"), qEnvironmentVariable("KELVORA_SWAY_CONFIG")});
        if (!m_sway.waitForStarted(5000))
            return false;
        for (int i = 0; i < 200; ++i) {
            if (QFileInfo::exists(socket) && swaymsg(QStringLiteral("nop")))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // A foot terminal with an app_id and a title; writing an OSC 2 sequence to its file retitles it.
    QString openWindow(const QString &appId, const QString &title)
    {
        const QString titles = m_dir.filePath(appId);
        QFile(titles).open(QIODevice::WriteOnly);
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("foot"), {QStringLiteral("--app-id"), appId, QStringLiteral("--title"), title,
                                          QStringLiteral("tail"), QStringLiteral("-f"), titles});
        if (!p->waitForStarted(5000))
            return {};
        m_windows.push_back(std::move(p));
        return titles;
    }

    static bool retitle(const QString &titles, const QString &title)
    {
        QFile file(titles);
        return file.open(QIODevice::Append) && file.write("\x1b]2;" + title.toUtf8() + '\a') > 0;
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void recordsSwitchesTitlesAndIdle_data();
    void recordsSwitchesTitlesAndIdle();
};

void CaptureWaylandTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("SWAYSOCK") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        QSKIP("needs a sway session: run through scripts/sway-session.sh");
    for (const char *tool : {"foot", "swaylock"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    QVERIFY(prepareRecorderEnvironment(m_dir.path(), m_data.path()));
}

void CaptureWaylandTest::cleanupTestCase()
{
    for (auto &p : m_windows) {
        p->kill();
        p->waitForFinished(2000);
    }
    m_sway.terminate();
    m_sway.waitForFinished(3000);
}

void CaptureWaylandTest::recordsSwitchesTitlesAndIdle_data()
{
    QTest::addColumn<RecorderFixture::Capture>("capture");
    QTest::addRow("events") << RecorderFixture::Capture::events;
    QTest::addRow("timers") << RecorderFixture::Capture::timers;
}

void CaptureWaylandTest::recordsSwitchesTitlesAndIdle()
{
    QFETCH(RecorderFixture::Capture, capture);
    const bool events = capture == RecorderFixture::Capture::events;
    QVERIFY(!openWindow(QStringLiteral("kelvora-test-alpha"), QStringLiteral("Alpha notes for jane@example.com"))
                 .isEmpty());
    const QString beta = openWindow(QStringLiteral("kelvora-test-beta"), QStringLiteral("Beta"));
    QVERIFY(!beta.isEmpty());
    QVERIFY2(focus(QStringLiteral("kelvora-test-beta")) && focus(QStringLiteral("kelvora-test-alpha")),
             "the foot windows did not appear");

    QCOMPARE(detectDesktopSession().type, DesktopSession::Type::Wayland);
    RecorderFixture r(m_dir.filePath(QStringLiteral("history-") + QLatin1String(QTest::currentDataTag())),
                      detectDesktopSession(), capture);
    QVERIFY2(r.windows->isTrusted(false), qPrintable(r.windows->untrustedReason()));
    QCOMPARE(r.windows->backendName(), QStringLiteral("wlr-foreign-toplevel"));
    // sway 1.7 offers only the older idle protocol; newer compositors the standard one.
    QVERIFY2(r.idleSource->backendName().startsWith(QStringLiteral("wayland-")),
             qPrintable(r.idleSource->backendName()));
    const std::optional<FrontmostApplication> front = r.windows->frontmostApplication();
    QVERIFY(front);
    QCOMPARE(front->bundleIdentifier, QStringLiteral("kelvora-test-alpha"));
    QCOMPARE(front->processIdentifier, 0);   // the protocol has no process ids
    IdleTracker &idle = r.idle;
    ProcessTracker &tracker = r.tracker;
    const auto open = [&r] { return r.open(); };

    QVERIFY(input());
    tracker.startRecording();
    QVERIFY(tracker.isRecording());
    // The compositor's events leave no timer behind; without them the poll and the sampler run.
    QCOMPARE(tracker.windowPoller().followsEvents(), events);
    QCOMPARE(idle.followsEvents(), events);
    QCOMPARE(idle.samplerIntervalSeconds().has_value(), !events);
    QCOMPARE(open(), QStringLiteral("Alpha Notes: Alpha notes for [EMAIL]"));

    QVERIFY(focus(QStringLiteral("kelvora-test-beta")));
    QTRY_COMPARE_WITH_TIMEOUT(open(), QStringLiteral("kelvora-test-beta: Beta"), 5000);

    // Title changes without a switch reach the tracker on the next poll.
    QVERIFY(retitle(beta, QStringLiteral("Beta https://intra.example/x?u=1")));
    QTRY_COMPARE_WITH_TIMEOUT(open(), QStringLiteral("kelvora-test-beta: Beta [URL]"), 5000);

    // No input for longer than a short threshold: an inactivity segment, and the poller stops.
    idle.setThreshold(3);
    QVERIFY(input());
    QTRY_VERIFY_WITH_TIMEOUT(idle.isIdle(), 10000);
    QVERIFY(open().startsWith(QStringLiteral("Inactivity: ")));
    QVERIFY(!tracker.windowPoller().isPolling());

    // Input again: the inactivity closes, the same window is recorded anew and polling restarts.
    QVERIFY(input());
    QTRY_VERIFY_WITH_TIMEOUT(!idle.isIdle(), 5000);
    QCOMPARE(open(), QStringLiteral("kelvora-test-beta: Beta [URL]"));
    QVERIFY(tracker.windowPoller().isPolling());

    // The screen locker takes the focus from every window and is no window itself: nothing is in front, so the
    // locked time is left to the idle clock, as on other desktops.
    QProcess locker;
    locker.start(QStringLiteral("swaylock"), {QStringLiteral("--color"), QStringLiteral("000000")});
    QVERIFY(locker.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(r.windows->frontmostApplication(), std::nullopt, 5000);
    QCOMPARE(open(), QStringLiteral("kelvora-test-beta: Beta [URL]"));
    locker.kill();
    locker.waitForFinished(2000);

    // sway restarts: every client loses its connection, Kelvora says why and connects again by itself. Recording
    // resumes with the next window within seconds, and the idle clock works on the new connection.
    QVERIFY(restartSway());
    QTRY_VERIFY2_WITH_TIMEOUT(r.windows->isTrusted(false), qPrintable(r.windows->untrustedReason()), 10000);
    QVERIFY(!openWindow(QStringLiteral("kelvora-test-gamma"), QStringLiteral("Gamma")).isEmpty());
    QVERIFY(focus(QStringLiteral("kelvora-test-gamma")));
    QTRY_COMPARE_WITH_TIMEOUT(open(), QStringLiteral("kelvora-test-gamma: Gamma"), 10000);
    QVERIFY(input());
    QTRY_VERIFY_WITH_TIMEOUT(idle.isIdle(), 10000);
    QVERIFY(input());
    QTRY_VERIFY_WITH_TIMEOUT(!idle.isIdle(), 5000);
    QCOMPARE(open(), QStringLiteral("kelvora-test-gamma: Gamma"));
    // The compositor's "resumed" arrives within a millisecond of the input: a segment stopped in the millisecond
    // it began would read as still open.
    QTest::qWait(5);

    tracker.stopRecording();
    const QStringList expected{QStringLiteral("Alpha Notes: Alpha notes for [EMAIL]"),
                               QStringLiteral("kelvora-test-beta: Beta"),
                               QStringLiteral("kelvora-test-beta: Beta [URL]"),
                               QStringLiteral("Inactivity: Away from keyboard"),
                               QStringLiteral("kelvora-test-beta: Beta [URL]"),
                               QStringLiteral("kelvora-test-gamma: Gamma"),
                               QStringLiteral("Inactivity: Away from keyboard"),
                               QStringLiteral("kelvora-test-gamma: Gamma")};
    const std::optional<QStringList> recorded = r.history();
    QVERIFY(recorded);
    QCOMPARE(*recorded, expected);
}

QTEST_GUILESS_MAIN(CaptureWaylandTest)
#include "tst_capture_wayland.moc"
