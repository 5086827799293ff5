/*
 * Checks WindowPoller's rules for start, stop and away. While it is started and not away, it keeps
 * one RepeatingTimer child ticking at 2 s with 0.2 s tolerance. After followChangesOf a window
 * system that reports changes, it runs its callback on that system's focus events instead. The
 * tests flush deferred deletions before counting timer children, so a timer the poller has dropped
 * no longer shows.
 */
#include "fake_window_system.h"
#include "repeating_timer.h"
#include "window_poller.h"

#include <QPointer>
#include <QTest>
#include <memory>

class WindowPollerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rule_data();
    void rule();
    void ticksCallOwnerAndStopWithPoller();
    void windowEventsReplaceTheTimer();
};

void WindowPollerTest::rule_data()
{
    // Operations: s = start, t = stop, a = setAway(true), p = setAway(false).
    QTest::addColumn<QString>("operations");
    QTest::addColumn<bool>("polling");
    // The operations string is applied left to right; after the last operation the row states
    // whether the poller should be polling.
    QTest::addRow("new poller is idle") << QString() << false;
    QTest::addRow("start polls") << QStringLiteral("s") << true;
    QTest::addRow("away stops") << QStringLiteral("sa") << false;
    QTest::addRow("back from away polls again") << QStringLiteral("sap") << true;
    // Starting while away does not poll until the poller is back.
    QTest::addRow("away before start: no polling") << QStringLiteral("as") << false;
    // Stopping clears the started state, so coming back from away does not restart polling.
    QTest::addRow("stop while away, back: still stopped") << QStringLiteral("satp") << false;
    QTest::addRow("stop") << QStringLiteral("st") << false;
    QTest::addRow("restart") << QStringLiteral("sts") << true;
}

void WindowPollerTest::rule()
{
    QFETCH(QString, operations);
    QFETCH(bool, polling);
    // The callback does nothing; only the timer state is checked.
    WindowPoller poller([] {});
    const RepeatingTimer *firstTimer = nullptr;
    for (QChar op : operations) {
        switch (op.toLatin1()) {
        case 's': poller.start(); break;
        case 't': poller.stop(); break;
        case 'a': poller.setAway(true); break;
        case 'p': poller.setAway(false); break;
        }
        // Keeps the first timer seen, so the repeated-start check can compare against it.
        if (!firstTimer)
            firstTimer = poller.findChild<RepeatingTimer *>();
    }
    // Deletes any timer already handed over for deletion, so it no longer counts as a child.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(poller.isPolling(), polling);
    QCOMPARE(poller.findChildren<RepeatingTimer *>().size(), polling ? 1 : 0);
    if (polling) {
        QCOMPARE(poller.intervalSeconds(), std::optional<double>(2.0));
        QCOMPARE(poller.tolerance(), std::optional<double>(0.2));
        QVERIFY(poller.findChild<RepeatingTimer *>()->isActive());
    } else {
        // When not polling, no tolerance value is reported.
        QVERIFY(!poller.tolerance());
    }
    // A repeated start keeps the running timer rather than adding one.
    if (polling && operations == QStringLiteral("s")) {
        poller.start();
        QCOMPARE(poller.findChild<RepeatingTimer *>(), firstTimer);
    }
}

void WindowPollerTest::ticksCallOwnerAndStopWithPoller()
{
    int ticks = 0;
    auto *poller = new WindowPoller([&ticks] { ++ticks; });
    poller->start();
    // Allows up to 3000 ms for the first 2 s tick.
    QTRY_COMPARE_WITH_TIMEOUT(ticks, 1, 3000);
    // The QPointer turns null when the timer is destroyed, which the check below relies on.
    const QPointer<RepeatingTimer> timer = poller->findChild<RepeatingTimer *>();
    delete poller;
    QVERIFY(timer.isNull());   // a destroyed poller leaves no timer that could tick
}

void WindowPollerTest::windowEventsReplaceTheTimer()
{
    int ticks = 0;
    WindowPoller poller([&ticks] { ++ticks; });
    auto windows = std::make_unique<FakeWindowSystem>();
    // The fake reports no window changes by default.
    poller.followChangesOf(*windows);   // reports no changes: the timer stays
    poller.start();
    QVERIFY(poller.intervalSeconds());

    windows->setReportsWindowChanges(true);
    // Following again after the change switches the running poller to events.
    poller.followChangesOf(*windows);   // while running: the timer goes, the events take over
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(poller.isPolling() && poller.followsEvents());
    QVERIFY(poller.findChildren<RepeatingTimer *>().isEmpty());
    windows->emitFocusedWindowChanged();
    // Each event calls the callback at once, without the event loop.
    QCOMPARE(ticks, 1);

    // While away, events are ignored just as the timer would be.
    poller.setAway(true);
    windows->emitFocusedWindowChanged();
    QCOMPARE(ticks, 1);
    poller.setAway(false);
    windows->emitFocusedWindowChanged();
    QCOMPARE(ticks, 2);

    // Without its window system the poller falls back to the timer.
    windows.reset();
    // Destroying the followed window system brings back the 2 s timer.
    QVERIFY(!poller.followsEvents());
    QCOMPARE(poller.intervalSeconds(), std::optional<double>(2.0));
}

QTEST_GUILESS_MAIN(WindowPollerTest)
#include "tst_window_poller.moc"
