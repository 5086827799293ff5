// The gate of the screens' DPMS poll: a poll at the start, then polls only from the quiet mark on and for its window,
// and one when input comes; without the clock's alarms, polls all the time.
#include "fake_idle_source.h"
#include "idle_gated_poll.h"

#include <QTest>

using namespace std::chrono_literals;

class TestIdleGatedPoll : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pollsOnlyAfterInputStops()
    {
        FakeIdleSource idle;
        idle.setWatchable(true);
        int polls = 0;
        IdleGatedPoll poll(idle, 30, 3, 20ms, [&] { ++polls; });
        poll.start();
        QCOMPARE(polls, 1);

        // Someone working: nothing.
        idle.setSeconds(10);
        QTest::qWait(150);
        QCOMPARE(polls, 1);

        // Quiet: the mark and three more, then nothing however long it stays quiet.
        idle.setSeconds(30);
        QTRY_COMPARE(polls, 5);
        QTRY_VERIFY(!poll.isPolling());
        idle.setSeconds(600);
        QTest::qWait(150);
        QCOMPARE(polls, 5);

        // Input: once, for what it woke; then quiet again until the mark.
        idle.setSeconds(0);
        QTRY_COMPARE(polls, 6);
        QTest::qWait(150);
        QCOMPARE(polls, 6);

        // Input inside the window closes it.
        idle.setSeconds(31);
        QTRY_VERIFY(poll.isPolling());
        idle.setSeconds(0);
        QTRY_VERIFY(!poll.isPolling());
        const int closed = polls;
        QTest::qWait(150);
        QCOMPARE(polls, closed);

        // Stopped: nothing, whatever the clock does.
        poll.stop();
        idle.setSeconds(45);
        QTest::qWait(150);
        QCOMPARE(polls, closed);
        QVERIFY(!poll.isRunning());
    }

    void withoutAlarmsPollsAllTheTime()
    {
        FakeIdleSource idle;
        int polls = 0;
        IdleGatedPoll poll(idle, 30, 3, 20ms, [&] { ++polls; });
        poll.start();
        QTRY_VERIFY(polls >= 6);
        QVERIFY(poll.isPolling());
        poll.stop();
        const int stopped = polls;
        QTest::qWait(150);
        QCOMPARE(polls, stopped);
    }
};

QTEST_GUILESS_MAIN(TestIdleGatedPoll)
#include "tst_idle_gated_poll.moc"
