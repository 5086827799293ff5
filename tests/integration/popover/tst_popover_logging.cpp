// Logging recorded time through the popover's view model, with the real store and the stand-in: what is sent, what
// the store and the screen show afterwards, the failure text, the minimum visible duration and the safety net.
#include "popover_rig.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace PopoverTest;
using ServiceTest::await;
using Outcome = LivePopoverViewModel::LogOutcome;

namespace {

// Sets minimumLoggingDuration to zero, so a log outcome is applied as soon as the answer arrives
// and no test waits for the spinner. The timing test builds its own options because it needs the
// default minimum.
LivePopoverViewModel::Options quick()
{
    LivePopoverViewModel::Options options;
    options.minimumLoggingDuration = std::chrono::nanoseconds(0);
    return options;
}

// Collects the ids from the given log requests. Each request's "body" field holds the body as JSON
// text, which is parsed again before its "ids" array is read. A body that is not a JSON object
// parses to an empty object and adds no ids. Ids keep request order, and duplicates are kept.
QStringList sentIds(const QJsonArray &requests)
{
    QStringList ids;
    for (const QJsonValue &r : requests) {
        const QJsonObject body = QJsonDocument::fromJson(r.toObject()[u"body"_s].toString().toUtf8()).object();
        for (const QJsonValue &id : body[u"ids"_s].toArray())
            ids.append(id.toString());
    }
    return ids;
}

} // namespace

// Each test starts from a reset m_dev, a fresh token, a new rig and a new log capture. The rig is
// destroyed before the capture, so anything logged while the rig shuts down is still captured.
class TestPopoverLogging : public QObject
{
    Q_OBJECT

    ServiceTest::DevService m_dev;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<LogCapture> m_log;

    Rig &rig() { return *m_rig; }

    // The requests of the last mark, as "METHOD path" in order, admin calls left out.
    QStringList calls()
    {
        QStringList out;
        // Each entry joins one recorded request's "method" and "path" with a single space; the
        // tests compare against exactly that form.
        for (const QJsonValue &r : m_dev.requests())
            out.append(r.toObject()[u"method"_s].toString() + u' ' + r.toObject()[u"path"_s].toString());
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        useTestFolders();
        QVERIFY(m_dev.start());
    }

    void init()
    {
        QVERIFY(m_dev.reset());
        m_log = std::make_unique<LogCapture>();
        m_rig = std::make_unique<Rig>();
        // The token is issued after m_dev's reset, so it belongs to this test's run of the
        // service.
        rig().tokens.token = m_dev.issueToken();
    }

    void cleanup()
    {
        m_rig.reset();
        m_log.reset();
    }

    void failureText_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        const QString tail = u" Your time is still saved on this computer, so nothing was lost."_s;
        // The expected message is the fixed lead-in, then the description trimmed of surrounding
        // whitespace, then a full stop only when the description has no closing punctuation, then
        // the fixed tail. For example "  Are you online?\n" becomes "Are you online?" with no stop
        // added, while "Server error (500)." keeps its single stop.
        QTest::addRow("no final stop") << u"The request timed out"_s
                                        << u"Couldn't send your time to your dashboard. The request timed out."_s + tail;
        QTest::addRow("final stop kept") << u"Server error (500)."_s
                                         << u"Couldn't send your time to your dashboard. Server error (500)."_s + tail;
        QTest::addRow("question, padded") << u"  Are you online?\n"_s
                                          << u"Couldn't send your time to your dashboard. Are you online?"_s + tail;
    }
    void failureText()
    {
        QFETCH(QString, description);
        QFETCH(QString, message);
        QCOMPARE(LivePopoverViewModel::logFailureMessage(description), message);
    }

    // Recording stops first and its just-closed segment goes too; afterwards everything is synced, the selection is
    // empty, and a calendar reload and a sync follow the request.
    void logAllSendsEverythingPending()
    {
        // Browser is pending, and loginwindow is an excluded system process. Starting recording
        // adds an open segment, so two segments can be logged: Browser and the recorded one.
        const Segment earlier = segment(u"Browser"_s, u"09:00"_s, u"09:30"_s);
        rig().writeDay({earlier, segment(u"loginwindow"_s, u"09:30"_s, u"09:40"_s)});
        auto &vm = rig().make(quick());
        rig().settle();
        QVERIFY(vm.startRecording());
        // The clock moves ten minutes (600 000 ms) so the recorded segment has length. logAll
        // closes it when it stops recording.
        Clock::advanceMs(10 * 60 * 1000);
        rig().settle();
        // The mark limits calls() to the requests logAll makes.
        m_dev.mark();

        const Outcome outcome = await(vm.logAll());
        QCOMPARE(outcome.kind, Outcome::Kind::sent);
        QCOMPARE(outcome.count, 2);
        QVERIFY(!rig().tracker.isRecording());
        const QStringList requests = calls();
        // The log request must come first and the day sync last, with the calendar reload
        // somewhere between them.
        QCOMPARE(requests.first(), u"POST /api/segments/log"_s);
        QVERIFY(requests.contains(u"GET /api/segments/calendar"_s));
        QCOMPARE(requests.last(), u"GET /api/segments"_s);
        // Browser's id must be among the ids sent, which shows that the pending segment written
        // before construction went too.
        QVERIFY(sentIds(m_dev.requests(u"/api/segments/log"_s)).contains(uuidString(earlier.id)));
        for (const Segment &s : rig().store.segments())
            QVERIFY2(s.isSynced() || s.appName == u"loginwindow"_s, qPrintable(s.appName));
        QVERIFY(vm.selectedSegments().isEmpty());
        QCOMPARE(vm.loggingSource(), LoggingSource::None);
        QCOMPARE(rig().logSuccesses, 1);
        // The log line names the recorded segment "Editor" beside Browser; loginwindow is not in
        // it.
        QCOMPARE(LogCapture::count(u"[logAllSegments] Will log 2 segments: [\"Browser\", \"Editor\"]"_s), 1);
        // pendingSeconds reaches 0 only after the follow-up sync has reached the header, so this
        // waits instead of comparing at once.
        QTRY_COMPARE(vm.pendingSeconds(), qint64(0));
    }

    void logAllFailureKeepsEverythingPending()
    {
        const Segment pending = segment(u"Browser"_s, u"09:00"_s, u"09:30"_s);
        rig().writeDay({pending});
        auto &vm = rig().make(quick());
        rig().settle();
        // The next request to the log path answers 500. The sync banner set before it shows that
        // the log error replaces a sync error.
        QVERIFY(m_dev.setFaults({{u"failNext"_s, QJsonObject{{u"path"_s, u"/api/segments/log"_s}, {u"status"_s, 500}}}}));
        vm.showError(u"Sync failed – check your network connection"_s, ErrorSource::Sync);
        m_dev.mark();

        const Outcome outcome = await(vm.logAll());
        QCOMPARE(outcome.kind, Outcome::Kind::failed);
        const QString expected = u"Couldn't send your time to your dashboard. Server error (500). Your time is still saved "
                                 "on this computer, so nothing was lost."_s;
        QCOMPARE(vm.errorMessage(), expected);
        QCOMPARE(outcome.message, expected);
        QCOMPARE(vm.errorSource(), ErrorSource::Log);
        QCOMPARE(vm.loggingSource(), LoggingSource::None);
        QCOMPARE(calls(), QStringList{u"POST /api/segments/log"_s});   // no sync after a failure
        // The segment stays pending and stays selected, so a retry sends it again.
        QCOMPARE(rig().store.pendingSegments().size(), 1);
        QCOMPARE(vm.selectedSegments(), QSet<QUuid>{pending.id});
        QCOMPARE(rig().logSuccesses, 0);
    }

    // Nothing loggable: with pending time on the header one sync, then the message; without it nothing at all.
    void safetyNet_data()
    {
        QTest::addColumn<bool>("elsewhere");   // the server tracked time this computer does not have
        QTest::addColumn<Outcome::Kind>("kind");
        QTest::addColumn<QStringList>("requests");
        QTest::addRow("header shows pending") << true << Outcome::Kind::notFound << QStringList{u"GET /api/segments"_s};
        QTest::addRow("header shows none") << false << Outcome::Kind::nothingToLog << QStringList{};
    }
    void safetyNet()
    {
        QFETCH(bool, elsewhere);
        QFETCH(Outcome::Kind, kind);
        QFETCH(QStringList, requests);
        // The server ends up with half an hour it tracked but did not log, and this computer has
        // none of it. pendingSeconds is therefore above zero while nothing local can be logged,
        // which makes logAll run one sync and then give notFound.
        if (elsewhere) {
            const Segment logged = segment(u"Elsewhere"_s, u"08:00"_s, u"09:00"_s);
            const Segment unlogged = segment(u"Elsewhere"_s, u"09:00"_s, u"09:30"_s);
            // Logging both segments and then unlogging the second leaves one logged hour and one
            // unlogged half-hour on the server.
            QVERIFY(await(rig().logs.logSegments({logged, unlogged})));
            QVERIFY(await(rig().logs.unlogSegment(unlogged.id)));
        }
        auto &vm = rig().make(quick());
        // run waits for the sync, so the header already holds the server's figures before logAll.
        run(vm.syncWithServer());
        QCOMPARE(vm.pendingSeconds() > 0, elsewhere);
        m_dev.mark();

        const Outcome outcome = await(vm.logAll());
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(calls(), requests);
        QCOMPARE(vm.errorMessage(),
                 elsewhere ? u"Could not find segments to log. Try closing and reopening the app."_s : QString());
        QCOMPARE(LogCapture::count(u"[logAllSegments] Safety net: syncing"_s), elsewhere ? 1 : 0);
        QCOMPARE(vm.loggingSource(), LoggingSource::None);
    }

    void logSelected_data()
    {
        QTest::addColumn<QStringList>("ticked");   // application names of the ticked segments
        QTest::addColumn<int>("sent");
        // loginwindow is never sent because it is excluded. A selection of only excluded segments
        // sends nothing, and the selection stays because it is cleared only when something went. A
        // segment already logged is sent again when ticked.
        QTest::addRow("excluded ones left out") << QStringList{u"Browser"_s, u"loginwindow"_s} << 1;
        QTest::addRow("only excluded: nothing") << QStringList{u"loginwindow"_s} << 0;
        QTest::addRow("logged ones go again") << QStringList{u"Browser"_s, u"Logged"_s} << 2;
    }
    void logSelected()
    {
        QFETCH(QStringList, ticked);
        QFETCH(int, sent);
        const QList<Segment> day{segment(u"Browser"_s, u"09:00"_s, u"09:30"_s),
                                 segment(u"loginwindow"_s, u"09:30"_s, u"09:40"_s),
                                 segment(u"Logged"_s, u"10:00"_s, u"10:30"_s, true)};
        // The fourth argument marks the Logged segment as synced locally. It is logged on the
        // server first, so both sides agree before it is ticked.
        QVERIFY(await(rig().logs.logSegments({day[2]})));
        rig().writeDay(day);
        auto &vm = rig().make(quick());
        rig().settle();
        QSet<QUuid> selection;
        for (const Segment &s : day)
            if (ticked.contains(s.appName))
                selection.insert(s.id);
        vm.setSelectedSegments(selection);
        m_dev.mark();

        const Outcome outcome = await(vm.logSelected());
        QCOMPARE(outcome.count, sent);
        QCOMPARE(sentIds(m_dev.requests(u"/api/segments/log"_s)).size(), sent);
        // The selection is cleared exactly when at least one segment was sent.
        QCOMPARE(vm.selectedSegments().isEmpty(), sent > 0);
        QCOMPARE(vm.loggingSource(), LoggingSource::None);
    }

    // The spinner stays up for the minimum visible duration after a quick answer; when the monotonic clock says the
    // request already took longer, the outcome is applied at once.
    void minimumVisibleDuration_data()
    {
        QTest::addColumn<bool>("slowClock");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("atMostMs");
        // The default options keep the minimum, so an answer delayed only 300 ms is held until
        // about two seconds. The upper bound leaves room for a slow machine.
        QTest::addRow("300 ms answer held to 2 s") << false << 1950 << 3500;
        QTest::addRow("answer after 5 s applied at once") << true << 0 << 1500;
    }
    void minimumVisibleDuration()
    {
        QFETCH(bool, slowClock);
        QFETCH(int, atLeastMs);
        QFETCH(int, atMostMs);
        rig().writeDay({segment(u"Browser"_s, u"09:00"_s, u"09:30"_s)});
        LivePopoverViewModel::Options options;
        if (slowClock)
            options.monotonicClock = [reads = 0]() mutable { return std::chrono::nanoseconds(5'000'000'000LL * reads++); };
        auto &vm = rig().make(options);
        rig().settle();
        // Every log request is held 300 ms. In the default row, the rest of the two seconds is the
        // view model's own hold.
        QVERIFY(m_dev.setFaults({{u"delayMs"_s, 300}, {u"delayPath"_s, u"/api/segments/log"_s}}));

        QSignalSpy finished(&vm, &LivePopoverViewModel::loggingFinished);
        QElapsedTimer elapsed;
        elapsed.start();
        // logAllSegments is not awaited. The spinner's source is PrimaryButton at once, before any
        // answer arrives.
        vm.logAllSegments();
        QCOMPARE(vm.loggingSource(), LoggingSource::PrimaryButton);
        // The spinner has up to five seconds to clear. The elapsed time is then checked against
        // the row's bounds, and a failure prints it.
        QTRY_COMPARE_WITH_TIMEOUT(vm.loggingSource(), LoggingSource::None, 5000);
        const qint64 ms = elapsed.elapsed();
        QVERIFY2(ms >= atLeastMs && ms <= atMostMs, qPrintable(QString::number(ms)));
        QTRY_COMPARE(finished.size(), 1);
        // The first argument of loggingFinished is true for this successful log.
        QCOMPARE(finished[0][0].toBool(), true);
    }
};

// Only a core application is needed here, unlike the root test, which shows a window.
QTEST_GUILESS_MAIN(TestPopoverLogging)
#include "tst_popover_logging.moc"
