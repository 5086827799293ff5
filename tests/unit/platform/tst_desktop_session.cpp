// Which session Kelvora is in, which window backend serves it, and what a person is told where none does.
#include "platform_services.h"

#include <QTest>

Q_DECLARE_METATYPE(DesktopSession::Type)
Q_DECLARE_METATYPE(WindowBackend)

class TestDesktopSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void detect_data()
    {
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("display");
        QTest::addColumn<DesktopSession::Type>("type");
        using T = DesktopSession::Type;
        QTest::addRow("x11") << "x11" << "" << ":0" << T::X11;
        // XWayland's DISPLAY is there too, but it sees only X11 clients.
        QTest::addRow("wayland with XWayland") << "wayland" << "wayland-0" << ":0" << T::Wayland;
        QTest::addRow("wayland, case differs") << "Wayland" << "" << ":1" << T::Wayland;
        QTest::addRow("x11 says the session, not a nested compositor") << "x11" << "wayland-1" << ":0" << T::X11;
        QTest::addRow("x11 without DISPLAY") << "x11" << "" << "" << T::None;
        QTest::addRow("tty from startx") << "tty" << "" << ":0" << T::X11;
        QTest::addRow("unset, Wayland socket") << "" << "wayland-0" << ":0" << T::Wayland;
        QTest::addRow("unset, only DISPLAY") << "" << "" << "localhost:10.0" << T::X11;
        QTest::addRow("nothing") << "" << "" << "" << T::None;
    }
    void detect()
    {
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, display);
        QFETCH(DesktopSession::Type, type);
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("ubuntu:GNOME"));
        if (!sessionType.isEmpty())
            env.insert(QStringLiteral("XDG_SESSION_TYPE"), sessionType);
        if (!waylandDisplay.isEmpty())
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        const DesktopSession session = detectDesktopSession(env);
        QCOMPARE(session.type, type);
        QCOMPARE(session.desktop, QStringLiteral("ubuntu:GNOME"));
        QCOMPARE(session.display, type == DesktopSession::Type::X11 ? display : QString());
    }

    // Which window backend each desktop gets, and what a person is told where none works.
    void chooseBackend_data()
    {
        QTest::addColumn<DesktopSession::Type>("type");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("offersWlr");
        QTest::addColumn<WindowBackend>("backend");
        QTest::addColumn<QString>("says");
        using T = DesktopSession::Type;
        using B = WindowBackend;
        QTest::addRow("X11") << T::X11 << "GNOME" << false << B::X11 << "";
        QTest::addRow("GNOME") << T::Wayland << "GNOME" << false << B::GnomeShellExtension << "";
        QTest::addRow("Ubuntu's GNOME") << T::Wayland << "ubuntu:GNOME" << false << B::GnomeShellExtension << "";
        QTest::addRow("Pantheon runs no Shell extensions") << T::Wayland << "Pantheon" << false << B::None
                                                          << "This Wayland desktop (Pantheon)";
        QTest::addRow("KDE") << T::Wayland << "KDE" << false << B::KWinScript << "";
        QTest::addRow("sway") << T::Wayland << "sway" << true << B::WlrForeignToplevel << "";
        QTest::addRow("Hyprland") << T::Wayland << "Hyprland" << true << B::WlrForeignToplevel << "";
        QTest::addRow("sway without the window list")
            << T::Wayland << "sway" << false << B::None << "sway does not tell other programs which window";
        QTest::addRow("labwc calling itself wlroots") << T::Wayland << "wlroots" << true << B::WlrForeignToplevel
                                                      << "";
        QTest::addRow("unknown with the window list") << T::Wayland << "Foo" << true << B::WlrForeignToplevel << "";
        QTest::addRow("unknown") << T::Wayland << "Foo" << false << B::None << "This Wayland desktop (Foo)";
        QTest::addRow("unset") << T::Wayland << "" << false << B::None << "This Wayland desktop does not";
        QTest::addRow("no session") << T::None << "" << false << B::None << "neither DISPLAY nor WAYLAND_DISPLAY";
    }
    void chooseBackend()
    {
        QFETCH(DesktopSession::Type, type);
        QFETCH(QString, desktop);
        QFETCH(bool, offersWlr);
        QFETCH(WindowBackend, backend);
        QFETCH(QString, says);
        const WindowBackendChoice choice = chooseWindowBackend({type, desktop, {}}, offersWlr);
        QCOMPARE(choice.backend, backend);
        QVERIFY2(says.isEmpty() ? choice.reason.isEmpty() : choice.reason.contains(says), qPrintable(choice.reason));
    }

    void unreadableDesktopIsNeverTrusted()
    {
        // No compositor there: nothing offers a window list.
        qputenv("WAYLAND_DISPLAY", "/nonexistent/kelvora-test-wayland");
        const auto windows = createWindowSystem({DesktopSession::Type::Wayland, QStringLiteral("Foo"), {}});
        QVERIFY(!windows->isTrusted(true));
        QCOMPARE(windows->untrustedReason(), chooseWindowBackend({DesktopSession::Type::Wayland,
                                                                  QStringLiteral("Foo"), {}}, false).reason);
        QCOMPARE(windows->frontmostApplication(), std::nullopt);
        QCOMPARE(windows->backendName(), QStringLiteral("none"));
    }
};

QTEST_GUILESS_MAIN(TestDesktopSession)
#include "tst_desktop_session.moc"
