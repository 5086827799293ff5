// The popover on a small real desktop (the screen size comes from the session: KELVORA_SCREEN_SIZE), opened with a
// click on the tray icon, with a day of many applications: with the activity list and the month open it stays
// inside the screen's available area and off the icon, the rows scroll, and the totals and "Log Selected" remain
// in sight; where the whole screen has to scroll, a bar says so and the keyboard focus scrolls along.
#include "menu_bar_controller.h"
#include "platform_services.h"
#include "popover_rig.h"

#include "kelvora_ui.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace PopoverTest;

void qml_register_types_Kelvora_Popover();

namespace {
QQuickItem *findItem(QQuickItem *under, const std::function<bool(QQuickItem *)> &match)
{
    const QList<QQuickItem *> children = under->childItems();
    for (QQuickItem *child : children) {
        if (match(child))
            return child;
        if (QQuickItem *found = findItem(child, match))
            return found;
    }
    return nullptr;
}

QRect globalRect(const QQuickItem *item)
{
    const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
    return QRect(topLeft.toPoint(), QSize(qRound(item->width()), qRound(item->height())));
}

bool clickAt(QPoint at)
{
    QProcess xdotool;
    xdotool.start(u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s});
    if (!xdotool.waitForStarted())
        return false;
    // The tray answers on this event loop: keep it running while xdotool clicks.
    QDeadlineTimer deadline(10000);
    while (xdotool.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    return xdotool.state() == QProcess::NotRunning && xdotool.exitCode() == 0;
}
} // namespace

class TestPopoverFitsScreen : public QObject
{
    Q_OBJECT

    static QQuickItem *named(QQuickWindow &window, const char *name)
    {
        return findItem(window.contentItem(), [name](QQuickItem *i) { return i->objectName() == QLatin1String(name); });
    }
    static bool inSight(QQuickWindow &window, const QQuickItem *item)
    {
        return item && window.geometry().contains(globalRect(item));
    }
    // Until the window's height has held for half a second: the list and the calendar animate, and a busy machine
    // draws them slowly.
    static void waitForLayout(QQuickWindow &window)
    {
        QDeadlineTimer deadline(20000);
        int height = -1;
        while (window.height() != height && !deadline.hasExpired()) {
            height = window.height();
            QTest::qWait(500);
        }
    }
    static void checkPlacement(QQuickWindow &window, const QRect &icon)
    {
        waitForLayout(window);
        QScreen *screen = window.screen();
        const QRect available = screen->availableGeometry();
        const auto where = [&] {
            const QRect p = window.geometry();
            return u"popover %1,%2 %3x%4 on %5x%6 (available %7,%8 %9x%10), icon %11,%12"_s.arg(p.x()).arg(p.y())
                .arg(p.width()).arg(p.height()).arg(screen->geometry().width()).arg(screen->geometry().height())
                .arg(available.x()).arg(available.y()).arg(available.width()).arg(available.height()).arg(icon.x())
                .arg(icon.y());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(window.geometry()), qPrintable(where()), 20000);
        QVERIFY2(!window.geometry().intersects(icon), qPrintable(where()));
        qInfo("%s", qPrintable(where()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("needs the X desktop of scripts/desktop-session.sh");
        useTestFolders();
    }

    void listAndMonthOpenStayInsideTheScreenAndOffTheIcon()
    {
        Rig rig;
        QList<Segment> day;
        for (int i = 0; i < 30; ++i) {
            const QString from = QStringLiteral("%1:%2:00").arg(8 + i / 6, 2, 10, QChar(u'0')).arg(i % 6 * 10, 2, 10, QChar(u'0'));
            const QString to = QStringLiteral("%1:%2:00").arg(8 + i / 6, 2, 10, QChar(u'0')).arg(i % 6 * 10 + 9, 2, 10, QChar(u'0'));
            day << segment(u"Application %1"_s.arg(i), from, to, i % 3 == 0);
        }
        rig.writeDay(day);
        LivePopoverViewModel &vm = rig.make();

        QQmlEngine engine;
        KelvoraUi::prepareEngine(engine);
        qml_register_types_Kelvora_Popover();
        MenuBarController::Hooks hooks;
        hooks.viewModel = &vm;
        hooks.popoverDidShow = [&vm] { vm.popoverDidShow(); };
        hooks.popoverDidClose = [&vm] { vm.popoverDidClose(); };
        hooks.syncWithServer = [] {};
        hooks.isSignedIn = [] { return true; };
        hooks.isAccessibilityTrusted = [] { return true; };
        hooks.showChecklist = [] {};
        hooks.quit = [] {};
        hooks.notify = [](const QString &, const QString &) {};
        MenuBarController::Options options;
        options.trayHostPresent = [] { return createDesktopProbe(detectDesktopSession())->trayHosts().any(); };
        MenuBarController controller([&engine]() -> QQmlEngine & { return engine; }, std::move(hooks),
                                     std::move(options));

        QRect icon;
        QTRY_VERIFY_WITH_TIMEOUT(controller.trayIcon() && (icon = controller.trayIcon()->geometry()).left() > 0
                                     && !icon.isEmpty(),
                                 10000);
        QVERIFY(clickAt(icon.center()));
        QQuickWindow *window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((window = controller.popoverWindow()) && window->isExposed(), 10000);

        // A long list open under the week: the rows scroll, the totals and the footer stay in sight.
        vm.activitiesRegion()->setActivitiesListVisible(true);
        QQuickItem *list = findItem(window->contentItem(), [](QQuickItem *item) {
            return item->inherits("QQuickListView") && item->property("reuseItems").toBool();
        });
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->height() > 100, 20000);   // the list's animation
        QVERIFY(list->property("contentHeight").toReal() > list->height());
        for (const char *name : {"totalText", "progressTrack"})
            QVERIFY2(inSight(*window, named(*window, name)), name);
        QQuickItem *logSelected = findItem(window->contentItem(), [](QQuickItem *item) {
            return item->property("customText").toString() == u"Log Selected"_s;
        });
        QVERIFY(logSelected);
        // A busy machine draws the list's opening slowly.
        QTRY_VERIFY2_WITH_TIMEOUT(inSight(*window, logSelected),
                     qPrintable(u"Log Selected is cut off: at %1, window %2 high, its root %3 high, list %4"_s
                                    .arg(globalRect(logSelected).y()).arg(window->height())
                                    .arg(window->contentItem()->childItems().constFirst()->implicitHeight())
                                    .arg(list->height())), 20000);
        checkPlacement(*window, icon);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(inSight(*window, logSelected), "Log Selected is cut off once the list is open");
        QVERIFY(list->property("contentHeight").toReal() > list->height());

        // The month as well: on these screens the month's grid and the list cannot both show, so the list keeps a
        // few rows and the screen scrolls as a whole; the window still fits and its end can be reached.
        QQuickItem *calendar = findItem(window->contentItem(), [](QQuickItem *item) {
            return item->property("calendarMode").isValid();
        });
        QVERIFY(calendar);
        calendar->setProperty("calendarMode", u"month"_s);
        checkPlacement(*window, icon);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(list->height() > 100);
        QQuickItem *screenScroll = findItem(window->contentItem(), [](QQuickItem *item) {
            return item->inherits("QQuickFlickable") && !item->inherits("QQuickListView");
        });
        QVERIFY(screenScroll);
        // Scrolled to its end (set again while the layout settles).
        const auto scrollToEnd = [&] {
            screenScroll->setProperty("contentY",
                                      screenScroll->property("contentHeight").toReal() - screenScroll->height());
            return inSight(*window, logSelected);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(scrollToEnd(),
                     qPrintable(u"Log Selected cannot be reached: at %1, window %2 at %3, screen %4 of %5 at %6"_s
                                    .arg(globalRect(logSelected).bottom()).arg(window->height()).arg(window->y())
                                    .arg(screenScroll->height())
                                    .arg(screenScroll->property("contentHeight").toReal())
                                    .arg(screenScroll->property("contentY").toReal())), 20000);

        // A bar shows that there is more below, and the keyboard reaches it: focus there scrolls it into view.
        QQuickItem *cue = named(*window, "screenScrollCue");
        QVERIFY2(cue && cue->isVisible(), "nothing shows that the screen scrolls");
        QQuickItem *hideLink = named(*window, "hideActivitiesLink");
        QVERIFY(hideLink);
        screenScroll->setProperty("contentY", 0);
        QVERIFY(!inSight(*window, hideLink));
        hideLink->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(hideLink->hasActiveFocus());
        QTRY_VERIFY2_WITH_TIMEOUT(inSight(*window, hideLink), "the focus went below the fold, out of sight", 5000);
    }
};

QTEST_MAIN(TestPopoverFitsScreen)
#include "tst_popover_fits_screen.moc"
