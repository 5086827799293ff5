// The tray icon and its popover on a real X desktop with an XEmbed tray (trayer), clicked with xdotool: the icon
// appears, a click opens the popover under it and a second click or a click elsewhere closes it, the right-click
// menu, the recording dot in the pixels the tray shows, the first-launch announcement, and the window Kelvora falls
// back to without a tray. Run inside scripts/desktop-session.sh.
#include "menu_bar_icon.h"
#include "tray_fixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace {
// Where the recording dot sits in the icon the tray shows.
QPoint dotCentre(const QRect &icon)
{
    const QPointF centre = MenuBarIcon::recordingDotRect().center() / MenuBarIcon::kDesignSize;
    return icon.topLeft() + QPoint(qRound(centre.x() * icon.width()), qRound(centre.y() * icon.height()));
}

QColor screenPixel(QPoint at)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool isRecordingRed(const QColor &c) { return c.red() > 180 && c.green() < 90 && c.blue() < 120; }

// The window manager's active window as xdotool sees it, and a window's name; empty when there is none.
QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(u"xdotool"_s, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
QString activeWindow() { return xdotool({u"getactivewindow"_s}); }
QString windowName(const QString &window) { return xdotool({u"getwindowname"_s, window}); }
} // namespace

class TestTray : public QObject
{
    Q_OBJECT
    std::unique_ptr<TrayFixture> m_tray;

    // The icon once the tray has embedded it: until then it is a window of its own at the screen's origin, and
    // the session's tray sits in the top right corner.
    // Where the icon has settled: the tray moves and resizes its panel as icons come and go (the last test's
    // icon leaving, this one's arriving), so a place is taken once it has held for 300 ms.
    QRect iconGeometry()
    {
        QRect g;
        QRect seen;
        QElapsedTimer held;
        const auto settled = [&] {
            g = m_tray->controller->trayIcon()->geometry();
            if (g.left() <= 0 || g.isEmpty())
                return false;
            if (g != seen) {
                seen = g;
                held.start();
            }
            return held.elapsed() >= 300;
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000); }();
        return g;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("needs the X desktop of scripts/desktop-session.sh");
        QVERIFY2(TrayTest::hostPresent(), "the session's tray (trayer) is not running");
    }
    void init()
    {
        m_tray = std::make_unique<TrayFixture>();
        m_tray->create();
    }
    void cleanup() { m_tray.reset(); }

    void clickOpensThePopoverUnderTheIconAndASecondClickClosesIt()
    {
        TrayFixture &t = *m_tray;
        QVERIFY(t.controller->trayIcon());
        QVERIFY(t.controller->trayIcon()->isVisible());
        const QRect icon = iconGeometry();

        QVERIFY(TrayTest::click(icon.center()));
        QTRY_VERIFY(t.popoverShown());
        QCOMPARE(t.didShow, 1);
        QTRY_COMPARE(t.syncs, 1);   // once its first frame is drawn
        const QRect popover = t.controller->popoverWindow()->geometry();
        QCOMPARE(popover.size(), QSize(320, 200));
        QVERIFY2(popover.top() > icon.bottom() && popover.top() - icon.bottom() < 10, "not right under the icon");
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(popover));

        // A second click on the icon closes it.
        QVERIFY(TrayTest::click(icon.center()));
        QTRY_VERIFY(!t.controller->isPopoverShown());
        QCOMPARE(t.didClose, 1);

    }

    // An open menu inside takes the first Escape; the next one closes the popover.
    void escapeClosesAnOpenMenuThenThePopover_data()
    {
        QTest::addColumn<bool>("menuOpen");
        QTest::addRow("menu open") << true;
        QTest::addRow("nothing open") << false;
    }
    void escapeClosesAnOpenMenuThenThePopover()
    {
        QFETCH(bool, menuOpen);
        TrayFixture &t = *m_tray;
        t.controller->showPopover();
        QQuickWindow *window = t.controller->popoverWindow();
        QTRY_VERIFY(window->isActive());
        const QPoint over = window->geometry().center();
        const auto escape = [&] {
            return TrayTest::run(u"xdotool"_s, {u"mousemove"_s, QString::number(over.x()), QString::number(over.y()),
                                                u"key"_s, u"Escape"_s});
        };
        if (menuOpen) {
            QObject *menu = window->findChild<QObject *>(u"menu"_s);
            QVERIFY(menu);
            QMetaObject::invokeMethod(menu, "open");
            QTRY_VERIFY(menu->property("opened").toBool());
            QVERIFY(escape());
            QTRY_VERIFY(!menu->property("visible").toBool());
            QVERIFY(t.controller->isPopoverShown());
        }
        QVERIFY(escape());
        QTRY_VERIFY(!t.controller->isPopoverShown());
        QCOMPARE(t.didClose, 1);
    }

    void rightClickShowsTheMenuAndLeavesThePopoverAlone()
    {
        TrayFixture &t = *m_tray;
        const QRect icon = iconGeometry();
        t.controller->showPopover();
        QTRY_VERIFY(t.popoverShown());
        QVERIFY(TrayTest::click(icon.center(), 3));
        QMenu *menu = t.controller->menu();
        QTRY_VERIFY(menu->isVisible());
        QStringList items;
        for (const QAction *a : menu->actions())
            items << a->text();
        QCOMPARE(items, (QStringList{u"Setup Checklist…"_s, u"Close Kelvora App"_s}));
        QVERIFY(t.controller->isPopoverShown());
        QCOMPARE(t.didClose, 0);

        // "Setup Checklist…" closes the popover before the checklist opens.
        const QRect item = menu->actionGeometry(menu->actions().at(0)).translated(menu->pos());
        QVERIFY(TrayTest::click(item.center()));
        QTRY_COMPARE(t.checklists, 1);
        QVERIFY(!menu->isVisible());
        QVERIFY(!t.controller->isPopoverShown());
        menu->actions().at(1)->trigger();
        QCOMPARE(t.quits, 1);
    }

    void recordingShowsTheDotAndNamesIt()
    {
        TrayFixture &t = *m_tray;
        const QRect icon = iconGeometry();
        QSystemTrayIcon *tray = t.controller->trayIcon();
        QCOMPARE(tray->toolTip(), u"Kelvora"_s);
        QVERIFY(!isRecordingRed(screenPixel(dotCentre(icon))));

        t.controller->setRecording(true);
        QCOMPARE(tray->toolTip(), u"Kelvora, recording"_s);
        QTRY_VERIFY2(isRecordingRed(screenPixel(dotCentre(icon))),
                     qPrintable(screenPixel(dotCentre(icon)).name()));

        t.controller->setRecording(false);
        QCOMPARE(tray->toolTip(), u"Kelvora"_s);
        QTRY_VERIFY(!isRecordingRed(screenPixel(dotCentre(icon))));
    }

    void clickOpensTheChecklistOnlyWhenSignedInWithoutTrust_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("checklist");
        QTest::addRow("signed in, windows readable") << true << true << false;
        QTest::addRow("signed in, windows not readable") << true << false << true;
        QTest::addRow("signed out, windows not readable") << false << false << false;
    }
    void clickOpensTheChecklistOnlyWhenSignedInWithoutTrust()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, trusted);
        QFETCH(bool, checklist);
        TrayFixture &t = *m_tray;
        t.signedIn = signedIn;
        t.trusted = trusted;
        QVERIFY(TrayTest::click(iconGeometry().center()));
        QTRY_VERIFY(t.checklists + t.didShow > 0);
        QCOMPARE(t.checklists, checklist ? 1 : 0);
        QCOMPARE(t.controller->isPopoverShown(), !checklist);
    }

    void announcementGreetsASignedOutPersonOnce_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("checklistOpened");
        QTest::addColumn<bool>("shown");
        QTest::addRow("signed out") << false << false << true;
        QTest::addRow("signed out, checklist opened") << false << true << false;
        QTest::addRow("signed in") << true << false << false;
    }
    void announcementGreetsASignedOutPersonOnce()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, checklistOpened);
        QFETCH(bool, shown);
        TrayFixture &t = *m_tray;
        t.signedIn = signedIn;
        iconGeometry();
        QElapsedTimer clock;
        clock.start();
        t.controller->announceAtLaunch(checklistOpened);
        if (shown) {
            QTRY_VERIFY(t.controller->isPopoverShown());
            QVERIFY2(clock.elapsed() >= 450, "shown before the half-second delay");
            QTRY_COMPARE(t.syncs, 1);   // once its first frame is drawn
        } else {
            QTest::qWait(1500);
            QVERIFY(!t.controller->isPopoverShown());
        }
    }

    void withoutATrayThePopoverIsAnOrdinaryWindow()
    {
        m_tray = std::make_unique<TrayFixture>();
        TrayFixture &t = *m_tray;
        MenuBarController::Options options;
        options.trayHostPresent = [] { return false; };
        options.trayWait = std::chrono::milliseconds(300);
        options.x11Composites = [] { return true; };
        t.create(std::move(options));
        QSignalSpy fellBack(t.controller.get(), &MenuBarController::fellBackToWindow);
        QVERIFY(!t.controller->trayIcon());
        QVERIFY(fellBack.wait(5000));
        QTRY_VERIFY(t.popoverShown());
        QVERIFY(t.controller->isTrayless());
        QVERIFY(!t.controller->popoverWindow()->flags().testFlag(Qt::FramelessWindowHint));
        // Under a title bar the rounded corners would leave see-through notches: the window is opaque.
        QCOMPARE(t.controller->popoverWindow()->color().alpha(), 255);
        QVERIFY(t.controller->popoverWindow()->height() <= t.controller->popoverWindow()->screen()->availableGeometry().height());
        QCOMPARE(t.notifications.size(), 1);
        QVERIFY2(t.notifications.first().contains(u"no system tray"_s), qPrintable(t.notifications.first()));

        // Closing it only hides it; another start brings it back.
        t.controller->popoverWindow()->close();
        QTRY_VERIFY(!t.controller->isPopoverShown());
        QCOMPARE(t.didClose, 1);
        QCOMPARE(t.quits, 0);
        t.controller->bringForward();
        QTRY_VERIFY(t.popoverShown());
    }

    // The window that had the focus before the popover opened has it again once the popover closes.
    void closingGivesTheFocusBack_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::addRow("Escape") << true;
        QTest::addRow("second click on the icon") << false;
    }
    void closingGivesTheFocusBack()
    {
        QFETCH(bool, byEscape);
        TrayFixture &t = *m_tray;
        const QRect icon = iconGeometry();
        QProcess other;
        other.start(u"xmessage"_s, {u"-geometry"_s, u"+100+400"_s, u"had the focus"_s});
        QVERIFY(other.waitForStarted());
        QString before;
        // xmessage starts slowly on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(!(before = activeWindow()).isEmpty() && windowName(before) == u"xmessage", 30000);

        QVERIFY(TrayTest::click(icon.center()));
        QTRY_VERIFY(t.popoverShown());
        QTRY_VERIFY(t.controller->popoverWindow()->isActive());
        QVERIFY(activeWindow() != before);
        if (byEscape) {
            QTest::keyClick(t.controller->popoverWindow(), Qt::Key_Escape);
        } else {
            QTest::qWait(500);   // not the click that took the focus
            QVERIFY(TrayTest::click(icon.center()));
        }
        QTRY_VERIFY(!t.controller->isPopoverShown());
        QTRY_COMPARE(activeWindow(), before);
        other.kill();
        other.waitForFinished();
    }

    // Last: after the click into xmessage, keys sent with xdotool no longer reached Qt windows on Xvfb.
    void clickInAnotherApplicationClosesThePopover()
    {
        TrayFixture &t = *m_tray;
        const QRect icon = iconGeometry();
        QProcess other;
        other.start(u"xmessage"_s, {u"-geometry"_s, u"+100+400"_s, u"elsewhere"_s});
        QVERIFY(other.waitForStarted());
        // Mapped and focused before the open: a window mapping later takes the focus, which closes the popover.
        QTRY_VERIFY_WITH_TIMEOUT(windowName(activeWindow()) == u"xmessage", 30000);
        QVERIFY(TrayTest::click(icon.center()));
        QTRY_VERIFY(t.popoverShown());
        QTRY_VERIFY(t.controller->popoverWindow()->isActive());
        QVERIFY(TrayTest::click({150, 450}));
        QTRY_VERIFY(!t.controller->isPopoverShown());
        QCOMPARE(t.didClose, 1);
        // A click on the icon opens it again (a moment later: right after a focus loss it would count as the
        // click that took the focus).
        QTest::qWait(500);
        QVERIFY(TrayTest::click(icon.center()));
        QTRY_VERIFY(t.popoverShown());
        other.kill();
        other.waitForFinished();
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
