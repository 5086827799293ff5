// The setup checklist's Linux system access against the real tools: the autostart entry as dex reads it, and the
// notification state and request against a dbusmock notification server on a private session bus.
#include "dbus_notifier.h"
#include "fake_notifier.h"
#include "fake_window_system.h"
#include "linux_setup_system.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Shares one private session bus across all tests: initTestCase starts m_bus and connects
// m_connection to it, every LinuxSetupSystem and mock call goes through that connection, and
// cleanupTestCase kills all three processes.
class TestLinuxSetupSystem : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    // Given to dex as XDG_CONFIG_DIRS, so it finds no system-wide autostart entries and reports
    // only what lies under m_config.
    QTemporaryDir m_emptyDirs;
    // Every test passes these fakes, except notificationsFollowTheServer, which passes a real
    // DBusNotifier instead of m_fakeNotifier.
    FakeWindowSystem m_windows;
    FakeNotifier m_fakeNotifier;
    QProcess m_bus;
    // The notification mock, started only in notificationsFollowTheServer, so the earlier part of
    // that test sees a bus with no notification server.
    QProcess m_daemon;
    // The portal mock is started by the first backgroundPortalInsideFlatpak row and stays running
    // for the later rows.
    QProcess m_portal;
    QString m_busAddress;
    // Built with an empty name, so it is not connected until initTestCase assigns the connection
    // to the private bus.
    QDBusConnection m_connection{QString()};

    // The default executable contains a space. The dex test expects it back verbatim in "Executing
    // command:", which shows that the Exec line keeps the whole path as one argument.
    LinuxSetupSystem::Options options(const QString &executable = QStringLiteral("/opt/Kelvora Test/bin/kelvora"))
    {
        LinuxSetupSystem::Options o;
        // Keeps the autostart folder inside the temporary config folder, so registering never
        // touches the real home directory, and it matches the XDG_CONFIG_HOME that dexAutostart
        // sets.
        o.autostartDir = m_config.filePath(QStringLiteral("autostart"));
        o.executablePath = executable;
        o.currentDesktop = QStringLiteral("openbox");
        return o;
    }

    // What dex would start at login from this configuration folder alone.
    QString dexAutostart()
    {
        QProcess dex;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // dex looks for entries in $XDG_CONFIG_HOME/autostart, which is the autostartDir that
        // options() sets.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_emptyDirs.path());
        dex.setProcessEnvironment(env);
        // Merges both channels, so callers can search one text for the "Executing" lines whichever
        // stream dex uses.
        dex.setProcessChannelMode(QProcess::MergedChannels);
        dex.start(QStringLiteral("dex"), {QStringLiteral("--autostart"), QStringLiteral("--dry-run"),
                                          QStringLiteral("--verbose")});
        // If dex takes more than 20 s or exits nonzero, the caller gets the fixed text "dex
        // failed" instead of dex's output.
        if (!dex.waitForFinished(20000) || dex.exitCode() != 0)
            return QStringLiteral("dex failed");
        return QString::fromUtf8(dex.readAll());
    }

    // Turns a callback-style query into a plain value. It hands ask a lambda that stores the
    // answer, then runs the event loop for up to 10 s until the answer arrives. If none arrives,
    // qFatal aborts the whole test run.
    template <typename T, typename Ask> T answer(Ask ask)
    {
        std::optional<T> result;
        ask([&](T value) { result = value; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
            qFatal("no answer");
        return *result;
    }

    // The summary of each Notify call the mock server received.
    QStringList notifySummaries()
    {
        // The dbusmock Mock interface's GetMethodCalls returns an array of (timestamp, argument
        // list) structures, one for each recorded Notify call.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetMethodCalls"));
        call << QStringLiteral("Notify");
        const QDBusMessage reply = m_connection.call(call);
        QStringList summaries;
        // An error reply, as when no server owns the name, gives an empty list, so the caller's
        // QTRY_COMPARE keeps polling.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return summaries;
        const auto calls = reply.arguments().value(0).value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            qulonglong time = 0;
            QVariantList args;
            calls.beginStructure();
            calls >> time >> args;
            calls.endStructure();
            // Notify's arguments are app_name, replaces_id, app_icon, summary and so on, so index
            // 3 is the summary.
            summaries << args.value(3).toString();
        }
        calls.endArray();
        return summaries;
    }

private Q_SLOTS:
    // --print-address=1 makes dbus-daemon write its address as the first line on stdout. The test
    // reads that line and connects under a fixed connection name.
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForReadyRead(10000));
        m_busAddress = QString::fromLatin1(m_bus.readLine().trimmed());
        m_connection = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("kelvora-setup-test"));
        QVERIFY(m_connection.isConnected());
    }

    void cleanupTestCase()
    {
        // The mocks are killed before the bus they are attached to.
        for (QProcess *p : {&m_daemon, &m_portal, &m_bus}) {
            p->kill();
            p->waitForFinished();
        }
    }

    // Walks the entry through off, on and off again, and checks each state against what dex would
    // actually run at login. A second unregister while already off must still return no error.
    void autostartEntryAsDexReadsIt()
    {
        LinuxSetupSystem system(m_windows, m_fakeNotifier, m_connection, options());
        QCOMPARE(system.loginItemState(), SetupLoginItemState::off);
        // dex's verbose dry run prints "Executing" only for entries it would start, so its absence
        // means nothing would run.
        QVERIFY(!dexAutostart().contains(QLatin1String("Executing")));

        QCOMPARE(system.registerLoginItem(), std::nullopt);
        QCOMPARE(system.loginItemState(), SetupLoginItemState::on);
        QVERIFY(QFileInfo(system.autostartFile()).fileName() == QLatin1String("com.kelvora.Kelvora.desktop"));
        const QString out = dexAutostart();
        QVERIFY2(out.contains(QLatin1String("Executing command: /opt/Kelvora Test/bin/kelvora")), qPrintable(out));
        // desktop-file-validate exits with 0 only when the file follows the Desktop Entry
        // specification.
        QCOMPARE(QProcess::execute(QStringLiteral("desktop-file-validate"), {system.autostartFile()}), 0);

        QCOMPARE(system.unregisterLoginItem(), std::nullopt);
        QCOMPARE(system.loginItemState(), SetupLoginItemState::off);
        QVERIFY(!dexAutostart().contains(QLatin1String("Executing")));
        QCOMPARE(system.unregisterLoginItem(), std::nullopt);   // already off
    }

    // Program paths with characters the Exec line must quote or escape still give a valid entry.
    void execQuoting_data()
    {
        QTest::addColumn<QString>("executable");
        // Each row holds a character that the Desktop Entry specification reserves in Exec values:
        // a space, $ and " inside quotes, % as the field-code prefix, and the backslash escape.
        QTest::addRow("space") << "/opt/My Apps/kelvora";
        QTest::addRow("dollar and quote") << "/opt/a$b\"c/kelvora";
        QTest::addRow("percent") << "/opt/100%/kelvora";
        QTest::addRow("backslash") << "/opt/back\\slash/kelvora";
    }
    void execQuoting()
    {
        QFETCH(QString, executable);
        LinuxSetupSystem system(m_windows, m_fakeNotifier, m_connection, options(executable));
        QCOMPARE(system.registerLoginItem(), std::nullopt);
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {system.autostartFile()});
        QVERIFY(validate.waitForFinished(10000));
        // On failure, the validator's merged output becomes the failure message.
        QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());
        QCOMPARE(system.unregisterLoginItem(), std::nullopt);
    }

    // An entry the person switched off elsewhere reads as off, as the session starter skips it.
    void switchedOffEntryReadsOff_data()
    {
        QTest::addColumn<QByteArray>("extra");
        // Hidden=true marks an autostart entry as deleted under the specification.
        QTest::addRow("Hidden") << QByteArray("Hidden=true\n");
        QTest::addRow("GNOME switch") << QByteArray("X-GNOME-Autostart-enabled=false\n");
    }
    void switchedOffEntryReadsOff()
    {
        QFETCH(QByteArray, extra);
        LinuxSetupSystem system(m_windows, m_fakeNotifier, m_connection, options());
        QCOMPARE(system.registerLoginItem(), std::nullopt);
        QFile file(system.autostartFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Replaces the enabled=true line with the row's text. This relies on autostartEntry
        // containing that exact line, because replace leaves the text unchanged when it finds no
        // match.
        file.write(LinuxSetupSystem::autostartEntry(QStringLiteral("/usr/bin/kelvora")).replace(
            "X-GNOME-Autostart-enabled=true\n", extra));
        file.close();
        QCOMPARE(system.loginItemState(), SetupLoginItemState::off);
        // Only the Hidden row is checked against dex; the GNOME key row checks loginItemState
        // alone.
        if (extra.startsWith("Hidden"))
            QVERIFY(!dexAutostart().contains(QLatin1String("Executing")));
        QCOMPARE(system.unregisterLoginItem(), std::nullopt);
    }

    void unwritableAutostartFolderIsAnError()
    {
        auto o = options();
        // No folder can be created under /proc, so registering fails. The error text must name the
        // folder, and the state stays off.
        o.autostartDir = QStringLiteral("/proc/kelvora-autostart");
        LinuxSetupSystem system(m_windows, m_fakeNotifier, m_connection, o);
        const auto error = system.registerLoginItem();
        QVERIFY(error && error->contains(QLatin1String("/proc/kelvora-autostart")));
        QCOMPARE(system.loginItemState(), SetupLoginItemState::off);
    }

    void disabledUnderTests()
    {
        auto o = options();
        // With this flag set, both actions return the fixed message, no autostart file is written,
        // and the notification and settings queries report nothing usable.
        o.disabledUnderTests = true;
        LinuxSetupSystem system(m_windows, m_fakeNotifier, m_connection, o);
        QCOMPARE(system.registerLoginItem(), std::optional(QStringLiteral("Not available while tests run")));
        QCOMPARE(system.unregisterLoginItem(), std::optional(QStringLiteral("Not available while tests run")));
        QVERIFY(!QFile::exists(system.autostartFile()));
        QVERIFY(!system.canUseNotifications());
        QVERIFY(!system.openSettings(SetupSystem::SettingsPane::Notifications));
    }

    // Inside Flatpak the Background portal grants starting at login; its answer decides the state.
    void backgroundPortalInsideFlatpak_data()
    {
        QTest::addColumn<int>("response");
        QTest::addColumn<bool>("background");
        QTest::addColumn<SetupLoginItemState>("state");
        // The response codes are the portal Request codes: 0 success, 1 cancelled by the user, 2
        // other. A cancel reads as off, while a refusal or a failure reads as requiresApproval.
        QTest::addRow("granted") << 0 << true << SetupLoginItemState::on;
        QTest::addRow("refused") << 0 << false << SetupLoginItemState::requiresApproval;
        QTest::addRow("dismissed") << 1 << false << SetupLoginItemState::off;
        QTest::addRow("failed") << 2 << false << SetupLoginItemState::requiresApproval;
    }
    void backgroundPortalInsideFlatpak()
    {
        QFETCH(int, response);
        QFETCH(bool, background);
        QFETCH(SetupLoginItemState, state);
        const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
        if (m_portal.state() == QProcess::NotRunning) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
            m_portal.setProcessEnvironment(env);
            m_portal.start(QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral("-m"), QStringLiteral("dbusmock"), portal, path,
                            QStringLiteral("org.freedesktop.portal.Background")});
            QTRY_VERIFY_WITH_TIMEOUT(m_connection.interface()->isServiceRegistered(portal), 10000);
        }
        // Portal request paths use the caller's unique name without its leading ':' and with dots
        // turned into underscores, so ":1.42" becomes "1_42", followed by the caller's
        // handle_token.
        QString sender = m_connection.baseService().mid(1);
        sender.replace(u'.', u'_');
        // Answers at once on the request object the caller named, as the portal does once the person chose.
        const QString code = QStringLiteral(
            "path = '/org/freedesktop/portal/desktop/request/%1/' + args[1]['handle_token']\n"
            "if path not in objects:\n"
            "    self.AddObject(path, 'org.freedesktop.portal.Request', {}, [])\n"
            "objects[path].EmitSignal('org.freedesktop.portal.Request', 'Response', 'ua{sv}', "
            "[%2, {'background': %3, 'autostart': bool(args[1]['autostart']) and %3}])\n"
            "ret = dbus.ObjectPath(path)\n")
                                 .arg(sender)
                                 .arg(response)
                                 .arg(background ? QStringLiteral("True") : QStringLiteral("False"));
        QDBusMessage add = QDBusMessage::createMethodCall(portal, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                          QStringLiteral("AddMethod"));
        // AddMethod takes the interface, the method name, the input signature sa{sv}, the output
        // signature o and the Python body. In that body, args[1] is the caller's options dict, so
        // handle_token and autostart come from the request.
        add << QStringLiteral("org.freedesktop.portal.Background") << QStringLiteral("RequestBackground")
            << QStringLiteral("sa{sv}") << QStringLiteral("o") << code;
        QCOMPARE(m_connection.call(add).type(), QDBusMessage::ReplyMessage);

        auto o = options();
        o.insideFlatpak = true;
        // response*2+background gives each row its own state file (granted 1, refused 0, dismissed
        // 2, failed 4), so no row reads an answer stored by another row.
        o.portalStateFile = m_config.filePath(QStringLiteral("Kelvora/background-portal-%1").arg(response * 2 + background));
        LinuxSetupSystem system(m_windows, m_fakeNotifier, m_connection, o);
        QCOMPARE(system.loginItemState(), SetupLoginItemState::off);
        QCOMPARE(system.registerLoginItem(), std::nullopt);
        // The state changes only once the Response signal arrives. The extra 100 ms wait and the
        // repeated compare check that the state stays there and was not just passing through.
        QTRY_COMPARE_WITH_TIMEOUT(system.loginItemState(), state, 5000);
        QTest::qWait(100);
        QCOMPARE(system.loginItemState(), state);
        QVERIFY(!QFile::exists(system.autostartFile()));   // the sandbox's own folder is not the session's

        QCOMPARE(system.unregisterLoginItem(), std::nullopt);
        QCOMPARE(system.loginItemState(), SetupLoginItemState::off);
    }

    void notificationsFollowTheServer()
    {
        // A real notifier on the private bus, where no notification server exists until m_daemon
        // starts.
        DBusNotifier notifier(m_connection);
        LinuxSetupSystem system(m_windows, notifier, m_connection, options());
        auto state = [&] {
            return answer<SetupNotificationState>([&](auto done) { system.notificationState(done); });
        };
        auto request = [&] { return answer<bool>([&](auto done) { system.requestNotificationPermission(done); }); };

        // With no server, the state reads notAsked and a request reports false.
        QCOMPARE(state(), SetupNotificationState::notAsked);   // no server on this bus
        QCOMPARE(request(), false);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        m_daemon.setProcessEnvironment(env);
        // dbusmock's notification_daemon template provides org.freedesktop.Notifications on the
        // private bus.
        m_daemon.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                            QStringLiteral("--template"),
                                                            QStringLiteral("notification_daemon")});
        QTRY_VERIFY_WITH_TIMEOUT(
            m_connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")), 10000);

        QCOMPARE(state(), SetupNotificationState::allowed);
        QCOMPARE(request(), true);
        // The request is one real notification from Kelvora.
        QTRY_COMPARE_WITH_TIMEOUT(notifySummaries(), QStringList{QStringLiteral("Kelvora")}, 5000);
    }
};

// A GUI-less application is enough, but an event loop is still needed for the D-Bus replies,
// qWaitFor and QTRY waits.
QTEST_GUILESS_MAIN(TestLinuxSetupSystem)
#include "tst_linux_setup_system.moc"
