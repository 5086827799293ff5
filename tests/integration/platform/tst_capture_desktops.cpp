// Recording on a real headless GNOME Shell or KWin (run through scripts/wayland-desktop-session.sh, which says
// which): window switches, a title change, a closed window, the lock screen, idle time and its end, and the desktop
// restarting under a running recorder, checked in the history file. The windows are GTK 3 windows on Wayland.
#include "recorder_fixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                  const QVariantList &args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

bool answered(const QDBusMessage &reply) { return reply.type() == QDBusMessage::ReplyMessage; }

} // namespace

class CaptureDesktopsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QTemporaryDir m_data;
    bool m_gnome = false;

    // A window with that app_id and title; each line written to the process retitles it.
    std::unique_ptr<QProcess> openWindow(const QString &appId, const QString &title)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(KELVORA_TEST_SOURCE_DIR "/gtk_window.py"), appId, title});
        return p->waitForStarted(5000) ? std::move(p) : nullptr;
    }
    static void closeWindow(QProcess &window)
    {
        window.closeWriteChannel();
        window.waitForFinished(5000);
    }

    // Pointer motion through Mutter's remote desktop API: input as far as the idle clock is concerned. One session,
    // kept open (stopping it at once can drop the motion), and made anew after GNOME Shell restarted. KWin's
    // virtual backend has no way in from outside.
    [[nodiscard]] bool input()
    {
        if (!m_gnome)
            return false;
        const QString remote = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
        const QString interface = remote + QStringLiteral(".Session");
        const auto move = [&] {
            return !m_remoteSession.isEmpty()
                && answered(call(remote, m_remoteSession, interface, QStringLiteral("NotifyPointerMotionRelative"),
                                 {3.0, 3.0}));
        };
        if (move())
            return true;
        const QDBusMessage created =
            call(remote, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), remote, QStringLiteral("CreateSession"));
        m_remoteSession = created.arguments().value(0).value<QDBusObjectPath>().path();
        return answered(created) && answered(call(remote, m_remoteSession, interface, QStringLiteral("Start")))
            && move();
    }
    QString m_remoteSession;

    [[nodiscard]] static bool restartDesktop()
    {
        QStringList command = qEnvironmentVariable("KELVORA_DESKTOP_RESTART").split(u' ');
        const QString program = command.takeFirst();
        return QProcess::execute(program, command) == 0;
    }

private Q_SLOTS:
    void initTestCase();
    void recordsSwitchesTitlesLockIdleAndRestarts();
};

void CaptureDesktopsTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("KELVORA_DESKTOP_RESTART"))
        QSKIP("needs a desktop: run through scripts/wayland-desktop-session.sh");
    m_gnome = qEnvironmentVariable("XDG_CURRENT_DESKTOP") == u"GNOME";
    QVERIFY(prepareRecorderEnvironment(m_dir.path(), m_data.path()));
}

void CaptureDesktopsTest::recordsSwitchesTitlesLockIdleAndRestarts()
{
    RecorderFixture r(m_dir.filePath(QStringLiteral("history")));
    QVERIFY2(r.windows->isTrusted(false), qPrintable(r.windows->untrustedReason()));
    QCOMPARE(r.windows->backendName(), m_gnome ? QStringLiteral("gnome-shell-extension") : QStringLiteral("kwin-script"));
    const auto frontId = [&r] {
        const auto front = r.windows->frontmostApplication();
        return front ? front->bundleIdentifier.value_or(QString()) : QString();
    };

    // A new window gets the focus: the desktop reports its app_id and its process.
    const auto alpha =
        openWindow(QStringLiteral("kelvora-test-alpha"), QStringLiteral("Alpha notes for jane@example.com"));
    QVERIFY(alpha);
    QTRY_COMPARE_WITH_TIMEOUT(frontId(), QStringLiteral("kelvora-test-alpha"), 10000);
    QCOMPARE(r.windows->frontmostApplication()->processIdentifier, alpha->processId());
    IdleTracker &idle = r.idle;
    ProcessTracker &tracker = r.tracker;
    const auto open = [&r] { return r.open(); };

    (void)input();
    tracker.startRecording();
    QVERIFY(tracker.isRecording());
    QCOMPARE(open(), QStringLiteral("Alpha Notes: Alpha notes for [EMAIL]"));

    // A second window, retitled, then closed: the focus goes back to the first.
    const auto beta = openWindow(QStringLiteral("kelvora-test-beta"), QStringLiteral("Beta"));
    QVERIFY(beta);
    QTRY_COMPARE_WITH_TIMEOUT(open(), QStringLiteral("kelvora-test-beta: Beta"), 10000);
    beta->write("Beta https://intra.example/x?u=1\n");
    QTRY_COMPARE_WITH_TIMEOUT(open(), QStringLiteral("kelvora-test-beta: Beta [URL]"), 5000);
    closeWindow(*beta);
    QTRY_COMPARE_WITH_TIMEOUT(open(), QStringLiteral("Alpha Notes: Alpha notes for [EMAIL]"), 5000);

    idle.setThreshold(3);
    if (m_gnome) {
        // Locked: away at once (the screen saver says so), and the lock screen is in front, never recorded.
        const QString saver = QStringLiteral("org.gnome.ScreenSaver");
        QVERIFY(input());
        QVERIFY(answered(call(saver, QStringLiteral("/org/gnome/ScreenSaver"), saver, QStringLiteral("SetActive"),
                              {true})));
        QTRY_COMPARE_WITH_TIMEOUT(frontId(), saver, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(idle.isIdle(), 2000);
        QVERIFY(open().startsWith(QStringLiteral("Inactivity: ")));
        // Unlocked and back at the keyboard: the window in front is recorded anew.
        QVERIFY(answered(call(saver, QStringLiteral("/org/gnome/ScreenSaver"), saver, QStringLiteral("SetActive"),
                              {false})));
        QTRY_COMPARE_WITH_TIMEOUT(frontId(), QStringLiteral("kelvora-test-alpha"), 5000);
        // After waking, the idle clock's next sample is its baseline and only a lower one ends the period: input
        // once that sample has been taken.
        QTest::qWait(static_cast<int>(IdleTracker::kSampleIntervalSeconds * 1500));
        QVERIFY(input());
        QTRY_VERIFY_WITH_TIMEOUT(!idle.isIdle(), 5000);
        QCOMPARE(open(), QStringLiteral("Alpha Notes: Alpha notes for [EMAIL]"));
    }

    // The desktop restarts (its windows go with it): Kelvora finds it again by itself, and the next window is
    // recorded within 10 s of the restart. The restart is no time away (nobody gives input meanwhile).
    idle.setThreshold(600);
    QElapsedTimer restart;
    restart.start();
    QVERIFY(restartDesktop());
    const auto gamma = openWindow(QStringLiteral("kelvora-test-gamma"), QStringLiteral("Gamma"));
    QVERIFY(gamma);
    QTRY_COMPARE_WITH_TIMEOUT(open(), QStringLiteral("kelvora-test-gamma: Gamma"), 10000);
    QVERIFY2(restart.elapsed() < 10000, qPrintable(QString::number(restart.elapsed())));
    QVERIFY(r.windows->isTrusted(false));

    // No input for longer than the threshold: inactivity; input again (where it can be given) ends it.
    idle.setThreshold(3);
    (void)input();
    QTRY_VERIFY_WITH_TIMEOUT(idle.isIdle(), 15000);
    QVERIFY(open().startsWith(QStringLiteral("Inactivity: ")));
    if (m_gnome) {
        QVERIFY(input());
        QTRY_VERIFY_WITH_TIMEOUT(!idle.isIdle(), 5000);
        QCOMPARE(open(), QStringLiteral("kelvora-test-gamma: Gamma"));
    }
    closeWindow(*gamma);
    closeWindow(*alpha);

    tracker.stopRecording();
    QStringList expected{QStringLiteral("Alpha Notes: Alpha notes for [EMAIL]"),
                         QStringLiteral("kelvora-test-beta: Beta"), QStringLiteral("kelvora-test-beta: Beta [URL]"),
                         QStringLiteral("Alpha Notes: Alpha notes for [EMAIL]")};
    if (m_gnome)
        expected << QStringLiteral("Inactivity: Away from keyboard")
                 << QStringLiteral("Alpha Notes: Alpha notes for [EMAIL]");
    expected << QStringLiteral("kelvora-test-gamma: Gamma") << QStringLiteral("Inactivity: Away from keyboard");
    if (m_gnome)
        expected << QStringLiteral("kelvora-test-gamma: Gamma");
    const std::optional<QStringList> recorded = r.history();
    QVERIFY(recorded);
    QCOMPARE(*recorded, expected);
}

QTEST_GUILESS_MAIN(CaptureDesktopsTest)
#include "tst_capture_desktops.moc"
