// The tray icon as a StatusNotifierItem: with a watcher on the session bus (python3-dbusmock) the item registers
// there rather than in the XEmbed tray, and the host's Activate opens and closes the popover. Run inside
// scripts/desktop-session.sh.
#include "tray_fixture.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

class TestTraySni : public QObject
{
    Q_OBJECT
    QProcess m_watcher;
    std::unique_ptr<TrayFixture> m_tray;

    // The service names the items registered with the watcher, in their order.
    QStringList registeredItems()
    {
        QDBusInterface mock(u"org.kde.StatusNotifierWatcher"_s, u"/StatusNotifierWatcher"_s,
                            u"org.freedesktop.DBus.Mock"_s);
        QDBusMessage calls = mock.call(u"GetMethodCalls"_s, u"RegisterStatusNotifierItem"_s);
        QStringList items;
        if (calls.type() != QDBusMessage::ReplyMessage)
            return items;
        // a(tav): time and arguments of each call.
        const QDBusArgument list = calls.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            qulonglong time = 0;
            QVariantList args;
            list.beginStructure();
            list >> time >> args;
            list.endStructure();
            if (args.isEmpty())
                continue;
            QVariant name = args.first();
            if (name.canConvert<QDBusVariant>())
                name = name.value<QDBusVariant>().variant();
            items << name.toString();
        }
        list.endArray();
        return items;
    }

    bool activate(const QString &item)
    {
        return TrayTest::run(u"gdbus"_s, {u"call"_s, u"--session"_s, u"--dest"_s, item, u"--object-path"_s,
                                         u"/StatusNotifierItem"_s, u"--method"_s,
                                         u"org.kde.StatusNotifierItem.Activate"_s, u"0"_s, u"0"_s});
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("needs the X desktop of scripts/desktop-session.sh");
        m_watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_watcher.start(u"/usr/bin/python3"_s,
                        {u"-m"_s, u"dbusmock"_s, u"--template"_s, QFINDTESTDATA("fixtures/sni_watcher.py")});
        QVERIFY(m_watcher.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.kde.StatusNotifierWatcher"_s), 10000);
    }
    void cleanupTestCase()
    {
        m_tray.reset();
        m_watcher.terminate();
        m_watcher.waitForFinished();
    }

    void itemRegistersAndActivateTogglesThePopover()
    {
        QVERIFY(TrayTest::hostPresent());
        m_tray = std::make_unique<TrayFixture>();
        TrayFixture &t = *m_tray;
        t.create();
        QVERIFY(t.controller->trayIcon());
        QStringList items;
        QTRY_VERIFY_WITH_TIMEOUT(!(items = registeredItems()).isEmpty(), 10000);
        QCOMPARE(items.size(), 1);
        // Not in the XEmbed tray: a StatusNotifierItem has no geometry of its own.
        QVERIFY(t.controller->trayIcon()->geometry().isEmpty());

        QVERIFY(activate(items.first()));
        QTRY_VERIFY(t.popoverShown());
        QCOMPARE(t.didShow, 1);
        // Placed against the pointer, inside the screen.
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(
            t.controller->popoverWindow()->geometry()));

        QVERIFY(activate(items.first()));
        QTRY_VERIFY(!t.controller->isPopoverShown());
        QCOMPARE(t.didClose, 1);
    }

    // With Kelvora's symbolic icons installed (here: the source's theme folder), the host is given their names to
    // recolour for its panel; recording names the one with the red dot.
    void theHostGetsTheSymbolicIcon()
    {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QFINDTESTDATA("../../../src/tray/icons"));
        const qsizetype before = registeredItems().size();
        m_tray = std::make_unique<TrayFixture>();
        TrayFixture &t = *m_tray;
        t.create();
        QStringList items;
        QTRY_VERIFY_WITH_TIMEOUT((items = registeredItems()).size() > before, 10000);
        // Asked from another process, as a host asks: the item answers on this event loop.
        const auto iconName = [&] {
            QProcess gdbus;
            gdbus.start(u"gdbus"_s, {u"call"_s, u"--session"_s, u"--dest"_s, items.last(), u"--object-path"_s,
                                     u"/StatusNotifierItem"_s, u"--method"_s, u"org.freedesktop.DBus.Properties.Get"_s,
                                     u"org.kde.StatusNotifierItem"_s, u"IconName"_s});
            QDeadlineTimer deadline(10000);
            while (gdbus.state() != QProcess::NotRunning && !deadline.hasExpired())
                QTest::qWait(10);
            // "(<'kelvora-tray-symbolic'>,)"
            const QString out = QString::fromUtf8(gdbus.readAllStandardOutput());
            const qsizetype from = out.indexOf(u'\'');
            return from < 0 ? out : out.mid(from + 1, out.indexOf(u'\'', from + 1) - from - 1);
        };
        QTRY_COMPARE(iconName(), u"kelvora-tray-symbolic"_s);
        t.controller->setRecording(true);
        QTRY_COMPARE(iconName(), u"kelvora-tray-recording-symbolic"_s);
    }
};

QTEST_MAIN(TestTraySni)
#include "tst_tray_sni.moc"
