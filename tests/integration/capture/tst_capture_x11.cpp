// Recording on a real X server with a real window manager: one scripted day of window switches, a title change, an
// idle period ended by real input and a screen saver, recorded once from the desktop's events and once by the
// timers that stand in for them elsewhere; both write the same history.
#include "config.h"
#include "recorder_fixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Runs xdotool; false when it failed. Its output goes to *out when asked for.
[[nodiscard]] bool xdotool(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput().trimmed();
    return true;
}

// A window that was just mapped may not be managed by the window manager yet: try again for a moment.
[[nodiscard]] bool activate(const QByteArray &window)
{
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(window)}))
            return true;
        QTest::qWait(100);
    }
    return false;
}

[[nodiscard]] bool xset(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xset"), args) == 0;
}

} // namespace

class CaptureX11Test : public QObject
{
    Q_OBJECT
    QTemporaryDir m_configHome;
    std::vector<std::unique_ptr<QProcess>> m_windows;

    // Opens an xmessage window with a title and returns its X window id.
    QByteArray openWindow(const QString &title)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("xmessage"), {QStringLiteral("-title"), title, QStringLiteral("capture test")});
        if (!p->waitForStarted(5000))
            return {};
        m_windows.push_back(std::move(p));
        QByteArray found;
        if (!xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--name"),
                      QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')},
                     &found))
            return {};
        return found.split('\n').value(0);
    }

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void recordsSwitchesTitlesAndIdle_data();
    void recordsSwitchesTitlesAndIdle();
};

void CaptureX11Test::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display: run inside scripts/desktop-session.sh");
    for (const char *tool : {"xdotool", "xmessage", "xset"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    qputenv("XDG_CONFIG_HOME", m_configHome.path().toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));
    Config::enableFlag(Config::kProcessTrackingFlag);
    Config::enableFlag(Config::kIdleTrackingFlag);
}

void CaptureX11Test::cleanup()
{
    for (auto &p : m_windows) {
        p->kill();
        p->waitForFinished(2000);
    }
    m_windows.clear();
    (void)xset({QStringLiteral("s"), QStringLiteral("reset")});
}

void CaptureX11Test::recordsSwitchesTitlesAndIdle_data()
{
    QTest::addColumn<RecorderFixture::Capture>("capture");
    QTest::addRow("events") << RecorderFixture::Capture::events;
    QTest::addRow("timers") << RecorderFixture::Capture::timers;
}

void CaptureX11Test::recordsSwitchesTitlesAndIdle()
{
    QFETCH(RecorderFixture::Capture, capture);
    const bool events = capture == RecorderFixture::Capture::events;
    const QByteArray alpha = openWindow(QStringLiteral("Alpha notes for jane@example.com"));
    const QByteArray beta = openWindow(QStringLiteral("Beta"));
    QVERIFY2(!alpha.isEmpty() && !beta.isEmpty(), "xmessage windows did not appear");
    QVERIFY(activate(alpha));

    const QTemporaryDir history;
    RecorderFixture r(history.path(), detectDesktopSession(), capture);
    QVERIFY2(r.windows->isTrusted(false), qPrintable(r.windows->untrustedReason()));
    QCOMPARE(r.idleSource->backendName(), QStringLiteral("x11-screensaver"));
    // A short threshold keeps the day short; the mark is the same whichever way it is watched.
    r.idle.setThreshold(3);
    IdleTracker &idle = r.idle;
    ProcessTracker &tracker = r.tracker;
    const auto openTitle = [&r] { return r.open().section(QStringLiteral(": "), 1); };

    // Fresh input, so the idle clock starts low.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")}));
    tracker.startRecording();
    QVERIFY(tracker.isRecording());
    QCOMPARE(openTitle(), QStringLiteral("Alpha notes for [EMAIL]"));
    // Events leave no timer behind; without them the poll and the sampler run.
    QCOMPARE(tracker.windowPoller().followsEvents(), events);
    QCOMPARE(idle.followsEvents(), events);
    QCOMPARE(tracker.windowPoller().intervalSeconds().has_value(), !events);
    QCOMPARE(idle.samplerIntervalSeconds().has_value(), !events);

    QVERIFY(activate(beta));
    QTRY_COMPARE_WITH_TIMEOUT(openTitle(), QStringLiteral("Beta"), 5000);

    // Title changes without a switch reach the tracker by their event, or on the next poll.
    QVERIFY(xdotool({QStringLiteral("set_window"), QStringLiteral("--name"),
                     QStringLiteral("Beta https://intra.example/x?u=1"), QString::fromLatin1(beta)}));
    QTRY_COMPARE_WITH_TIMEOUT(openTitle(), QStringLiteral("Beta [URL]"), 5000);

    // No input for longer than the threshold: an inactivity segment, and the poller stops.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("40")}));
    QTRY_VERIFY_WITH_TIMEOUT(idle.isIdle(), 10000);
    QVERIFY(r.open().startsWith(QStringLiteral("Inactivity: ")));
    QVERIFY(!tracker.windowPoller().isPolling());
    // It opens when the idle clock read the threshold: at once by the server's alarm, up to a second late when
    // sampled. idleStartTimeMs is the last input as the detecting reading put it.
    const qint64 lateMs = r.store.currentOpenSegment()->startTime - *idle.idleStartTimeMs() - 3000;
    QVERIFY2(lateMs >= 0, qPrintable(QString::number(lateMs)));
    if (events)
        QVERIFY2(lateMs < 500, qPrintable(QString::number(lateMs)));

    // Input again: the inactivity closes, the same window is recorded anew and polling restarts.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200")}));
    QTRY_VERIFY_WITH_TIMEOUT(!idle.isIdle(), 5000);
    QCOMPARE(openTitle(), QStringLiteral("Beta [URL]"));
    QVERIFY(tracker.windowPoller().isPolling());

    // The screen saver starts: away at once. It ends with input, and the next input ends the away stretch.
    QVERIFY(xset({QStringLiteral("s"), QStringLiteral("activate")}));
    QTRY_VERIFY_WITH_TIMEOUT(idle.isIdle(), 5000);
    QVERIFY(r.open().startsWith(QStringLiteral("Inactivity: ")));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("60"), QStringLiteral("60")}));
    QTest::qWait(1500);
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200")}));
    QTRY_VERIFY_WITH_TIMEOUT(!idle.isIdle(), 5000);
    QCOMPARE(openTitle(), QStringLiteral("Beta [URL]"));

    tracker.stopRecording();
    const std::optional<QStringList> recorded = r.history();
    QVERIFY(recorded);
    const QString app = recorded->value(0).section(QStringLiteral(": "), 0, 0);
    QVERIFY2(!app.isEmpty() && app != QStringLiteral("Unknown"), qPrintable(app));
    const QStringList expected{app + QStringLiteral(": Alpha notes for [EMAIL]"), app + QStringLiteral(": Beta"),
                               app + QStringLiteral(": Beta [URL]"), QStringLiteral("Inactivity: Away from keyboard"),
                               app + QStringLiteral(": Beta [URL]"), QStringLiteral("Inactivity: Away from keyboard"),
                               app + QStringLiteral(": Beta [URL]")};
    QCOMPARE(*recorded, expected);
}

QTEST_GUILESS_MAIN(CaptureX11Test)
#include "tst_capture_x11.moc"
