// The KDE Plasma and GNOME window backends against their D-Bus contracts, with python3-dbusmock stand-ins of KWin
// and GNOME Shell on a private bus: KWin loads and runs our script and the test plays the script's calls; GNOME
// Shell has our extension off, then on; and each leaves the bus and comes back.
#include "gnome_shell_window_system.h"
#include "kwin_window_system.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>

class TestShellWindowSystems : public QObject
{
    Q_OBJECT

    QTemporaryDir m_apps;
    std::unique_ptr<QProcess> m_bus;
    std::map<QString, std::unique_ptr<QProcess>> m_mocks;   // by bus name
    QString m_address;
    QDBusConnection m_session{QString()};
    QDBusConnection m_shellSide{QString()};   // the desktop's own connection, from which its scripts call us

    // A dbusmock stand-in from one of the templates next to this test; waits until it owns its name.
    bool startMock(const QString &name, const QString &templateFile, const QString &parameters = {})
    {
        auto &p = m_mocks[name] = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        p->setProcessEnvironment(env);
        QStringList args{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                         QStringLiteral(KELVORA_TEST_SOURCE_DIR "/") + templateFile};
        if (!parameters.isEmpty())
            args << QStringLiteral("--parameters") << parameters;
        p->start(QStringLiteral("/usr/bin/python3"), args);
        for (int i = 0; i < 200; ++i) {
            if (m_session.interface()->isServiceRegistered(name))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    void stopMock(const QString &name)
    {
        m_mocks[name]->terminate();
        m_mocks[name]->waitForFinished(3000);
    }
    bool startKWin(const QString &parameters = {})
    {
        return startMock(QStringLiteral("org.kde.KWin"), QStringLiteral("kwin_mock.py"), parameters);
    }
    // What KDE's screen locker does on lock and unlock.
    void screenSaverActive(bool active)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/ScreenSaver"),
                                                         QStringLiteral("org.freedesktop.ScreenSaver"),
                                                         QStringLiteral("ActiveChanged"));
        signal << active;
        m_shellSide.send(signal);
    }
    void stopKWin() { stopMock(QStringLiteral("org.kde.KWin")); }
    bool startShell(const QString &parameters = {})
    {
        return startMock(QStringLiteral("org.gnome.Shell"), QStringLiteral("gnome_shell_mock.py"), parameters);
    }
    // Calls one of the GNOME Shell stand-in's own methods.
    bool shell(const QString &method, const QVariantList &args = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                                           QStringLiteral("/org/gnome/Shell"),
                                                           QStringLiteral("org.gnome.Shell"), method);
        call.setArguments(args);
        return m_session.call(call).type() == QDBusMessage::ReplyMessage;
    }

    QVariant kwinState(const QString &property)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.kwin.Scripting") << property;
        const QDBusMessage reply = m_session.call(get);
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // What the script does: call our object from KWin's connection.
    void scriptReports(const QString &desktopFileName, const QString &resourceClass, const QString &caption,
                       const QString &pid)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_session.baseService(), QStringLiteral("/com/kelvora/Kelvora/KWinWindowReport"),
            QStringLiteral("com.kelvora.Kelvora.KWinWindowReport"), QStringLiteral("WindowChanged"));
        call << desktopFileName << resourceClass << caption << pid;
        m_shellSide.asyncCall(call);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
            QSKIP("python3-dbusmock is not installed");
        m_bus = std::make_unique<QProcess>();
        m_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        QVERIFY(m_bus->waitForReadyRead(10000));
        m_address = QString::fromLatin1(m_bus->readLine().trimmed());
        m_session = QDBusConnection::connectToBus(m_address, QStringLiteral("kelvora-test-session"));
        m_shellSide = QDBusConnection::connectToBus(m_address, QStringLiteral("kelvora-test-shell"));
        QVERIFY(m_session.isConnected() && m_shellSide.isConnected());
        QFile entry(m_apps.filePath(QStringLiteral("org.kde.dolphin.desktop")));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Dolphin\nExec=dolphin\n");
        entry.close();
        QFile files(m_apps.filePath(QStringLiteral("org.gnome.Nautilus.desktop")));
        QVERIFY(files.open(QIODevice::WriteOnly));
        files.write("[Desktop Entry]\nType=Application\nName=Files\nExec=nautilus\n");
    }
    void cleanupTestCase()
    {
        for (auto &[name, p] : m_mocks)
            stopMock(name);
        if (m_bus) {
            m_bus->kill();
            m_bus->waitForFinished(3000);
        }
    }

    void kwinScriptReportsWindows()
    {
        QVERIFY(startKWin());
        auto windows = std::make_unique<KWinWindowSystem>(m_session, KWinWindowSystem::bundledScript(),
                                                          DesktopEntryIndex({m_apps.path()}));
        QVERIFY2(windows->isTrusted(false), qPrintable(windows->untrustedReason()));
        QCOMPARE(windows->backendName(), QStringLiteral("kwin-script"));
        QCOMPARE(kwinState(QStringLiteral("Loads")).toInt(), 1);
        QCOMPARE(kwinState(QStringLiteral("Runs")).toInt(), 1);
        // The loaded script calls back to this process's bus name.
        QFile script(kwinState(QStringLiteral("LoadedScript")).toString());
        QVERIFY(script.open(QIODevice::ReadOnly));
        const QByteArray text = script.readAll();
        QVERIFY(text.contains("const service = \"" + m_session.baseService().toUtf8() + '"'));
        QVERIFY(!text.contains("@KELVORA_BUS_NAME@"));
        QCOMPARE(windows->frontmostApplication(), std::nullopt);

        // An activation: the installed application's name, its desktop-file id and the process.
        QSignalSpy activated(windows.get(), &WindowSystem::applicationActivated);
        scriptReports(QStringLiteral("org.kde.dolphin"), QStringLiteral("dolphin"), QStringLiteral("Home — Dolphin"),
                      QStringLiteral("4242"));
        QVERIFY(activated.wait(3000));
        auto app = windows->frontmostApplication();
        QVERIFY(app);
        QCOMPARE(app->localizedName, QStringLiteral("Dolphin"));
        QCOMPARE(app->bundleIdentifier, QStringLiteral("org.kde.dolphin"));
        QCOMPARE(app->processIdentifier, 4242);
        QCOMPARE(windows->focusedWindowTitle(4242), QStringLiteral("Home — Dolphin"));
        QCOMPARE(windows->focusedWindowTitle(1), std::nullopt);

        // A caption change of the same window is no switch; the title follows.
        scriptReports(QStringLiteral("org.kde.dolphin"), QStringLiteral("dolphin"), QStringLiteral("Documents"),
                      QStringLiteral("4242"));
        QTRY_COMPARE(windows->focusedWindowTitle(4242), QStringLiteral("Documents"));
        QCOMPARE(activated.size(), 1);

        // A window without a desktop file, then the lock screen (an application the recorder never records).
        scriptReports(QString(), QStringLiteral("xterm"), QStringLiteral("shell"), QStringLiteral("77"));
        QVERIFY(activated.wait(3000));
        QCOMPARE(windows->frontmostApplication()->bundleIdentifier, QStringLiteral("xterm"));
        scriptReports(QStringLiteral("kscreenlocker_greet"), QStringLiteral("kscreenlocker_greet"), QString(),
                      QStringLiteral("90"));
        QVERIFY(activated.wait(3000));
        QCOMPARE(windows->frontmostApplication()->bundleIdentifier, QStringLiteral("kscreenlocker_greet"));

        // KWin 5.27's scripts do not see the lock screen: the screen locker's signal puts it in front, and
        // unlocking brings back the window the script last reported, also when it reported it while locked.
        scriptReports(QString(), QStringLiteral("xterm"), QStringLiteral("shell"), QStringLiteral("77"));
        QVERIFY(activated.wait(3000));
        QVERIFY(m_shellSide.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        screenSaverActive(true);
        QVERIFY(activated.wait(3000));
        QCOMPARE(windows->frontmostApplication()->bundleIdentifier, QStringLiteral("kscreenlocker_greet"));
        scriptReports(QStringLiteral("org.kde.dolphin"), QStringLiteral("dolphin"), QStringLiteral("Home"),
                      QStringLiteral("4242"));
        QTest::qWait(200);
        QCOMPARE(windows->frontmostApplication()->bundleIdentifier, QStringLiteral("kscreenlocker_greet"));
        screenSaverActive(false);
        QVERIFY(activated.wait(3000));
        QCOMPARE(windows->frontmostApplication()->bundleIdentifier, QStringLiteral("org.kde.dolphin"));
        QVERIFY(m_shellSide.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver")));

        // KWin leaves the bus: not trusted, nothing in front. It comes back, owning its name before its scripting
        // answers: the script is loaded once that answers.
        stopKWin();
        QTRY_VERIFY(!windows->isTrusted(false));
        QVERIFY2(windows->untrustedReason().contains(QStringLiteral("KWin")), qPrintable(windows->untrustedReason()));
        QCOMPARE(windows->frontmostApplication(), std::nullopt);
        scriptReports(QStringLiteral("org.kde.dolphin"), QStringLiteral("dolphin"), QStringLiteral("late"),
                      QStringLiteral("4242"));
        QTest::qWait(200);
        QCOMPARE(windows->frontmostApplication(), std::nullopt);
        QVERIFY(startKWin(QStringLiteral("{\"refusals\": 3}")));
        QTRY_VERIFY(windows->isTrusted(false));
        QCOMPARE(kwinState(QStringLiteral("Refusals")).toInt(), 0);
        QCOMPARE(kwinState(QStringLiteral("Loads")).toInt(), 1);
        QCOMPARE(kwinState(QStringLiteral("Runs")).toInt(), 1);

        // Quitting unloads the script (once before each of the four tries to load it, once at the end).
        const QString path = script.fileName();
        windows.reset();
        QCOMPARE(kwinState(QStringLiteral("Unloads")).toInt(), 5);
        QVERIFY(!QFile::exists(path));
    }
    void gnomeShellExtensionReportsWindows()
    {
        QVERIFY(startShell());
        GnomeShellWindowSystem windows(m_session, DesktopEntryIndex({m_apps.path()}));
        QCOMPARE(windows.backendName(), QStringLiteral("gnome-shell-extension"));
        // Without the extension: not trusted, and the one command that turns it on.
        QVERIFY(!windows.isTrusted(false));
        const QString enable = QStringLiteral("gnome-extensions enable kelvora-focus@kelvora.com");
        QVERIFY2(windows.untrustedReason().endsWith(enable), qPrintable(windows.untrustedReason()));

        // Turned on while Kelvora runs: its first report is enough.
        QSignalSpy activated(&windows, &WindowSystem::applicationActivated);
        QVERIFY(shell(QStringLiteral("EnableExtension")));
        QVERIFY(shell(QStringLiteral("SetFocus"),
                      {QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Home"), QVariant::fromValue(321u)}));
        QVERIFY(activated.wait(3000));
        QVERIFY(windows.isTrusted(false));
        auto app = windows.frontmostApplication();
        QVERIFY(app);
        QCOMPARE(app->localizedName, QStringLiteral("Files"));
        QCOMPARE(app->bundleIdentifier, QStringLiteral("org.gnome.Nautilus"));
        QCOMPARE(app->processIdentifier, 321);
        QCOMPARE(windows.focusedWindowTitle(321), QStringLiteral("Home"));

        // A title change is no switch; the lock screen is an application the recorder never records.
        QVERIFY(shell(QStringLiteral("SetFocus"),
                      {QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Documents"), QVariant::fromValue(321u)}));
        QTRY_COMPARE(windows.focusedWindowTitle(321), QStringLiteral("Documents"));
        QCOMPARE(activated.size(), 1);
        QVERIFY(shell(QStringLiteral("SetFocus"),
                      {QStringLiteral("org.gnome.ScreenSaver"), QString(), QVariant::fromValue(0u)}));
        QVERIFY(activated.wait(3000));
        QCOMPARE(windows.frontmostApplication()->bundleIdentifier, QStringLiteral("org.gnome.ScreenSaver"));
        QVERIFY(shell(QStringLiteral("SetFocus"), {QString(), QString(), QVariant::fromValue(0u)}));
        QTRY_COMPARE(windows.frontmostApplication(), std::nullopt);

        // GNOME Shell leaves the bus, then comes back with the extension on: asked again, trusted again.
        stopMock(QStringLiteral("org.gnome.Shell"));
        QTRY_VERIFY(!windows.isTrusted(false));
        QVERIFY2(windows.untrustedReason().contains(QStringLiteral("cannot reach GNOME Shell")),
                 qPrintable(windows.untrustedReason()));
        QVERIFY(startShell());
        QVERIFY(shell(QStringLiteral("EnableExtension")));
        QVERIFY(shell(QStringLiteral("SetFocus"),
                      {QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Back"), QVariant::fromValue(321u)}));
        QTRY_COMPARE(windows.focusedWindowTitle(321), QStringLiteral("Back"));
        QVERIFY(windows.isTrusted(false));
        stopMock(QStringLiteral("org.gnome.Shell"));
    }

    // What the person is told when the extension does not answer, by GNOME version and the extension's state.
    void extensionReasonSaysWhatToDo_data()
    {
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("reason");
        const QString enable = QStringLiteral("gnome-extensions enable kelvora-focus@kelvora.com");
        QTest::newRow("GNOME 41: Xorg") << QStringLiteral(R"({"version": "41.9"})")
                                       << QStringLiteral("needs GNOME 42 or later, and this is GNOME 41.9");
        QTest::newRow("GNOME 43, not loaded in this session")
            << QStringLiteral(R"({"version": "43.9"})")
            << QStringLiteral("then log out and in again (GNOME finds newly installed extensions when you log in): ")
                + enable;
        QTest::newRow("GNOME 46, loaded but off")
            << QStringLiteral(R"({"version": "46.0", "state": 2})") << QStringLiteral("with this command: ") + enable;
        QTest::newRow("GNOME 45, the format for 42 to 44 installed")
            << QStringLiteral(R"({"version": "45.2", "state": 4})")
            << QStringLiteral("made for another GNOME version than this GNOME 45.2");
    }
    void extensionReasonSaysWhatToDo()
    {
        QFETCH(QString, parameters);
        QFETCH(QString, reason);
        QVERIFY(startShell(parameters));
        GnomeShellWindowSystem windows(m_session, DesktopEntryIndex({m_apps.path()}));
        QVERIFY(!windows.isTrusted(false));
        QVERIFY2(windows.untrustedReason().contains(reason), qPrintable(windows.untrustedReason()));
        stopMock(QStringLiteral("org.gnome.Shell"));
    }
};

QTEST_GUILESS_MAIN(TestShellWindowSystems)
#include "tst_shell_window_systems.moc"
