// The popover's view model with the real store, trackers and logs service against the stand-in: the screen decision,
// the header totals, the two-way sync, the calendar, the version check and sign-out.
#include "popover_rig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace PopoverTest;
using ServiceTest::await;

// Lets QList<Segment> serve as a QTest data column in headerTotals.
Q_DECLARE_METATYPE(QList<Segment>)

// Generated from the library's QML_ELEMENT declarations.
extern void qml_register_types_Kelvora_Popover();

// Each test starts from a reset m_dev, a freshly issued token, a new log capture and a new rig.
// The rig is destroyed before the capture, so lines logged during teardown are still caught.
class TestPopoverViewModel : public QObject
{
    Q_OBJECT

    ServiceTest::DevService m_dev;
    QString m_token;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<LogCapture> m_log;

    Rig &rig() { return *m_rig; }

private Q_SLOTS:
    void initTestCase()
    {
        useTestFolders();
        QVERIFY(m_dev.start());
    }

    void init()
    {
        QVERIFY(m_dev.reset());
        // The token is issued after the reset and handed to the rig's tokens, so the view model's
        // requests use a token this run of the service issued.
        m_token = m_dev.issueToken();
        m_log = std::make_unique<LogCapture>();
        m_rig = std::make_unique<Rig>();
        rig().tokens.token = m_token;
    }

    void cleanup()
    {
        m_rig.reset();
        m_log.reset();
    }

    void screenDecision_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("segments");
        QTest::addColumn<PopoverState>("expected");
        using S = PopoverState;
        // The columns follow decideState's argument order, and the rows show its precedence.
        // Signed out beats everything. Missing trust beats even a required update (row two has
        // required set). A required update shows even when dismissed, and an optional one only
        // until dismissed. Then recording or any segment gives the day screen, and otherwise the
        // idle screen shows.
        QTest::addRow("signed out, whatever else holds") << false << false << true << true << false << true << true << S::NotLoggedIn;
        QTest::addRow("untrusted") << true << false << true << false << false << true << true << S::AccessibilityRequired;
        QTest::addRow("update required") << true << true << true << true << false << true << true << S::UpdateAvailable;
        QTest::addRow("required, even dismissed") << true << true << true << true << true << false << false << S::UpdateAvailable;
        QTest::addRow("optional update") << true << true << false << true << false << true << false << S::UpdateAvailable;
        QTest::addRow("optional update dismissed") << true << true << false << true << true << true << false << S::LoggedInRecording;
        QTest::addRow("recording") << true << true << false << false << false << true << false << S::LoggedInRecording;
        QTest::addRow("segments, not recording") << true << true << false << false << false << false << true << S::LoggedInRecording;
        QTest::addRow("idle") << true << true << false << false << false << false << false << S::LoggedInIdle;
        QTest::addRow("optional dismissed, idle") << true << true << false << true << true << false << false << S::LoggedInIdle;
    }
    void screenDecision()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, trusted);
        QFETCH(bool, required);
        QFETCH(bool, available);
        QFETCH(bool, dismissed);
        QFETCH(bool, recording);
        QFETCH(bool, segments);
        QFETCH(PopoverState, expected);
        QCOMPARE(LivePopoverViewModel::decideState(loggedIn, trusted, required, available, dismissed, recording, segments),
                 expected);
    }

    // The live model: signed out shows sign-in without polling; untrusted polls until trust arrives; an excluded
    // segment alone still shows the day screen; a state evaluated twice logs once.
    void screenFollowsInputs()
    {
        // Signed out and untrusted at construction. The poll is not running while signed out and
        // is running once the account signs in untrusted.
        rig().account.setLoggedIn(false);
        rig().windows.setTrusted(false, u"no window manager"_s);
        auto &vm = rig().make();
        QCOMPARE(vm.currentState(), PopoverState::NotLoggedIn);
        QVERIFY(!vm.accessibilityPollRunning());

        rig().account.setLoggedIn(true);
        QCOMPARE(vm.isLoggedIn(), false);   // delivered on a later turn of the event loop
        QTRY_COMPARE(vm.currentState(), PopoverState::AccessibilityRequired);
        QVERIFY(vm.accessibilityPollRunning());
        // The sign-in's syncs would evaluate the state too, and would take the excluded segment below out of the
        // day: one more sync returns once every sync asked for before it has ended.
        bool synced = false;
        const auto sync = [&]() -> QCoro::Task<> {
            co_await rig().session.syncDay();
            synced = true;
        };
        // The task stays in syncing for the rest of the test while QTRY_VERIFY runs the event loop
        // until the coroutine sets synced.
        auto syncing = sync();
        QTRY_VERIFY(synced);

        rig().windows.setTrusted(true);
        // 2500 ms leaves room for the poll to notice trust and for the state to move to idle.
        QTRY_COMPARE_WITH_TIMEOUT(vm.currentState(), PopoverState::LoggedInIdle, 2500);
        QVERIFY(!vm.accessibilityPollRunning());
        QCOMPARE(LogCapture::count(u"[LivePopoverViewModel] Accessibility permission granted!"_s), 1);
        QCOMPARE(LogCapture::count(u"[LivePopoverViewModel] Stopping accessibility permission polling"_s), 1);
        // The exact line lists every input; segments=0 because the day is still empty at that
        // point.
        QCOMPARE(LogCapture::count(u"State changed: accessibilityRequired → loggedInIdle (isRecording=false, segments=0, "
                                   "isLoggedIn=true, hasAccessibility=true, updateAvailable=false, updateRequired=false)"_s),
                 1);

        const qsizetype stateLines = LogCapture::count(u"State changed:"_s);
        // A second evaluation with nothing changed must not add another state line.
        vm.updateCurrentState();
        QCOMPARE(LogCapture::count(u"State changed:"_s), stateLines);

        rig().store.startSegment(u"loginwindow"_s, QString(), SegmentType::process);
        QTRY_COMPARE(vm.currentState(), PopoverState::LoggedInRecording);
        // The excluded segment adds nothing to totalSeconds although it changes the screen.
        QCOMPARE(vm.totalSeconds(), qint64(0));
    }

    void liveClockRunsWhileRecordingAndShown()
    {
        auto &vm = rig().make();
        QVERIFY(vm.startRecording());
        QTRY_VERIFY(vm.isRecording());
        // Recording alone does not start the live clock; the popover must be shown too.
        QVERIFY(!vm.liveClockRunning());
        vm.popoverDidShow();
        QCOMPARE(rig().live.shows, 1);
        QVERIFY(vm.liveClockRunning());
        QSignalSpy ticks(&vm, &LivePopoverViewModel::tickChanged);
        QVERIFY(ticks.wait(1500));
        // tick goes from 0 to 1 within 1.5 s of showing.
        QCOMPARE(vm.tick(), 1);
        vm.popoverDidClose();
        // Closing stops the clock while recording goes on.
        QVERIFY(!vm.liveClockRunning());
        QVERIFY(vm.stopRecording());
    }

    void headerTotals_data()
    {
        QTest::addColumn<QList<Segment>>("local");
        QTest::addColumn<QList<Segment>>("serverLogged");     // logged on the server (local synced ones too)
        QTest::addColumn<QList<Segment>>("serverUnlogged");   // known to the server, not logged
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("logged");
        QTest::addColumn<qint64>("pending");
        QTest::addColumn<QString>("basis");

        // The union of 09:00–10:00 and 09:30–10:30 is 09:00–10:30, which is 5400 s rather than
        // 7200.
        QTest::addRow("overlap counts once")
            << QList<Segment>{segment(u"Editor"_s, u"09:00"_s, u"10:00"_s), segment(u"Browser"_s, u"09:30"_s, u"10:30"_s)}
            << QList<Segment>{} << QList<Segment>{} << qint64(5400) << qint64(0) << qint64(5400) << u"server"_s;
        // Blocks that meet at 10:00 join into one two-hour block: 7200 s, with no gap and no
        // double count.
        QTest::addRow("touching blocks join")
            << QList<Segment>{segment(u"Editor"_s, u"09:00"_s, u"10:00"_s), segment(u"Browser"_s, u"10:00"_s, u"11:00"_s)}
            << QList<Segment>{} << QList<Segment>{} << qint64(7200) << qint64(0) << qint64(7200) << u"server"_s;
        // 600 s local plus the server's 3600 logged and 1800 unlogged gives a total of 6000,
        // logged 3600 and pending 1800 + 600 = 2400.
        QTest::addRow("fresh install on server evidence")
            << QList<Segment>{segment(u"Editor"_s, u"12:00"_s, u"12:10"_s)}
            << QList<Segment>{segment(u"Elsewhere"_s, u"08:00"_s, u"09:00"_s)}
            << QList<Segment>{segment(u"Elsewhere"_s, u"09:00"_s, u"09:30"_s)} << qint64(6000) << qint64(3600)
            << qint64(2400) << u"server"_s;
        // Unlogged on the server and kept here (a sign-out keeps what is not logged): the server's tracked time
        // holds it already, so it is counted once (7200 + the 600 recorded since), not 11 400.
        const Segment keptThroughSignOut = segment(u"Editor"_s, u"09:00"_s, u"10:00"_s);
        QTest::addRow("server-held pending time counts once")
            << QList<Segment>{keptThroughSignOut, segment(u"Editor"_s, u"12:00"_s, u"12:10"_s)}
            << QList<Segment>{segment(u"Elsewhere"_s, u"08:00"_s, u"09:00"_s)}
            << QList<Segment>{keptThroughSignOut} << qint64(7800) << qint64(3600) << qint64(4200) << u"server"_s;
        const Segment synced = segment(u"Editor"_s, u"08:00"_s, u"08:50"_s, true);
        // Locally there are 3000 s synced and 1000 s pending, 4000 in all. The server claims 3000
        // + 7000 = 10 000 logged, more than the whole local day. The totals therefore rest on
        // local evidence, and logged is clamped to the 3000 synced seconds.
        QTest::addRow("inflated server claim is clamped")
            << QList<Segment>{synced, segment(u"Editor"_s, u"09:00"_s, u"09:16:40"_s)}
            << QList<Segment>{synced, segment(u"Elsewhere"_s, u"10:00"_s, u"11:56:40"_s)} << QList<Segment>{}
            << qint64(4000) << qint64(3000) << qint64(1000) << u"local"_s;
        // Only the Editor hour counts. loginwindow is excluded, and the five-hour inactivity
        // segment adds nothing.
        QTest::addRow("excluded and ghost segments add nothing")
            << QList<Segment>{segment(u"Editor"_s, u"09:00"_s, u"10:00"_s),
                              segment(u"loginwindow"_s, u"10:00"_s, u"12:00"_s),
                              segment(u"Inactivity"_s, u"01:00"_s, u"06:00"_s, false, SegmentType::inactivity)}
            << QList<Segment>{} << QList<Segment>{} << qint64(3600) << qint64(0) << qint64(3600) << u"server"_s;
    }
    void headerTotals()
    {
        QFETCH(QList<Segment>, local);
        QFETCH(QList<Segment>, serverLogged);
        QFETCH(QList<Segment>, serverUnlogged);
        QFETCH(qint64, total);
        QFETCH(qint64, logged);
        QFETCH(qint64, pending);
        QFETCH(QString, basis);

        // Every server segment is logged first, then the unlogged ones are unlogged, which leaves
        // them tracked but not logged there.
        if (!serverLogged.isEmpty() || !serverUnlogged.isEmpty())
            QVERIFY(await(rig().logs.logSegments(serverLogged + serverUnlogged)));
        for (const Segment &s : serverUnlogged)
            QVERIFY(await(rig().logs.unlogSegment(s.id)));
        rig().writeDay(local);
        auto &vm = rig().make();
        // run waits for the sync, so the totals include the server's logged and tracked seconds.
        run(vm.syncWithServer());
        QCOMPARE(vm.totalSeconds(), total);
        QCOMPARE(vm.loggedSeconds(), logged);
        QCOMPARE(vm.pendingSeconds(), pending);
        QCOMPARE(basisName(*vm.lastTotalsBasis()), basis);
        // The basis line when it is first decided (or flips), the clamp line once however often it is recomputed.
        vm.updateLiveTotals();
        vm.updateLiveTotals();
        QCOMPARE(LogCapture::count(u"Header totals resolved on %1 evidence"_s.arg(basis)), 1);
        // logged == 3000 singles out the clamp row, the only row where the clamp line appears.
        QCOMPARE(LogCapture::count(u"Clamped inflated loggedSeconds"_s), logged == 3000 ? 1 : 0);
    }

    // Each second only the recorded segment grows, so the clock carries the last computation forward; at every tick
    // the numbers must be those a computation over the whole day gives.
    void liveTicksMatchAFullComputation()
    {
        // The logged 13:00–13:40 overlaps Browser from 13:30. The switch to Editor falls at
        // 14:20:00.400 rather than on a whole second, so the carried-forward numbers must agree
        // across a boundary with a fraction of a second.
        const Segment logged = segment(u"Editor"_s, u"13:00"_s, u"13:40"_s, true);
        QVERIFY(await(rig().logs.logSegments({logged})));
        rig().writeDay({logged, segment(u"Browser"_s, u"13:30"_s, u"14:20:00.400"_s),
                        segment(u"Editor"_s, u"14:20:00.400"_s, u"14:59:59.900"_s),
                        segment(u"Chat"_s, u"09:00"_s, u"09:10"_s)});
        auto &vm = rig().make();
        rig().settle();
        // Recording adds an open segment after the day's last one, and only that segment grows as
        // the clock moves.
        QVERIFY(vm.startRecording());
        rig().settle();
        vm.popoverDidShow();
        const QSet<QString> &excluded = SegmentStore::excludedSystemProcesses();
        for (int tick = 0; tick < 12; ++tick) {
            // Steps of 700 ms do not line up with whole seconds. At tick 5 the clock jumps an hour
            // (3 600 000 ms), so a large gap is carried forward too.
            Clock::advanceMs(tick == 5 ? 3'600'000 : 700);
            vm.updateLiveTotals();
            const auto openId = std::optional<QUuid>(rig().store.currentOpenSegment()->id);
            // The reference recomputes the whole day with the same open segment and excluded set,
            // then resolves it against the same server figures the view model holds.
            const HeaderTotals full = LocalDayTotals::compute(rig().store.segments(), openId, excluded)
                                          .resolve(vm.serverLoggedSeconds(), vm.serverTrackedSeconds());
            QCOMPARE(vm.totalSeconds(), full.total);
            QCOMPARE(vm.loggedSeconds(), full.logged);
            QCOMPARE(vm.pendingSeconds(), full.publishedPending());
            // Rows are sorted by name, so index 2 is Editor; the name check guards that order.
            const QModelIndex editor = vm.activities()->index(2, 0);   // Browser, Chat, Editor
            QCOMPARE(editor.data(ActivitiesModel::NameRole).toString(), u"Editor"_s);
            QCOMPARE(editor.data(ActivitiesModel::AlreadyLoggedTextRole).toString(),
                     alreadyLoggedTimes(rig().store.segments(), openId, excluded).value(u"Editor"_s));
            const auto groups = SegmentHierarchyBuilder::build(rig().store.segments(), openId);
            // An application's duration text is its pending live total from the hierarchy built
            // over the same segments and open id.
            QCOMPARE(editor.data(ActivitiesModel::DurationTextRole).toString(),
                     Segment::formatDuration(groups[2].pendingLiveTotalSeconds(openId)));
        }
        // Ticks update the activities model in place; it is never reset.
        QCOMPARE(vm.activities()->resetCount(), 0);
        QVERIFY(vm.stopRecording());
    }

    void alreadyLoggedPillOnlyForPartlyLoggedApplications()
    {
        const Segment logged = segment(u"Editor"_s, u"08:00"_s, u"09:00"_s, true);
        QVERIFY(await(rig().logs.logSegments({logged})));
        // Editor has an hour logged and twelve pending minutes, while Browser has only five
        // pending minutes. Only Editor gets an entry, and its 12m matches its unlogged segment.
        rig().writeDay({logged, segment(u"Editor"_s, u"09:00"_s, u"09:12"_s), segment(u"Browser"_s, u"10:00"_s, u"10:05"_s)});
        auto &vm = rig().make();
        run(vm.syncWithServer());
        QCOMPARE(vm.alreadyLoggedTimes(), (QMap<QString, QString>{{u"Editor"_s, u"12m"_s}}));
        QVERIFY(vm.hasLoggedSegments());
    }

    // The server's ids come upper-case and without a logged total: they still match, and logged falls to 0.
    void syncMatchesIdsInAnyCaseAndDefaultsLoggedToZero()
    {
        const Segment a = segment(u"Editor"_s, u"09:00"_s, u"10:00"_s);
        const Segment b = segment(u"Editor"_s, u"10:00"_s, u"11:00"_s, true);
        rig().writeDay({a, b});
        auto &vm = rig().make();
        rig().settle();
        // The answer lists only a, marked logged, and has no loggedSeconds key.
        const QJsonObject answer{
            {u"success"_s, true}, {u"date"_s, kDay},
            {u"segments"_s, QJsonArray{QJsonObject{{u"id"_s, uuidString(a.id)}, {u"appName"_s, u"Editor"_s},
                                                   {u"windowTitle"_s, u""_s}, {u"startTime"_s, u"x"_s},
                                                   {u"type"_s, u"process"_s}, {u"logged"_s, true}}}}};
        // failNext with status 200 and a body makes the next day fetch return this answer instead
        // of the service's own data.
        QVERIFY(m_dev.setFaults({{u"failNext"_s, QJsonObject{{u"path"_s, u"/api/segments"_s}, {u"status"_s, 200},
                                                            {u"body"_s, QString::fromUtf8(QJsonDocument(answer).toJson())}}}}));
        // Clearing the capture limits the counts below to this sync's lines.
        LogCapture::clear();
        run(vm.syncWithServer());
        const QList<Segment> &after = rig().store.segments();
        QCOMPARE(after.size(), 2);
        QVERIFY(after[0].isSynced());    // logged on the server, matched although written upper-case
        // b was synced locally, but because the server's answer lacks it, the sync marks it
        // unsynced again.
        QVERIFY(!after[1].isSynced());   // missing from the server: pending again
        QCOMPARE(vm.serverLoggedSeconds(), qint64(0));
        QCOMPARE(LogCapture::count(u"[LivePopoverViewModel] Server returned no loggedSeconds for 2026-12-11, defaulting to 0"_s), 1);
        QCOMPARE(LogCapture::count(u"[LivePopoverViewModel] Server has 1 segments (1 logged) for 2026-12-11"_s), 1);
    }

    // A failed sync shows its banner and touches nothing; a successful one clears it, but not a log error.
    void syncFailureAndErrorClearing()
    {
        const Segment a = segment(u"Editor"_s, u"09:00"_s, u"10:00"_s);
        rig().writeDay({a});
        auto &vm = rig().make();
        rig().settle();
        // Only the next day fetch answers 503, so the second sync below succeeds.
        QVERIFY(m_dev.setFaults({{u"failNext"_s, QJsonObject{{u"path"_s, u"/api/segments"_s}, {u"status"_s, 503}}}}));
        run(vm.syncWithServer());
        QCOMPARE(vm.errorMessage(), u"Sync failed – check your network connection"_s);
        QCOMPARE(vm.errorSource(), ErrorSource::Sync);
        // A failed sync leaves the store exactly as written.
        QCOMPARE(rig().store.segments(), QList<Segment>{a});
        run(vm.syncWithServer());
        // A successful sync clears a sync error.
        QCOMPARE(vm.errorSource(), ErrorSource::NoError);

        vm.showError(u"log failed"_s, ErrorSource::Log);
        // A log error survives a successful sync, unlike a sync error.
        run(vm.syncWithServer());
        QCOMPARE(vm.errorMessage(), u"log failed"_s);
    }

    void liveEventsSyncAndReloadCalendar()
    {
        auto &vm = rig().make();
        rig().settle();
        m_dev.mark();
        // One logDeleted event leads to exactly one calendar fetch and one day sync, and to the
        // notification line with an empty payload.
        rig().live.deleted();
        QTRY_COMPARE(m_dev.requests(u"/api/segments/calendar"_s).size(), 1);
        QCOMPARE(m_dev.requests(u"/api/segments"_s).size(), 1);
        QCOMPARE(LogCapture::count(u"[LivePopoverViewModel] Notification: logDeleted received - {}"_s), 1);
        Q_UNUSED(vm);
    }

    // A flood of live events costs one follow-up (a sync and a calendar fetch) after the one under way, not one each.
    void liveEventBurstsBecomeOneFollowUp()
    {
        LivePopoverViewModel::Options options;
        // A short gap makes the follow-up come quickly. Each request is held 100 ms, so events
        // pile up while one request is under way.
        options.liveFollowUpGap = std::chrono::milliseconds(200);
        auto &vm = rig().make(options);
        rig().settle();
        QVERIFY(m_dev.setFaults({{u"delayMs"_s, 100}}));
        m_dev.mark();
        // 1000 events arrive in all. Two of each request are expected: one for the first event and
        // one follow-up for the rest.
        for (int i = 0; i < 500; ++i) {
            rig().live.added();
            rig().live.deleted();
        }
        QTRY_COMPARE(m_dev.requests(u"/api/segments/calendar"_s).size(), 2);
        // Settling 600 ms, well past the 200 ms gap plus the 100 ms delay, shows that no third
        // pair trails.
        rig().settle(600);
        QCOMPARE(m_dev.requests(u"/api/segments"_s).size(), 2);
        QCOMPARE(m_dev.requests(u"/api/segments/calendar"_s).size(), 2);

        // A later event is followed up again.
        rig().live.added();
        QTRY_COMPARE(m_dev.requests(u"/api/segments/calendar"_s).size(), 3);
        QCOMPARE(m_dev.requests(u"/api/segments"_s).size(), 3);
        Q_UNUSED(vm);
    }

    // Each delivery of the day's segments walks the whole day: while the popover is closed, a flood of changes (a
    // script starting and stopping recording) costs one delivery a second, the screen's state still follows every
    // change, and opening the popover delivers what was held back at once.
    void closedPopoverTakesChangeFloodsOnceASecond()
    {
        auto &vm = rig().make();
        rig().account.setLoggedIn(true);
        rig().settle(500);
        // Each segmentsChanged emission counts as one delivery.
        QSignalSpy deliveries(&vm, &LivePopoverViewModel::segmentsChanged);
        QElapsedTimer flood;
        flood.start();
        for (int i = 0; i < 300; ++i) {
            rig().store.startSegment(u"Editor"_s, u"draft %1"_s.arg(i), SegmentType::process);
            rig().settle(5);
            // The state is checked after every change, so it must follow even when a delivery is
            // held back.
            QCOMPARE(vm.currentState(), PopoverState::LoggedInRecording);
        }
        QTRY_COMPARE(vm.segments().size(), rig().store.segments().size());
        const qint64 floodMs = flood.elapsed();
        // Allows at most one delivery per full second plus two; for example, a 1600 ms flood
        // allows three.
        QVERIFY2(deliveries.size() <= floodMs / 1000 + 2,
                 qPrintable(u"%1 deliveries in %2 ms"_s.arg(deliveries.size()).arg(floodMs)));

        rig().store.startSegment(u"Editor"_s, u"last"_s, SegmentType::process);
        rig().settle(5);
        // If a delivery happened to fall within the 5 ms, nothing is held, so the check after
        // opening is skipped.
        const bool held = vm.segments().size() != rig().store.segments().size();   // not if this machine stalled 1 s
        vm.popoverDidShow();
        if (held)
            QCOMPARE(vm.segments().size(), rig().store.segments().size());
        vm.popoverDidClose();
    }

    // Syncs of one day asked for while one runs share one more after it; every caller returns once it has ended.
    void syncsOfADayShareOneFollowUp()
    {
        rig().make();
        // Waits past kDayFetchGap plus 100 ms, so the pacing after the first sync does not delay
        // these calls.
        rig().settle(int(Session::kDayFetchGap.count()) + 100);   // past the pacing of the first sync
        // Every request is held 150 ms, so all five calls arrive while the first fetch runs.
        QVERIFY(m_dev.setFaults({{u"delayMs"_s, 150}}));
        m_dev.mark();
        QSignalSpy synced(&rig().session, &Session::daySynced);
        int finished = 0;
        const auto sync = [&]() -> QCoro::Task<> {
            co_await rig().session.syncDay();
            ++finished;
        };
        std::vector<QCoro::Task<>> running;
        for (int i = 0; i < 5; ++i)
            running.push_back(sync());
        QTRY_COMPARE(finished, 5);
        // Five calls make two fetches, the first and one shared follow-up, and daySynced fires
        // once for each here.
        QCOMPARE(m_dev.requests(u"/api/segments"_s).size(), 2);
        QCOMPARE(synced.size(), 2);
    }

    // A script starting recording over and over asks for a sync each time: the day is fetched at most once a second,
    // and every call still returns once a fetch made after it has ended.
    void aDayIsFetchedAtMostOnceASecond()
    {
        rig().make();
        rig().settle();
        m_dev.mark();
        QElapsedTimer calls;
        calls.start();
        int finished = 0;
        const auto sync = [&]() -> QCoro::Task<> {
            co_await rig().session.syncDay();
            ++finished;
        };
        std::vector<QCoro::Task<>> running;
        // Sixty calls arrive 25 ms apart, about 1.5 s of calls.
        for (int i = 0; i < 60; ++i) {
            running.push_back(sync());
            rig().settle(25);
        }
        QTRY_COMPARE(finished, 60);
        const qint64 spentMs = calls.elapsed();
        const qsizetype fetches = m_dev.requests(u"/api/segments"_s).size();
        // At least two fetches must happen, and no more than one per gap plus one. For example,
        // with 1600 ms spent and a 1000 ms gap the bound is two.
        QVERIFY2(fetches >= 2 && fetches <= spentMs / Session::kDayFetchGap.count() + 1,
                 qPrintable(u"%1 fetches in %2 ms"_s.arg(fetches).arg(spentMs)));
    }

    // Signed out: the account region says what keeps the sign-in from working: a locked keyring, and the sign-in
    // page's address when the browser did not open it (no other address, and nothing once signed in).
    void accountRegionSaysWhatKeepsTheSignIn()
    {
        rig().account.setLoggedIn(false);
        // The account region shows this text as its keyring notice.
        rig().account.keyring = u"Your keyring is locked."_s;
        auto &vm = rig().make();
        AccountRegion &account = *vm.accountRegion();
        QTRY_COMPARE(account.keyringNotice(), u"Your keyring is locked."_s);
        QCOMPARE(account.signInAddress(), QString());

        const std::optional<QUrl> page = rig().session.signIn();
        QVERIFY(page);
        // An address other than the sign-in page is ignored. Only the page's own address is shown,
        // fully encoded.
        rig().session.noteNotOpened(QUrl(u"https://example.org/elsewhere"_s));
        rig().session.noteNotOpened(*page);
        QTRY_COMPARE(account.signInAddress(), page->toString(QUrl::FullyEncoded));
        rig().account.keyring.clear();
        // The field is changed directly, so the notice is read again only after the signal.
        Q_EMIT rig().account.keyringNoticeChanged();
        QTRY_COMPARE(account.keyringNotice(), QString());

        rig().account.setLoggedIn(true);
        // The auth state change to "login" clears the sign-in address.
        Q_EMIT rig().auth.authStateChanged(u"login"_s, {});
        QTRY_COMPARE(account.signInAddress(), QString());
    }

    void calendarFromServer()
    {
        // Four hours on the current day and ten hours on an earlier day; both are logged on the
        // server.
        QVERIFY(await(rig().logs.logSegments({segment(u"Editor"_s, u"09:00"_s, u"13:00"_s),
                                              segment(u"Editor"_s, u"08:00"_s, u"18:00"_s, false, SegmentType::process,
                                                      u"2026-12-09"_s)})));
        auto &vm = rig().make();
        QSignalSpy loaded(&vm, &LivePopoverViewModel::calendarLoggedDataChanged);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(vm.calendarLoggedData().size(), 2);
        // The fractions fit an eight-hour scale capped at 1: four hours give 0.5 and ten give 1.0.
        // The third field is false for server data.
        QCOMPARE(vm.calendarLoggedData().value(QDate(2026, 12, 11)),
                 (LivePopoverViewModel::CalendarDay{u"4:00:00"_s, 0.5, false}));
        QCOMPARE(vm.calendarLoggedData().value(QDate(2026, 12, 9)),
                 (LivePopoverViewModel::CalendarDay{u"10:00:00"_s, 1.0, false}));
        // calendarDay gives a map holding the label, and a day without data gives an empty map.
        QCOMPARE(vm.calendarDay(QDate(2026, 12, 11)).value(u"label"_s).toString(), u"4:00:00"_s);
        QVERIFY(vm.calendarDay(QDate(2026, 12, 10)).isEmpty());
    }

    void calendarFallsBackToLocalHistory()
    {
        // Both loads fail: the one at construction and the one the sign-in state's first delivery starts.
        QVERIFY(m_dev.setFaults({{u"failNext"_s, QJsonObject{{u"path"_s, u"/api/segments/calendar"_s}, {u"status"_s, 500},
                                                            {u"count"_s, 2}}}}));
        // The loginwindow hour is excluded, so that day counts 1:00:00 rather than 2:00:00.
        rig().writeDay({segment(u"Editor"_s, u"09:00"_s, u"10:00"_s, false, SegmentType::process, u"2026-12-09"_s),
                        segment(u"loginwindow"_s, u"10:00"_s, u"11:00"_s, false, SegmentType::process, u"2026-12-09"_s)},
                       u"2026-12-09"_s);
        rig().writeDay({segment(u"Editor"_s, u"09:00"_s, u"11:00"_s, true, SegmentType::process, u"2026-11-20"_s)},
                       u"2026-11-20"_s);
        rig().writeDay({segment(u"Editor"_s, u"09:00"_s, u"10:00"_s, false, SegmentType::process, u"2026-11-01"_s)},
                       u"2026-11-01"_s);   // 40 days back: outside the window
        auto &vm = rig().make();
        QSignalSpy loaded(&vm, &LivePopoverViewModel::calendarLoggedDataChanged);
        QTRY_COMPARE(loaded.size(), 2);
        const auto &data = vm.calendarLoggedData();
        QCOMPARE(data.keys(), (QList<QDate>{QDate(2026, 11, 20), QDate(2026, 12, 9)}));
        // The same scale applies to local history: one hour gives 0.125 and two give 0.25. The
        // third field is true only for the day whose counted segment is unsynced.
        QCOMPARE(data.value(QDate(2026, 12, 9)), (LivePopoverViewModel::CalendarDay{u"1:00:00"_s, 0.125, true}));
        QCOMPARE(data.value(QDate(2026, 11, 20)), (LivePopoverViewModel::CalendarDay{u"2:00:00"_s, 0.25, false}));
    }

    void updateCheck_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("required");
        // An update is required only when latest's major version is above current's. A minor step
        // or a lower latest sets neither flag, and whitespace around latest does not count.
        QTest::addRow("major behind") << u"1.9.3"_s << u"2.0.0"_s << true;
        QTest::addRow("minor behind") << u"1.2.0"_s << u"1.3.0"_s << false;
        QTest::addRow("equal once trimmed") << u"2.0.0"_s << u" 2.0.0 \n"_s << false;
        QTest::addRow("latest lower") << u"3.0.0"_s << u"2.9.9"_s << false;
    }
    void updateCheck()
    {
        QFETCH(QString, current);
        QFETCH(QString, latest);
        QFETCH(bool, required);
        // The version endpoint is set through an admin call before the check.
        m_dev.admin("POST", u"/__admin/version"_s, {{u"latestVersion"_s, latest}, {u"downloadUrl"_s, u"https://example.org/k.deb"_s}});
        LivePopoverViewModel::Options options;
        options.appVersion = current;
        auto &vm = rig().make(options);
        m_dev.mark();
        run(vm.runUpdateCheck());
        QCOMPARE(vm.isUpdateRequired(), required);
        QCOMPARE(vm.isUpdateAvailable(), required);
        // latestVersion keeps the text as the service sent it, whitespace included.
        QCOMPARE(vm.latestVersion(), latest);
        QCOMPARE(vm.currentState(), required ? PopoverState::UpdateAvailable : PopoverState::LoggedInIdle);
        const QJsonArray requests = m_dev.requests(u"/api/desktop/version"_s);
        QCOMPARE(requests.size(), 1);
        // The version request must carry the environment header, read from the request's recorded
        // headerMap.
        QCOMPARE(requests[0].toObject()[u"headerMap"_s].toObject()[u"x-kelvora-environment"_s].toString(), u"kelvora app"_s);

        vm.dismissUpdate();
        // Dismissing succeeds only when no update is required; a required update logs a refusal
        // and stays.
        QCOMPARE(vm.updateDismissedForSession(), !required);
        QCOMPARE(LogCapture::count(u"Cannot dismiss required update"_s), required ? 1 : 0);
    }

    void updateCheckFailuresClearTheFlags()
    {
        LivePopoverViewModel::Options options;
        options.appVersion = u"1.0.0"_s;
        auto &vm = rig().make(options);
        m_dev.admin("POST", u"/__admin/version"_s, {{u"latestVersion"_s, u"2.0.0"_s}});
        run(vm.runUpdateCheck());
        QVERIFY(vm.isUpdateRequired());
        // A body that is not JSON clears both flags, and the screen returns to idle.
        m_dev.admin("POST", u"/__admin/version"_s, {{u"rawBody"_s, u"{not json"_s}});
        run(vm.runUpdateCheck());
        QVERIFY(!vm.isUpdateRequired() && !vm.isUpdateAvailable());
        QCOMPARE(vm.currentState(), PopoverState::LoggedInIdle);
    }

    void majorVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("major");
        // Whitespace is trimmed. A leading letter gives 0, leading empty pieces are skipped, a
        // plus sign is accepted, and a number beyond qint64 or an empty string gives 0.
        QTest::addRow("plain") << u"2.3.1"_s << qint64(2);
        QTest::addRow("padded") << u"  10.0\n"_s << qint64(10);
        QTest::addRow("leading letter") << u"v2.0"_s << qint64(0);
        QTest::addRow("empty pieces") << u"..7.1"_s << qint64(7);
        QTest::addRow("nothing") << u""_s << qint64(0);
        QTest::addRow("signed") << u"+3.1"_s << qint64(3);
        QTest::addRow("out of range") << u"99999999999999999999.1"_s << qint64(0);
    }
    void majorVersion()
    {
        QFETCH(QString, version);
        QFETCH(qint64, major);
        QCOMPARE(LivePopoverViewModel::getMajorVersion(version), major);
    }

    void downloadOpensAndQuits()
    {
        auto &vm = rig().make();
        // Before any check there is no download address, so nothing is opened and a log line says
        // so.
        vm.downloadUpdate();
        QCOMPARE(LogCapture::count(u"Cannot download update - no download URL"_s), 1);
        m_dev.admin("POST", u"/__admin/version"_s, {{u"latestVersion"_s, u"9.0.0"_s}, {u"downloadUrl"_s, u"https://example.org/k.deb"_s}});
        run(vm.runUpdateCheck());
        vm.downloadUpdate();
        QCOMPARE(rig().urls.opened(), QList<QUrl>{QUrl(u"https://example.org/k.deb"_s)});
        // The quit request comes after the address is opened, so the test waits for it.
        QTRY_COMPARE(rig().quitRequests, 1);
    }

    // The final sync may hang; sign-out comes after at most the time-out, and two clicks sign out once.
    void signOutIsBoundedAndHappensOnce()
    {
        auto &vm = rig().make();
        rig().settle();
        // Every day fetch is held 20 s, so the final sync hangs well past the sign-out time-out.
        QVERIFY(m_dev.setFaults({{u"delayMs"_s, 20000}, {u"delayPath"_s, u"/api/segments"_s}}));
        LogCapture::clear();
        QElapsedTimer clock;
        clock.start();
        vm.logout();
        // The second call comes while signing out and adds nothing, so logoutReasons holds a
        // single entry.
        vm.logout();
        QVERIFY(vm.isSigningOut());
        QSignalSpy signedOut(&vm, &LivePopoverViewModel::signedOut);
        QVERIFY(signedOut.wait(7000));
        const qint64 elapsed = clock.elapsed();
        // The bounds expect sign-out about five seconds after the click.
        QVERIFY2(elapsed >= 4900 && elapsed < 6500, qPrintable(QString::number(elapsed)));
        QCOMPARE(rig().account.logoutReasons, QStringList{u"userInitiated"_s});
        QVERIFY(!vm.isSigningOut());
        QTRY_COMPARE(vm.currentState(), PopoverState::NotLoggedIn);
        // The hanging sync still finishes on its own; nothing signs out a second time.
        QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count(u"Sync complete"_s) + LogCapture::count(u"Sync failed"_s) > 0, 25000);
        QCOMPARE(rig().account.logoutReasons.size(), 1);
    }

    // What a screen does: read the state and the enums, walk the activity rows, tick an application.
    void qmlReadsTheViewModel()
    {
        // Registering the module's types lets the inline QML import resolve.
        qml_register_types_Kelvora_Popover();
        const Segment a = segment(u"Editor"_s, u"09:00"_s, u"09:30"_s);
        const Segment b = segment(u"Editor"_s, u"10:00"_s, u"10:30"_s);
        rig().writeDay({a, b});
        auto &vm = rig().make();
        rig().settle();
        QQmlEngine engine;
        // The QML reaches the logging and activities objects through the vm context property.
        engine.rootContext()->setContextProperty(u"vm"_s, &vm);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Kelvora.Popover
            QtObject {
                property bool dayScreen: vm.currentState === Popover.LoggedInRecording
                property bool idle: vm.logging.loggingSource === Popover.None
                                    && vm.logging.errorSource === Popover.NoError
                readonly property ActivitiesModel rowModel: vm.activities.appGroups
                property string firstApp: rowModel.data(rowModel.index(0, 0), ActivitiesModel.NameRole)
                property int rows: rowModel.rowCount()
                function tickFirstApp() { vm.toggleSelection(rowModel.index(0, 0)) }
            })",
                          QUrl(u"inline.qml"_s));
        std::unique_ptr<QObject> screen(component.create());
        QVERIFY2(screen, qPrintable(component.errorString()));
        QVERIFY(screen->property("dayScreen").toBool());
        QVERIFY(screen->property("idle").toBool());
        QCOMPARE(screen->property("firstApp").toString(), u"Editor"_s);
        // The two Editor segments form a single row.
        QCOMPARE(screen->property("rows").toInt(), 1);
        // Ticking a row selects every segment of that application, and ticking it again clears the
        // selection.
        QMetaObject::invokeMethod(screen.get(), "tickFirstApp");
        QCOMPARE(vm.selectedSegments(), (QSet<QUuid>{a.id, b.id}));
        QMetaObject::invokeMethod(screen.get(), "tickFirstApp");
        QVERIFY(vm.selectedSegments().isEmpty());
    }

    // The history cannot be written: the view model shows the store's notice until saving works again.
    void saveFailureIsShownUntilSavingWorks()
    {
        auto &vm = rig().make();
        const QString todayFile = rig().store.segmentsFilePath(Config::todayString());
        QVERIFY(QDir().mkpath(todayFile));   // a folder where the day's file belongs: every write fails
        QSignalSpy changed(&vm, &LivePopoverViewModel::saveErrorChanged);
        rig().store.startSegment(u"Editor"_s, u"draft"_s, SegmentType::process);
        // The failed write changes the save error once.
        QTRY_COMPARE(changed.size(), 1);
        QVERIFY(vm.saveError().startsWith(u"Kelvora can't save your history: "_s));
        QVERIFY(QDir(todayFile).removeRecursively());
        // Once the folder is gone the next write succeeds, the error clears and the day's file
        // exists.
        rig().store.startSegment(u"Editor"_s, u"final"_s, SegmentType::process);
        QTRY_COMPARE(changed.size(), 2);
        QVERIFY(vm.saveError().isEmpty());
        QVERIFY(QFileInfo(todayFile).isFile());
    }

    void simpleActions()
    {
        // Fixed hosts make the addresses predictable. They are unset and reloaded at the end, so
        // later tests see the default deployment.
        qputenv("KELVORA_WEB_APP_HOST", "https://app.example.org");
        qputenv("KELVORA_MARKETING_HOST", "https://www.example.org");
        Config::reloadDeployment();
        auto &vm = rig().make();
        vm.login();
        vm.signup();
        vm.openDashboard();
        vm.openProfileSettings();
        vm.openDataStorageHelp();
        QSignalSpy checklist(&vm, &LivePopoverViewModel::openSetupChecklistRequested);
        vm.openSetupChecklist();
        vm.quitApp();
        // login starts a sign-in on the account rather than opening an address. The four opened
        // addresses come in call order.
        QCOMPARE(rig().account.signInStarts, 1);
        QCOMPARE(rig().urls.opened(), (QList<QUrl>{QUrl(u"https://app.example.org/signup"_s),
                                                   QUrl(u"https://app.example.org/dashboard"_s),
                                                   QUrl(u"https://app.example.org/settings/profile"_s),
                                                   QUrl(u"https://www.example.org/help/where-is-my-data-stored"_s)}));
        QCOMPARE(checklist.size(), 1);
        // The checklist request carries "popover" as its source.
        QCOMPARE(checklist[0][0].toString(), u"popover"_s);
        QCOMPARE(rig().quitRequests, 1);
        qunsetenv("KELVORA_WEB_APP_HOST");
        qunsetenv("KELVORA_MARKETING_HOST");
        Config::reloadDeployment();
    }
};

// A core application is enough here because the QML test creates a non-visual object only.
QTEST_GUILESS_MAIN(TestPopoverViewModel)
#include "tst_popover_view_model.moc"
