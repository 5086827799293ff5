// SegmentStore: opening and closing, appends, the tail repair, loading (line breaks, welded and superseded
// records, invalid UTF-8), midnight crossings (also across DST changes, with either day selected), day selection,
// the deferred notification and the write-failure paths. Runs with TZ=Europe/Berlin.
#include "failing_file_access.h"
#include "store_fixture.h"

#include <QSignalSpy>
#include <sys/stat.h>
#include <unistd.h>
#include <QTest>

using namespace StoreTest;
using TestSupport::FixedClock;
using TestSupport::localMs;

namespace {

qint64 noon() { return localMs(2025, 3, 14, 12, 0); }

struct Fixture
{
    QTemporaryDir dir;
    bool signedIn = true;
    SegmentStore store;
    explicit Fixture(FileAccess *files = nullptr)
        : store(dir.path(), [this] { return signedIn; }, nullptr, files)
    {
    }
    [[nodiscard]] QString today() const { return store.segmentsFilePath(Clock::now()); }
    [[nodiscard]] QString fileOf(qint64 ms) const { return dayFile(dir.path(), ms); }
};

} // namespace

class TestSegmentStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Clock::reset(); }

    void filePathNamesTheDay()
    {
        FixedClock clock(noon());
        Fixture f;
        QCOMPARE(f.store.segmentsFilePath(Clock::now()), f.dir.path() + u"/processes-2025-03-14.jsonl"_qs);
        // Any instant of the day names the same file; 23:59:59.999 is still the 14th.
        QCOMPARE(f.store.segmentsFilePath(QDateTime::fromMSecsSinceEpoch(localMs(2025, 3, 14, 23, 59, 59, 999))),
                 f.store.segmentsFilePath(Clock::now()));
    }

    void startRefusedWhenSignedOut()
    {
        FixedClock clock(noon());
        Fixture f;
        f.signedIn = false;
        f.store.startSegment(u"Editor"_qs, u"a"_qs, SegmentType::process);
        QVERIFY(f.store.segments().isEmpty());
        QVERIFY(!f.store.currentOpenSegment());
        QVERIFY(!QFile::exists(f.today()));
        QCOMPARE(f.store.recordAppendCount(), 0);
    }

    // The wall clock set while recording (by hand or a time server) never lends a segment a negative or invented
    // duration: the open segment ends where its own clock stands, noticed at the next switch, stop or liveness tick,
    // and the next starts at the new time, in the new time's day file. A step within the tolerance is drift.
    void wallClockSetWhileRecording_data()
    {
        QTest::addColumn<qint64>("jumpMs");
        QTest::addColumn<QString>("noticedBy");
        QTest::addColumn<qint64>("firstMs");
        const std::pair<const char *, qint64> jumps[] = {
            {"back 2 h", -7'200'000}, {"forward 1 h", 3'600'000}, {"forward past midnight", 86'400'000},
            {"1 s of drift", 1'000}};
        for (const auto &[name, jump] : jumps)
            for (const char *by : {"switch", "stop", "tick"})
                QTest::addRow("%s, noticed by a %s", name, by)
                    << jump << QString::fromLatin1(by) << qint64(jump == 1'000 ? 41'000 : 40'000);
    }
    void wallClockSetWhileRecording()
    {
        QFETCH(qint64, jumpMs);
        QFETCH(QString, noticedBy);
        QFETCH(qint64, firstMs);
        const bool set = firstMs == 40'000;
        FixedClock clock(noon());
        Fixture f;
        QSignalSpy announced(&f.store, &SegmentStore::wallClockSet);
        f.store.startSegment(u"Editor"_qs, u"a"_qs, SegmentType::process);
        Clock::advanceMs(20'000);
        Clock::jumpMs(jumpMs);
        Clock::advanceMs(20'000);
        if (noticedBy == u"switch")
            f.store.startSegment(u"Browser"_qs, u"b"_qs, SegmentType::process);
        else if (noticedBy == u"stop")
            f.store.closeCurrentSegment();
        else
            f.store.writeLivenessMark();   // what the recorder's timer does every interval

        const Segment first = onDisk(f.fileOf(noon())).first();
        QCOMPARE(first.appName, u"Editor"_qs);
        if (noticedBy == u"tick" && !set) {
            QCOMPARE(f.store.currentOpenSegment()->id, first.id);   // drift: nothing to do
            return;
        }
        QCOMPARE(first.durationMs(), firstMs);
        QCOMPARE(first.endTime, first.startTime + firstMs);
        const qint64 next = Clock::nowMs();
        if (noticedBy == u"stop") {
            QVERIFY(!f.store.currentOpenSegment());
        } else {
            QCOMPARE(f.store.currentOpenSegment()->startTime, next);
            QCOMPARE(f.store.currentOpenSegment()->appName, noticedBy == u"tick" ? u"Editor"_qs : u"Browser"_qs);
            QCOMPARE(announced.size(), set ? 1 : 0);
            if (set)
                QCOMPARE(announced.first().first().toBool(), jumpMs == 86'400'000);
            Clock::advanceMs(5'000);
            f.store.closeCurrentSegment();
        }
        // Every record in both files: closed, and together exactly the real time recorded.
        QList<Segment> all = onDisk(f.fileOf(noon()));
        if (f.fileOf(next) != f.fileOf(noon()))
            all += onDisk(f.fileOf(next));
        qint64 total = 0;
        for (const Segment &s : all) {
            QVERIFY(!s.isOpen());
            QVERIFY(s.durationMs() >= 0);
            total += s.durationMs();
        }
        QCOMPARE(total, firstMs + (noticedBy == u"stop" ? 0 : 5'000));
    }


    // Recording does not depend on the day on display: with the day before shown, starts go to today's file, the
    // displayed list and its file stay as they were, and back on today the list shows the records with the live one
    // still open. Closed after midnight, each piece is written once, in its own day's file.
    void recordsWhileAnotherDayIsDisplayed_data()
    {
        QTest::addColumn<bool>("acrossMidnight");
        QTest::addRow("within the day") << false;
        QTest::addRow("closed after midnight") << true;
    }
    void recordsWhileAnotherDayIsDisplayed()
    {
        QFETCH(bool, acrossMidnight);
        const qint64 start = acrossMidnight ? localMs(2025, 3, 14, 23, 50) : noon();
        FixedClock clock(start);
        Fixture f;
        const qint64 dayBefore = start - 86'400'000;
        const Segment old = record(u"Yesterday"_qs, dayBefore, dayBefore + 60'000);
        writeBytes(f.fileOf(dayBefore), line(old));
        f.store.setSelectedDate(QDateTime::fromMSecsSinceEpoch(dayBefore));

        f.store.startSegment(u"Editor"_qs, u"a"_qs, SegmentType::process);
        const Segment first = *f.store.currentOpenSegment();
        Clock::advanceMs(60'000);
        f.store.startSegment(u"Browser"_qs, u"b"_qs, SegmentType::process);
        const Segment second = *f.store.currentOpenSegment();
        QVERIFY(!f.store.isViewingToday());
        QCOMPARE(f.store.segments(), QList<Segment>{old});
        QCOMPARE(readBytes(f.fileOf(dayBefore)), line(old));
        const QList<Segment> today = onDisk(f.fileOf(start));
        QCOMPARE(today.size(), 2);
        QCOMPARE(today.at(0).id, first.id);
        QCOMPARE(today.at(0).endTime, start + 60'000);   // closed by the second start
        QCOMPARE(today.at(1), second);

        if (acrossMidnight) {
            const qint64 midnight = localMs(2025, 3, 15, 0, 0);
            Clock::setNowMs(midnight + 10 * 60'000);
            f.store.closeCurrentSegment();
            const QList<Segment> late = onDisk(f.fileOf(start));
            QCOMPARE(late.size(), 2);
            QCOMPARE(late.at(0), today.at(0));
            QVERIFY(late.at(1).id != second.id);
            QCOMPARE(late.at(1).startTime, second.startTime);
            QCOMPARE(late.at(1).endTime, midnight);
            const QList<Segment> early = onDisk(f.fileOf(midnight));
            QCOMPARE(early.size(), 1);
            QCOMPARE(early.first().startTime, midnight);
            QCOMPARE(early.first().endTime, Clock::nowMs());
            QCOMPARE(f.store.segments(), QList<Segment>{old});
            QCOMPARE(readBytes(f.fileOf(dayBefore)), line(old));
            return;
        }
        f.store.goToToday();
        QCOMPARE(f.store.segments(), today);
        QVERIFY(f.store.currentOpenSegment());
        QCOMPARE(*f.store.currentOpenSegment(), second);
        QCOMPARE(onDisk(f.today()), today);
    }

    void startWritesAnOpenLine()
    {
        FixedClock clock(noon());
        Fixture f;
        f.store.startSegment(u"Editor"_qs, u"main.cpp"_qs, SegmentType::process);
        QVERIFY(f.store.currentOpenSegment());
        const Segment s = *f.store.currentOpenSegment();
        QVERIFY(s.isOpen());
        QCOMPARE(s.startTime, noon());
        QCOMPARE(s.date, u"2025-03-14"_qs);
        QCOMPARE(f.store.segments(), QList<Segment>{s});
        QCOMPARE(readBytes(f.today()), line(s));
        QCOMPARE(modeOf(f.today()), 0600);
    }

    // The first segment is closed at the second start; its closed line follows its open line; a load keeps one record.
    void consecutiveStartsSupersede()
    {
        FixedClock clock(noon());
        Fixture f;
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);
        const Segment a = *f.store.currentOpenSegment();
        Clock::advanceMs(90'000);
        f.store.startSegment(u"B"_qs, u"b"_qs, SegmentType::process);
        const Segment b = *f.store.currentOpenSegment();
        Segment aClosed = a;
        aClosed.endTime = noon() + 90'000;
        QCOMPARE(f.store.segments(), (QList<Segment>{aClosed, b}));
        QCOMPARE(readBytes(f.today()), line(a) + line(aClosed) + line(b));
        QVERIFY(f.store.uncompactedPaths().contains(f.today()));

        const auto read = SegmentStore::readHistory(f.today());
        QCOMPARE(read.history.segments, (QList<Segment>{aClosed, b}));
        QCOMPARE(read.history.superseded, 1);
        QCOMPARE(read.history.unreadable, 0);

        Fixture other;
        QCOMPARE(other.store.loadSegmentsFromFile(f.today()), (QList<Segment>{aClosed, b}));
        QVERIFY(other.store.uncompactedPaths().contains(f.today()));
    }

    void closeAppendsTheEnd()
    {
        FixedClock clock(noon());
        Fixture f;
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::inactivity);
        Clock::advanceMs(61'500);
        f.store.closeCurrentSegment();
        QVERIFY(!f.store.currentOpenSegment());
        QCOMPARE(f.store.segments().size(), 1);
        QCOMPARE(f.store.segments().first().durationMs(), 61'500);
        QCOMPARE(f.store.segments().first().type, SegmentType::inactivity);
        QCOMPARE(onDisk(f.today()), f.store.segments());
        // Nothing open: a second close does nothing.
        const int appends = f.store.recordAppendCount();
        f.store.closeCurrentSegment();
        QCOMPARE(f.store.recordAppendCount(), appends);
    }

    void closeIsNotGatedBySignIn()
    {
        FixedClock clock(noon());
        Fixture f;
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);
        f.signedIn = false;
        Clock::advanceMs(5'000);
        f.store.closeCurrentSegment();
        QCOMPARE(onDisk(f.today()).first().durationMs(), 5'000);
    }

    // A file whose last line lacks its line feed: the next append writes one first and says so; nothing is lost.
    void tailRepair()
    {
        FixedClock clock(noon());
        Fixture f;
        const Segment old = record(u"Old"_qs, noon() - 600'000, noon() - 300'000);
        writeBytes(f.today(), old.toJSONLine().value());   // no "\n"
        QTest::ignoreMessage(QtInfoMsg,
                             "[SegmentStore] Repaired an unterminated history file before appending: "
                             "processes-2025-03-14.jsonl");
        f.store.startSegment(u"New"_qs, u"n"_qs, SegmentType::process);
        const Segment fresh = *f.store.currentOpenSegment();
        QCOMPARE(readBytes(f.today()), line(old) + line(fresh));
        const auto read = SegmentStore::readHistory(f.today());
        QCOMPARE(read.history.segments, (QList<Segment>{old, fresh}));
        QCOMPARE(read.history.unreadable, 0);
    }

    // A terminated file is not "repaired": no extra line feed, no message.
    void noRepairWhenTerminated()
    {
        FixedClock clock(noon());
        Fixture f;
        const Segment old = record(u"Old"_qs, noon() - 600'000, noon() - 300'000);
        writeBytes(f.today(), line(old));
        f.store.startSegment(u"New"_qs, u"n"_qs, SegmentType::process);
        QCOMPARE(readBytes(f.today()), line(old) + line(*f.store.currentOpenSegment()));
    }

    void lineBreaks_data()
    {
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<int>("pieces");   // pieces between the two records' texts, empty ones included
        QTest::addRow("LF") << QByteArray("\n") << 2;
        QTest::addRow("VT") << QByteArray("\v") << 2;
        QTest::addRow("FF") << QByteArray("\f") << 2;
        QTest::addRow("CR") << QByteArray("\r") << 2;
        QTest::addRow("CR LF") << QByteArray("\r\n") << 3;
        QTest::addRow("NEL") << QByteArray("\xC2\x85") << 2;
        QTest::addRow("LS") << QByteArray("\xE2\x80\xA8") << 2;
        QTest::addRow("PS") << QByteArray("\xE2\x80\xA9") << 2;
        QTest::addRow("LF LF") << QByteArray("\n\n") << 3;
        QTest::addRow("blank line with spaces") << QByteArray("\n  \t \n") << 3;
    }
    void lineBreaks()
    {
        QFETCH(QByteArray, separator);
        QFETCH(int, pieces);
        const Segment a = record(u"A"_qs, noon(), noon() + 1000);
        const Segment b = record(u"B"_qs, noon() + 1000, noon() + 2000);
        const QByteArray text = a.toJSONLine().value() + separator + b.toJSONLine().value() + '\n';
        QCOMPARE(SegmentStore::historyLines(text).size(), pieces + 1);   // the empty piece after the final "\n"
        const auto loaded = SegmentStore::loadHistory(text);
        QCOMPARE(loaded.segments, (QList<Segment>{a, b}));
        QCOMPARE(loaded.unreadable, 0);
        QCOMPARE(loaded.welded, 0);
    }

    // Break characters that only look like the start of one (C2 / E2 lead bytes of other characters) split nothing.
    void nonBreakingLeadBytes()
    {
        const Segment a = record(u"Café — naïve → “x” ©"_qs, noon(), noon() + 1000);
        const auto loaded = SegmentStore::loadHistory(line(a));
        QCOMPARE(loaded.segments, QList<Segment>{a});
    }

    // Titles holding the Unicode line separators survive the store: they are escaped on write.
    void separatorsInTitlesRoundTrip()
    {
        FixedClock clock(noon());
        Fixture f;
        const QString title = u"a\u2028b\u2029c\u0085d\re\nf\vg\fh"_qs;
        f.store.startSegment(u"Editor"_qs, title, SegmentType::process);
        Clock::advanceMs(1000);
        f.store.closeCurrentSegment();
        const auto read = SegmentStore::readHistory(f.today());
        QCOMPARE(read.history.unreadable, 0);
        QCOMPARE(read.history.segments.size(), 1);
        QCOMPARE(read.history.segments.first().windowTitle, title);
    }

    void weldedAndUnreadableLines()
    {
        const Segment a = record(u"A"_qs, noon(), noon() + 1000);
        const Segment b = record(u"B"_qs, noon() + 1000, noon() + 2000);
        const Segment c = record(u"C"_qs, noon() + 2000, noon() + 3000);
        const QByteArray text = a.toJSONLine().value() + b.toJSONLine().value() + '\n'   // welded pair
            + "not a record\n" + a.toJSONLine().value() + ",{}\n"                        // unreadable, twice
            + c.toJSONLine().value() + " \t" + c.toJSONLine().value() + '\n';            // welded with blanks
        const auto loaded = SegmentStore::loadHistory(text);
        QCOMPARE(loaded.segments, (QList<Segment>{a, b, c}));
        QCOMPARE(loaded.welded, 4);
        QCOMPARE(loaded.unreadable, 2);
        QCOMPARE(loaded.superseded, 1);
    }

    // Order of first appearance, content of the last appearance.
    void latestRecordPerId()
    {
        Segment a1 = record(u"A"_qs, noon(), noon());
        const Segment b = record(u"B"_qs, noon(), noon() + 5);
        Segment a2 = a1;
        a2.endTime = noon() + 10;
        Segment a3 = a2;
        a3.syncedAt = noon() + 20;
        QCOMPARE(SegmentStore::latestRecordPerId({a1, b, a2, a3}), (QList<Segment>{a3, b}));
        // Ids compare as UUIDs: an upper- and a lower-case line are the same record.
        const QByteArray upper = a1.toJSONLine().value();
        QByteArray lower = upper;
        lower.replace(a1.idString().toUtf8(), a1.idString().toLower().toUtf8());
        lower.replace("\"endTime\":" + QByteArray::number(a1.endTime),
                      "\"endTime\":" + QByteArray::number(a1.endTime + 7));
        const auto loaded = SegmentStore::loadHistory(upper + '\n' + lower + '\n');
        QCOMPARE(loaded.segments.size(), 1);
        QCOMPARE(loaded.segments.first().endTime, a1.endTime + 7);
    }

    void historyFileContent()
    {
        QCOMPARE(SegmentStore::historyFileContent({}), QByteArray());
        const Segment a = record(u"A"_qs, noon(), noon() + 1000);
        const Segment b = record(u"B"_qs, noon(), noon() + 2000);
        QCOMPARE(SegmentStore::historyFileContent({a, b}), line(a) + line(b));
    }

    void notUtf8IsUnreadable()
    {
        FixedClock clock(noon());
        Fixture f;
        const Segment a = record(u"A"_qs, noon(), noon() + 1000);
        writeBytes(f.today(), line(a) + "\xff\xfe\n");
        const auto read = SegmentStore::readHistory(f.today());
        QCOMPARE(read.status, SegmentStore::HistoryRead::Status::unreadable);
        QVERIFY(read.error.contains(u"UTF-8"_qs));
        f.store.loadSegments(Clock::now());
        QVERIFY(f.store.segments().isEmpty());
        // The file is left as it was.
        QCOMPARE(readBytes(f.today()), line(a) + "\xff\xfe\n");
    }

    void missingFileIsAnEmptyDay()
    {
        FixedClock clock(noon());
        Fixture f;
        QCOMPARE(SegmentStore::readHistory(f.today()).status, SegmentStore::HistoryRead::Status::missing);
        f.store.loadSegments(Clock::now());
        QVERIFY(f.store.segments().isEmpty());
        QVERIFY(!QFile::exists(f.today()));
    }

    // Closing after midnight: every piece once in its own day's file, the selected list and file agree, the unsplit
    // record is gone. Both with the day before still selected (the process tracker's order) and with the new day
    // selected, and across the DST changes.
    void midnightCrossing_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QList<qint64>>("durations");
        QTest::addColumn<bool>("newDaySelected");
        const qint64 min = 60'000, hour = 3'600'000;
        for (bool newDay : {false, true}) {
            const char *sel = newDay ? "new day selected" : "day before selected";
            QTest::addRow("23:50-00:10, %s", sel)
                << localMs(2025, 3, 14, 23, 50) << localMs(2025, 3, 15, 0, 10) << QList<qint64>{10 * min, 10 * min}
                << newDay;
            // Last Sunday of October: 27 Oct 2024 has 25 hours in Berlin.
            QTest::addRow("autumn DST, three days, %s", sel)
                << localMs(2024, 10, 26, 23, 30) << localMs(2024, 10, 28, 0, 30)
                << QList<qint64>{30 * min, 25 * hour, 30 * min} << newDay;
            // The night of the change itself: 26 Oct 23:00 to 27 Oct 03:30 (02:00-03:00 happens twice).
            QTest::addRow("autumn DST night, %s", sel)
                << localMs(2024, 10, 26, 23, 0) << localMs(2024, 10, 27, 3, 30)
                << QList<qint64>{hour, 4 * hour + 30 * min} << newDay;
            // Last Sunday of March: 30 Mar 2025 has 23 hours.
            QTest::addRow("spring DST, three days, %s", sel)
                << localMs(2025, 3, 29, 23, 30) << localMs(2025, 3, 31, 0, 30)
                << QList<qint64>{30 * min, 23 * hour, 30 * min} << newDay;
        }
    }
    void midnightCrossing()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QList<qint64>, durations);
        QFETCH(bool, newDaySelected);
        FixedClock clock(start);
        Fixture f;
        const Segment before = record(u"Earlier"_qs, start - 3'600'000, start - 1'800'000);
        writeBytes(f.fileOf(start), line(before));
        f.store.startSegment(u"Editor"_qs, u"late"_qs, SegmentType::process);
        const Segment unsplit = *f.store.currentOpenSegment();
        QCOMPARE(f.store.segments().size(), 2);   // the first start reads the day's file
        Clock::setNowMs(end);
        if (newDaySelected) {
            // The list of the new day holds the open record: its line is in that day's file too.
            writeBytes(f.fileOf(end), line(unsplit));
            f.store.setSelectedDate(Clock::now());
            QVERIFY(f.store.currentOpenSegment());
            QCOMPARE(f.store.currentOpenSegment()->id, unsplit.id);
        }
        f.store.closeCurrentSegment();
        QVERIFY(!f.store.currentOpenSegment());

        // The pieces, gathered from every file.
        QList<Segment> pieces;
        QStringList files = QDir(f.dir.path()).entryList({u"*.jsonl"_qs}, QDir::Files, QDir::Name);
        for (const QString &name : files) {
            const QString path = f.dir.path() + u'/' + name;
            const auto read = SegmentStore::readHistory(path);
            QCOMPARE(read.history.unreadable, 0);
            for (const Segment &s : read.history.segments) {
                QVERIFY2(s.id != unsplit.id, qPrintable(u"unsplit record still in "_qs + name));
                QCOMPARE(path, f.fileOf(s.startTime));   // each record in its own day's file
                QCOMPARE(s.date, Config::dayKeyForMs(s.startTime));
                if (s.id != before.id)
                    pieces.append(s);
            }
        }
        QCOMPARE(pieces.size(), durations.size());
        std::sort(pieces.begin(), pieces.end(),
                  [](const Segment &a, const Segment &b) { return a.startTime < b.startTime; });
        QCOMPARE(pieces.first().startTime, start);
        QCOMPARE(pieces.last().endTime, end);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QCOMPARE(pieces.at(i).durationMs(), durations.at(i));
            QCOMPARE(pieces.at(i).appName, u"Editor"_qs);
            QVERIFY(!pieces.at(i).isSynced());
            if (i > 0) {
                QCOMPARE(pieces.at(i).startTime, pieces.at(i - 1).endTime);
                // Boundaries are local midnights.
                QCOMPARE(QDateTime::fromMSecsSinceEpoch(pieces.at(i).startTime).time(), QTime(0, 0));
            }
        }
        // The selected list and its file agree, and the list holds its day's piece.
        const QString selectedFile = f.store.segmentsFilePath(f.store.selectedDate());
        QCOMPARE(f.store.segments(), onDisk(selectedFile));
        QCOMPARE(f.store.segments().last(), newDaySelected ? pieces.last() : pieces.first());
        QVERIFY(!f.store.uncompactedPaths().contains(selectedFile));
        // The process tracker then switches to the new day: it shows the new day's piece, nothing open.
        f.store.goToToday();
        QCOMPARE(f.store.segments(), QList<Segment>{pieces.last()});
        QCOMPARE(onDisk(f.fileOf(end)), QList<Segment>{pieces.last()});
        QCOMPARE(onDisk(f.fileOf(start)), (QList<Segment>{before, pieces.first()}));
    }

    void setSelectedDateWithinTheDayDoesNotReload()
    {
        FixedClock clock(noon());
        Fixture f;
        QSignalSpy changed(&f.store, &SegmentStore::selectedDateChanged);
        const Segment a = record(u"A"_qs, noon() - 5000, noon() - 1000);
        writeBytes(f.today(), line(a));
        f.store.setSelectedDate(QDateTime::fromMSecsSinceEpoch(noon() + 3'600'000));
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.store.segments().isEmpty());   // same day: nothing loaded
        f.store.setSelectedDate(QDateTime::fromMSecsSinceEpoch(noon() + 86'400'000));
        f.store.setSelectedDate(QDateTime::fromMSecsSinceEpoch(noon()));
        QCOMPARE(f.store.segments(), QList<Segment>{a});
    }

    void peekLeavesTheSelectionAlone()
    {
        FixedClock clock(noon());
        Fixture f;
        f.store.startSegment(u"Editor"_qs, u"a"_qs, SegmentType::process);
        const QList<Segment> before = f.store.segments();
        const qint64 other = noon() - 2 * 86'400'000;
        const Segment x = record(u"X"_qs, other, other + 1000);
        writeBytes(f.fileOf(other), line(x) + line(x));
        QCOMPARE(f.store.peekSegments(QDateTime::fromMSecsSinceEpoch(other)), QList<Segment>{x});
        QCOMPARE(f.store.segments(), before);
        QVERIFY(f.store.currentOpenSegment());
        QVERIFY(f.store.isViewingToday());
        QVERIFY(f.store.uncompactedPaths().contains(f.fileOf(other)));   // like any load
    }

    void loadTodayRefreshesTheOpenSegment()
    {
        FixedClock clock(noon());
        Fixture f;
        f.store.startSegment(u"Editor"_qs, u"a"_qs, SegmentType::process);
        const Segment open = *f.store.currentOpenSegment();
        f.store.loadToday();
        QVERIFY(f.store.currentOpenSegment());
        QCOMPARE(*f.store.currentOpenSegment(), open);
        QCOMPARE(f.store.segments(), QList<Segment>{open});   // the live segment is no orphan
    }

    void displayDateString()
    {
        FixedClock clock(localMs(2025, 3, 14, 0, 0));
        Fixture f;
        QCOMPARE(f.store.displayDateString(), u"Today"_qs);
        f.store.setSelectedDate(QDateTime::fromMSecsSinceEpoch(localMs(2025, 3, 14, 23, 59)));
        QCOMPARE(f.store.displayDateString(), u"Today"_qs);
        f.store.setSelectedDate(QDateTime::fromMSecsSinceEpoch(localMs(2025, 3, 1, 9, 0)));
        QCOMPARE(f.store.displayDateString(), u"Mar 1, 2025"_qs);
        Clock::setNowMs(localMs(2025, 4, 2, 9, 0));
        f.store.setSelectedDate(QDateTime::fromMSecsSinceEpoch(localMs(2025, 3, 14, 9, 0)));
        QCOMPARE(f.store.displayDateString(), u"Mar 14, 2025"_qs);
    }

    // notifyChange is deferred, also on the main thread: the change signal, then didChange, on a later turn.
    void notificationIsDeferredAndOrdered()
    {
        FixedClock clock(noon());
        Fixture f;
        QStringList events;
        connect(&f.store, &SegmentStore::segmentsChanged, this, [&] { events << u"changed"_qs; });
        connect(&f.store, &SegmentStore::didChange, this, [&] { events << u"didChange"_qs; });
        QSignalSpy did(&f.store, &SegmentStore::didChange);
        f.store.startSegment(u"Editor"_qs, u"a"_qs, SegmentType::process);
        Clock::advanceMs(1000);
        f.store.startSegment(u"Other"_qs, u"b"_qs, SegmentType::process);
        QCOMPARE(did.count(), 0);   // nothing delivered yet
        QVERIFY(!events.contains(u"didChange"_qs));
        const qsizetype immediate = events.size();   // property assignments announce themselves at once
        QVERIFY(immediate > 0);
        settle();
        // Two starts: the first record (1), then the switch, closing it and opening the next (1): two deferred pairs.
        QCOMPARE(did.count(), 2);
        const QStringList deferred = events.mid(immediate);
        QCOMPARE(deferred, (QStringList{u"changed"_qs, u"didChange"_qs, u"changed"_qs, u"didChange"_qs}));
        QCOMPARE(did.first().size(), 0);   // no arguments
    }

    void loadToDayNotifies()
    {
        FixedClock clock(noon());
        Fixture f;
        QSignalSpy did(&f.store, &SegmentStore::didChange);
        f.store.loadSegments(Clock::now());
        QCOMPARE(did.count(), 0);
        QTRY_COMPARE(did.count(), 1);
    }

    // An append that fails keeps the change in memory and marks the file; the next write to that day rewrites it.
    void appendFailureIsRepairedByTheNextWrite()
    {
        FixedClock clock(noon());
        FailingFileAccess files;
        Fixture f(&files);
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);   // creates the file
        files.failing = {FailingFileAccess::Op::append, FailingFileAccess::Op::writeAtomically};
        Clock::advanceMs(10'000);
        f.store.startSegment(u"B"_qs, u"b"_qs, SegmentType::process);   // A's close and B's open line both fail
        QVERIFY(f.store.uncompactedPaths().contains(f.today()));
        QCOMPARE(onDisk(f.today()).size(), 1);   // only A's open line made it
        QCOMPARE(f.store.segments().size(), 2);  // memory keeps both
        files.failing.clear();
        Clock::advanceMs(10'000);
        f.store.closeCurrentSegment();
        QCOMPARE(onDisk(f.today()), f.store.segments());
        QCOMPARE(f.store.segments().at(0).durationMs(), 10'000);
        QCOMPARE(f.store.segments().at(1).durationMs(), 10'000);
        QVERIFY(!f.store.uncompactedPaths().contains(f.today()));
        // Back to appends once repaired.
        const int rewrites = f.store.fileRewriteCount();
        Clock::advanceMs(1000);
        f.store.startSegment(u"C"_qs, u"c"_qs, SegmentType::process);
        QCOMPARE(f.store.fileRewriteCount(), rewrites);
    }

    void createFailureKeepsMemory()
    {
        FixedClock clock(noon());
        FailingFileAccess files;
        files.failing = {FailingFileAccess::Op::writeAtomically};
        Fixture f(&files);
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);
        QVERIFY(!QFile::exists(f.today()));
        QCOMPARE(f.store.segments().size(), 1);
        QVERIFY(f.store.uncompactedPaths().contains(f.today()));
        files.failing.clear();
        Clock::advanceMs(3000);
        f.store.closeCurrentSegment();
        QCOMPARE(onDisk(f.today()), f.store.segments());
        QCOMPARE(f.store.segments().first().durationMs(), 3000);
    }

    // A failed rewrite leaves the previous file intact (atomic write).
    void rewriteFailureLeavesThePreviousFile()
    {
        FixedClock clock(localMs(2025, 3, 14, 23, 50));
        FailingFileAccess files;
        Fixture f(&files);
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);
        const QByteArray before = readBytes(f.today());
        files.shouldFail = [&](FailingFileAccess::Op op, const QString &path) {
            return op == FailingFileAccess::Op::writeAtomically && path == f.fileOf(localMs(2025, 3, 14, 12, 0));
        };
        Clock::setNowMs(localMs(2025, 3, 15, 0, 10));
        f.store.closeCurrentSegment();   // the day-before file is to be rewritten: fails
        const QString dayBefore = f.fileOf(localMs(2025, 3, 14, 12, 0));
        QVERIFY(readBytes(dayBefore).startsWith(before));   // the previous content, plus the appended piece
        QVERIFY(f.store.uncompactedPaths().contains(dayBefore));
        QStringList leftovers = QDir(f.dir.path()).entryList({u".*.tmp"_qs}, QDir::Files | QDir::Hidden);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(u' ')));
        files.shouldFail = nullptr;
    }

    // A day file that could not be read is copied aside before a rewrite replaces it: nothing in it is lost.
    void unreadableFileIsKeptBeforeARewrite()
    {
        FixedClock clock(localMs(2025, 3, 14, 23, 50));
        Fixture f;
        const Segment old = record(u"Old"_qs, localMs(2025, 3, 14, 9, 0), localMs(2025, 3, 14, 10, 0));
        const QByteArray garbled = line(old) + "\xff\n";
        writeBytes(f.today(), garbled);
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);
        QVERIFY(f.store.segments().size() == 1);   // the unreadable file read as an empty day
        const QByteArray beforeRewrite = readBytes(f.today());
        QVERIFY(beforeRewrite.startsWith(garbled));
        Clock::setNowMs(localMs(2025, 3, 15, 0, 10));
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(u"^\\[SegmentStore\\] Kept a copy of an unreadable history file before "
                                                "rewriting it: processes-2025-03-14\\.unreadable-\\d+\\.jsonl$"_qs));
        f.store.closeCurrentSegment();
        const QStringList copies = QDir(f.dir.path()).entryList({u"processes-2025-03-14.unreadable-*.jsonl"_qs});
        QCOMPARE(copies.size(), 1);
        QVERIFY(readBytes(f.dir.path() + u'/' + copies.first()).startsWith(beforeRewrite));
        QCOMPARE(onDisk(f.fileOf(localMs(2025, 3, 14, 12, 0))), f.store.segments());
        QCOMPARE(f.store.segments().size(), 1);   // the day's piece
    }

    // Lines the reader cannot use (a fractional time, a foreign line, a time outside 1970..2200, a record of
    // back-to-back empty objects) survive every rewrite as they stood, ahead of the records.
    void unreadableLinesSurviveRewrites_data()
    {
        QTest::addColumn<QByteArray>("unreadable");
        QTest::addRow("fractional time")
            << QByteArray(R"({"id":"6F1C2B1E-3D4A-4B5C-8D9E-0A1B2C3D4E5F","date":"2025-03-14","appName":"A",)"
                          R"("windowTitle":"","startTime":1797074108000.0,"endTime":1797074108000,"type":"process"})");
        QTest::addRow("foreign line") << QByteArray("# written by hand");
        QTest::addRow("overflowing times")
            << QByteArray(R"({"id":"6F1C2B1E-3D4A-4B5C-8D9E-0A1B2C3D4E5F","date":"2025-03-14","appName":"A",)"
                          R"("windowTitle":"","startTime":-4611686018427387904,"endTime":9223372036854775807,)"
                          R"("type":"process"})");
        QTest::addRow("empty objects") << QByteArray("{}{}{}");
    }
    void unreadableLinesSurviveRewrites()
    {
        QFETCH(QByteArray, unreadable);
        FixedClock clock(noon());
        Fixture f;
        const Segment orphan = record(u"Orphan"_qs, noon() - 60'000, noon() - 60'000);
        writeBytes(f.today(), line(orphan) + unreadable + '\n');
        f.store.loadToday();   // orphan recovery rewrites the file
        QVERIFY(f.store.fileRewriteCount() > 0);
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);
        Clock::setNowMs(localMs(2025, 3, 15, 0, 10));
        f.store.closeCurrentSegment();   // a midnight split: rewrites the 14th from memory
        const QByteArray bytes = readBytes(f.fileOf(noon()));
        QVERIFY2(bytes.startsWith(unreadable + '\n'), bytes.constData());
        const auto read = SegmentStore::readHistory(f.fileOf(noon()));
        QCOMPARE(read.history.unreadable, 1);
        QCOMPARE(read.history.segments.size(), 2);   // the recovered orphan and the day's piece of A
    }

    // A byte-order mark at the very start of a file is no content; anywhere else it is part of the text.
    void byteOrderMarkAtFileStart()
    {
        const Segment a = record(u"\uFEFFA"_qs, noon(), noon() + 1000, std::nullopt, SegmentType::process,
                                 u"\uFEFF/\uFEFF"_qs);
        const auto loaded = SegmentStore::loadHistory("\xEF\xBB\xBF" + line(a));
        QCOMPARE(loaded.unreadable, 0);
        QCOMPARE(loaded.segments, QList<Segment>{a});
    }

    // Only "nothing at the path" reads as a missing day; anything else that keeps the file from being read is an
    // error, and nothing waits on a FIFO.
    void readHistoryStatus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<SegmentStore::HistoryRead::Status>("status");
        QTest::addRow("nothing there") << u"missing.jsonl"_qs << SegmentStore::HistoryRead::Status::missing;
        QTest::addRow("symlink loop") << u"loop.jsonl"_qs << SegmentStore::HistoryRead::Status::unreadable;
        QTest::addRow("FIFO") << u"fifo.jsonl"_qs << SegmentStore::HistoryRead::Status::unreadable;
        QTest::addRow("device") << u"/dev/zero"_qs << SegmentStore::HistoryRead::Status::unreadable;
        QTest::addRow("in a folder that cannot be entered")
            << u"locked/processes.jsonl"_qs << SegmentStore::HistoryRead::Status::unreadable;
    }
    void readHistoryStatus()
    {
        QFETCH(QString, name);
        QFETCH(SegmentStore::HistoryRead::Status, status);
        if (name.startsWith(u"locked"_qs) && ::geteuid() == 0)
            QSKIP("root enters every folder");
        QTemporaryDir dir;
        QCOMPARE(::symlink("loop.jsonl", QFile::encodeName(dir.filePath(u"loop.jsonl"_qs)).constData()), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(u"fifo.jsonl"_qs)).constData(), 0600), 0);
        writeBytes(dir.filePath(u"locked/processes.jsonl"_qs), line(record(u"A"_qs, noon(), noon() + 1)));
        QVERIFY(QFile::setPermissions(dir.filePath(u"locked"_qs), {}));
        const auto read = SegmentStore::readHistory(name.startsWith(u'/') ? name : dir.filePath(name));
        QVERIFY(QFile::setPermissions(dir.filePath(u"locked"_qs), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(read.status, status);
        QCOMPARE(read.error.isEmpty(), status != SegmentStore::HistoryRead::Status::unreadable);
    }

    // A FIFO named as today's file does not hold up the start: the day reads as unreadable, and is never replaced.
    void fifoAsTodaysFileDoesNotBlock()
    {
        FixedClock clock(noon());
        Fixture f;
        QCOMPARE(::mkfifo(QFile::encodeName(f.today()).constData(), 0600), 0);
        f.store.loadToday();
        QVERIFY(f.store.segments().isEmpty());
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);
        f.store.closeCurrentSegment();
        QVERIFY(QFileInfo(f.today()).isFile() == false);   // still the FIFO
        QVERIFY(!f.store.saveError().isEmpty());
    }

    // A save-failure episode: the first failed write says so once (log line, saveError), the records stay in
    // memory, and the first write that works again says so once, clears the state and leaves every record on disk.
    void saveFailureEpisode()
    {
        FixedClock clock(noon());
        FailingFileAccess files;
        Fixture f(&files);
        QSignalSpy changed(&f.store, &SegmentStore::saveErrorChanged);
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);
        QVERIFY(f.store.saveError().isEmpty());
        files.shouldFail = [](FailingFileAccess::Op op, const QString &path) {
            return (op == FailingFileAccess::Op::append || op == FailingFileAccess::Op::writeAtomically)
                && path.endsWith(u".jsonl"_qs);
        };
        MessageCapture capture;
        for (int i = 0; i < 5; ++i) {
            Clock::advanceMs(10'000);
            f.store.startSegment(u"B%1"_qs.arg(i), u"b"_qs, SegmentType::process);
        }
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.store.saveError(), u"Injected append failure"_qs);
        QCOMPARE(f.store.saveErrorNotice(), u"Kelvora can't save your history: Injected append failure"_qs);
        QCOMPARE(capture.warnings(), QStringList{u"[SegmentStore] Cannot save the history: Injected append failure"_qs});
        files.shouldFail = nullptr;
        Clock::advanceMs(10'000);
        f.store.closeCurrentSegment();
        QCOMPARE(changed.count(), 2);
        QVERIFY(f.store.saveError().isEmpty());
        QCOMPARE(capture.infos().filter(u"Saving again"_qs),
                 QStringList{u"[SegmentStore] Saving again: "_qs + f.today()});
        QCOMPARE(onDisk(f.today()), f.store.segments());
        QCOMPARE(f.store.segments().size(), 6);
    }

    // The store's update after its file vanished rewrites the file from memory.
    void updateWithTheFileGoneRewrites_data()
    {
        QTest::addColumn<bool>("switchApps");
        QTest::addRow("closed") << false;
        QTest::addRow("switched to the next") << true;
    }
    void updateWithTheFileGoneRewrites()
    {
        QFETCH(bool, switchApps);
        FixedClock clock(noon());
        Fixture f;
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);
        QVERIFY(QFile::remove(f.today()));
        Clock::advanceMs(4000);
        if (switchApps)
            f.store.startSegment(u"B"_qs, u"b"_qs, SegmentType::process);
        else
            f.store.closeCurrentSegment();
        QCOMPARE(onDisk(f.today()), f.store.segments());
        QCOMPARE(f.store.segments().size(), switchApps ? 2 : 1);
        QCOMPARE(f.store.fileRewriteCount(), 1);
        QCOMPARE(modeOf(f.today()), 0600);
    }

    // Rewriting with an empty list leaves an empty file, not a missing one (reconciliation dropping the only record).
    void rewriteOfAnEmptyListLeavesAnEmptyFile()
    {
        FixedClock clock(noon());
        Fixture f;
        const Segment excluded = record(u"loginwindow"_qs, noon() - 5000, noon() - 1000);
        writeBytes(f.today(), line(excluded));
        f.store.loadSegments(Clock::now());
        f.store.syncWithServer(QSet<QString>{}, QSet<QString>{});
        QVERIFY(f.store.segments().isEmpty());
        QVERIFY(QFile::exists(f.today()));
        QCOMPARE(readBytes(f.today()), QByteArray());
    }

    // A history file replaced by a link (to a file elsewhere) or by someone else's file is never written through,
    // replaced or re-permissioned: recording goes on in memory and the save error says why, naming the file.
    void historyFileThatIsNotOurs_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addRow("a symbolic link") << true;
        QTest::addRow("another user's file") << false;
    }
    void historyFileThatIsNotOurs()
    {
        QFETCH(bool, link);
        if (!link && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        FixedClock clock(noon());
        Fixture f;
        QSignalSpy saveError(&f.store, &SegmentStore::saveErrorChanged);
        f.store.startSegment(u"Editor"_qs, u"a"_qs, SegmentType::process);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(u"theirs"_qs);
        const QByteArray theirs = "not a history\n";
        if (link) {
            writeBytes(target, theirs);
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ReadOther));
            QVERIFY(QFile::remove(f.today()));
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(f.today()).constData()), 0);
        } else {
            writeBytes(f.today(), theirs);
            QCOMPARE(::chown(QFile::encodeName(f.today()).constData(), 65534, 65534), 0);
        }
        f.store.startSegment(u"Browser"_qs, u"b"_qs, SegmentType::process);
        Clock::advanceMs(1'000);
        f.store.closeCurrentSegment();

        QCOMPARE(saveError.size(), 1);
        QVERIFY2(f.store.saveError().contains(f.today()), qPrintable(f.store.saveError()));
        QCOMPARE(f.store.segments().size(), 2);   // nothing recorded is lost while the process lives
        QCOMPARE(readBytes(link ? target : f.today()), theirs);
        if (link) {
            QCOMPARE(modeOf(target), 0644);
            QVERIFY(QFileInfo(f.today()).isSymLink());
        }
    }

    // Today's file that cannot be read (too large, a link) is said, as other days are: the store names it, and the
    // popover's notice says what is shown is not all of today.
    void unreadableTodayIsSaid_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addRow("larger than 64 MiB") << false;
        QTest::addRow("a symbolic link") << true;
    }
    void unreadableTodayIsSaid()
    {
        QFETCH(bool, link);
        FixedClock clock(noon());
        Fixture f;
        QVERIFY(f.store.todayReadError().isEmpty());
        QVERIFY(f.store.saveErrorNotice().isEmpty());
        QSignalSpy changed(&f.store, &SegmentStore::saveErrorChanged);
        if (link) {
            QCOMPARE(::symlink("elsewhere.jsonl", QFile::encodeName(f.today()).constData()), 0);
        } else {
            QFile huge(f.today());
            QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(FileAccess::kMaxReadSize + 1));   // sparse
        }
        f.store.loadToday();
        const QString reason = link ? u"Too many levels of symbolic links"_qs : u"larger than 64 MiB"_qs;
        QCOMPARE(f.store.todayReadError(), u"cannot read "_qs + f.today() + u": "_qs + reason);
        QCOMPARE(f.store.saveErrorNotice(), u"Kelvora can't show all of today: "_qs + f.store.todayReadError());
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.store.saveError().isEmpty());   // nothing failed to save
    }


    // Files the store creates or rewrites are 0600 even under a permissive umask; a 0644 file becomes 0600.
    void permissions()
    {
        const mode_t old = ::umask(0);
        FixedClock clock(noon());
        Fixture f;
        f.store.startSegment(u"A"_qs, u"a"_qs, SegmentType::process);
        QCOMPARE(modeOf(f.today()), 0600);
        const qint64 other = noon() - 86'400'000;
        writeBytes(f.fileOf(other), line(record(u"X"_qs, other, other + 5)));
        QFile::setPermissions(f.fileOf(other), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                   | QFileDevice::ReadOther);
        QCOMPARE(modeOf(f.fileOf(other)), 0644);
        f.store.setSelectedDate(QDateTime::fromMSecsSinceEpoch(other));
        f.store.syncWithServer(QSet<QString>{}, std::nullopt);   // no change: nothing written
        QCOMPARE(modeOf(f.fileOf(other)), 0644);
        Clock::setNowMs(other + 1000);   // pretend it is that day again and record: append secures the file
        f.store.startSegment(u"B"_qs, u"b"_qs, SegmentType::process);
        QCOMPARE(modeOf(f.fileOf(other)), 0600);
        ::umask(old);
    }
};

QTEST_GUILESS_MAIN(TestSegmentStore)
#include "tst_segment_store.moc"
