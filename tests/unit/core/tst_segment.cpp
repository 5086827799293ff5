// The segment record: history-line codec (byte-exact both ways), welded lines, midnight split, duration text.
#include "segment.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using TestSupport::localMs;
using namespace Qt::StringLiterals;

namespace {
// Parsed from lower-case text and compared against records read from either case.
const QUuid kId = QUuid::fromString(QStringLiteral("6f1c2b1e-3d4a-4b5c-8d9e-0a1b2c3d4e5f"));
// The form the writer uses for ids: upper-case, without braces.
constexpr auto kIdUpper = "6F1C2B1E-3D4A-4B5C-8D9E-0A1B2C3D4E5F";

// Id, date, app, type and the 1000–2000 times stay fixed; only the title and the sync time vary.
Segment sample(const QString &title = QStringLiteral("main.cpp"), std::optional<qint64> synced = std::nullopt)
{
    return Segment{kId, QStringLiteral("2025-03-14"), QStringLiteral("Editor"), title, 1000, 2000,
                   SegmentType::process, synced};
}

// The expected opening of a written line: id, date and appName, in that order, with no spaces. The
// caller supplies the remaining keys and the closing brace, so the byte-exact checks also pin the
// key order.
QByteArray line(const char *rest)
{
    return QByteArray(R"({"id":")") + kIdUpper + R"(","date":"2025-03-14","appName":"Editor",)" + rest;
}
} // namespace

class TestSegment : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodesByteExact_data();
    void encodesByteExact();
    void refusesLoneSurrogates();
    void decodes_data();
    void decodes();
    void agreesWithQtJson();
    void weldedLines_data();
    void weldedLines();
    void roundTripsGeneratedCorpus();
    void splitsAtLocalMidnight_data();
    void splitsAtLocalMidnight();
    void backwardsSplitIsEmpty();
    void formatsDuration_data();
    void formatsDuration();
    void liveDurationFollowsTheClock();
    void timeRangeUsesArrow();
};

void TestSegment::encodesByteExact_data()
{
    QTest::addColumn<Segment>("segment");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("readsBack");   // times outside 1970..2200 are written as they are but refused on reading
    // After appName come windowTitle, startTime, endTime and type, and an unset syncedAt is left
    // out entirely.
    QTest::addRow("closed, not synced") << sample() << line(R"("windowTitle":"main.cpp","startTime":1000,"endTime":2000,"type":"process"})") << true;
    QTest::addRow("synced") << sample(QStringLiteral("t"), 3000)
                            << line(R"("windowTitle":"t","startTime":1000,"endTime":2000,"type":"process","syncedAt":3000})") << true;
    QTest::addRow("escapes") << sample(QStringLiteral("a/b \"q\" \\ \t\n\x01\x7f"))
                             << line("\"windowTitle\":\"a\\/b \\\"q\\\" \\\\ \\t\\n\\u0001\x7f\",\"startTime\":1000,\"endTime\":2000,\"type\":\"process\"}") << true;
    // Non-ASCII text is written as raw UTF-8 bytes, but U+2028, U+2029 and U+0085 are escaped.
    QTest::addRow("raw UTF-8, line separators escaped")
        << sample(QStringLiteral("Café — 日本 😀 a\u2028b\u2029c\u0085d"))
        << line("\"windowTitle\":\"Caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 "
                "a\\u2028b\\u2029c\\u0085d\",\"startTime\":1000,\"endTime\":2000,\"type\":\"process\"}") << true;
    // The byte-order mark is written raw, both at the start of the string and right after an
    // escape.
    QTest::addRow("byte-order marks at the start and after an escape")
        << sample(QStringLiteral("\uFEFFa/\uFEFFb"))
        << line("\"windowTitle\":\"\xEF\xBB\xBF" "a\\/\xEF\xBB\xBF" "b\",\"startTime\":1000,\"endTime\":2000,\"type\":\"process\"}") << true;
    // An empty title is written as "", and times outside the readable range are still encoded as
    // plain integers.
    Segment inactivity = sample(QString());
    inactivity.type = SegmentType::inactivity;
    inactivity.startTime = -5;
    inactivity.endTime = std::numeric_limits<qint64>::max();
    QTest::addRow("inactivity, extremes")
        << inactivity << line(R"("windowTitle":"","startTime":-5,"endTime":9223372036854775807,"type":"inactivity"})")
        << false;
}

void TestSegment::encodesByteExact()
{
    QFETCH(Segment, segment);
    QFETCH(QByteArray, expected);
    QFETCH(bool, readsBack);
    // The encoder yields an optional line; value() requires one to have been produced.
    QCOMPARE(segment.toJSONLine().value(), expected);
    // Reading the expected bytes must give back the same record, or nothing for the out-of-range
    // row.
    QCOMPARE(Segment::fromJSONLine(expected), readsBack ? std::optional(segment) : std::nullopt);   // and back
}

void TestSegment::refusesLoneSurrogates()
{
    QString broken = QStringLiteral("x");
    broken += QChar(0xD800);
    // A lone high surrogate cannot become valid UTF-8, so no line is produced at all.
    QVERIFY(!sample(broken).toJSONLine());
}

void TestSegment::decodes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    const QByteArray tail = R"("startTime":1000,"endTime":2000,"type":"process")";
    // Surrounding spaces, a lower-case id, any key order and unknown keys with nested values are
    // accepted, including a "}" inside one of their strings.
    QTest::addRow("lower-case id, keys reordered, extras ignored")
        << QByteArray(R"( {"type":"process","endTime":2000,"extra":{"a":[1,2.5e3,{"b":null}],"c":"}"},)"
                      R"("startTime":1000,"windowTitle":"x","appName":"Editor","date":"2025-03-14",)"
                      R"("id":"6f1c2b1e-3d4a-4b5c-8d9e-0a1b2c3d4e5f"} )") << true;
    // A null syncedAt reads the same as an absent one.
    QTest::addRow("syncedAt null") << line(R"("windowTitle":"x",)" + tail + R"(,"syncedAt":null})") << true;
    // Keys may be written with escapes, and a surrogate pair of escapes forms one character.
    QTest::addRow("escaped key and \\u escapes") << line("\"window\\u0054itle\":\"\\ud83d\\ude00\\/\"," + tail + "}") << true;
    // windowTitle is required even though an empty value is allowed.
    QTest::addRow("missing windowTitle") << line(tail + "}") << false;
    QTest::addRow("unknown type") << line(R"("windowTitle":"x","startTime":1000,"endTime":2000,"type":"idle"})") << false;
    // Times must be plain JSON integers that fit in 64 bits: quoted, fractional and 2^63 values
    // are refused.
    QTest::addRow("string time") << line(R"("windowTitle":"x","startTime":"1000","endTime":2000,"type":"process"})") << false;
    QTest::addRow("fractional time") << line(R"("windowTitle":"x","startTime":1000.5,"endTime":2000,"type":"process"})") << false;
    QTest::addRow("beyond 64 bits") << line(R"("windowTitle":"x","startTime":9223372036854775808,"endTime":2000,"type":"process"})") << false;
    QTest::addRow("syncedAt text") << line(R"("windowTitle":"x",)" + tail + R"(,"syncedAt":"1"})") << false;
    // The id must be a bare UUID; the braced form is refused.
    QTest::addRow("id not a UUID") << QByteArray(R"({"id":"{6f1c2b1e-3d4a-4b5c-8d9e-0a1b2c3d4e5f}","date":"d","appName":"a","windowTitle":"x",)" + tail + "}") << false;
    QTest::addRow("lone surrogate escape") << line("\"windowTitle\":\"\\ud83d\"," + tail + "}") << false;
    // Raw control characters inside strings are refused, though the writer never emits them raw.
    QTest::addRow("raw control character") << line("\"windowTitle\":\"a\tb\"," + tail + "}") << false;
    QTest::addRow("trailing comma") << line(R"("windowTitle":"x",)" + tail + ",}") << false;
    QTest::addRow("not UTF-8") << line("\"windowTitle\":\"\xC3(\"," + tail + "}") << false;
    QTest::addRow("truncated") << line(R"("windowTitle":"x","startTime":10)") << false;
    // Any text after the closing brace other than spaces makes the whole line unreadable.
    QTest::addRow("text after object") << line(R"("windowTitle":"x",)" + tail + "}x") << false;
    // Both ends of the accepted range, 0 and 7258118400000 ms, are inclusive, and syncedAt is held
    // to the same range.
    QTest::addRow("earliest and latest plausible times")
        << line(R"("windowTitle":"x","startTime":0,"endTime":7258118400000,"type":"process","syncedAt":7258118400000})") << true;
    QTest::addRow("start before 1970") << line(R"("windowTitle":"x","startTime":-1,"endTime":2000,"type":"process"})") << false;
    QTest::addRow("end after 2200") << line(R"("windowTitle":"x","startTime":0,"endTime":7258118400001,"type":"process"})") << false;
    // Both times fit in 64 bits, yet the record is still refused.
    QTest::addRow("times that overflow a difference")
        << line(R"("windowTitle":"x","startTime":-4611686018427387904,"endTime":9223372036854775807,"type":"process"})") << false;
    QTest::addRow("syncedAt after 2200") << line(R"("windowTitle":"x",)" + tail + R"(,"syncedAt":9000000000000})") << false;
}

void TestSegment::decodes()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    const auto segment = Segment::fromJSONLine(text);
    // Only acceptance and the id are checked; the lower-case id of the first row must still equal
    // kId.
    QCOMPARE(segment.has_value(), readable);
    if (segment)
        QCOMPARE(segment->id, kId);
}

void TestSegment::agreesWithQtJson()
{
    // An independent parser reads what we write the same way.
    const Segment s = sample(QStringLiteral("a/b \"q\" \\ \t\n\x01 Café 😀 \u2028"), 42);
    // The line is read back with Qt's own JSON parser, as an outside check on the writer.
    const QJsonObject o = QJsonDocument::fromJson(s.toJSONLine().value()).object();
    QCOMPARE(o.value(QStringLiteral("windowTitle")).toString(), s.windowTitle);
    QCOMPARE(o.value(QStringLiteral("id")).toString(), QString::fromLatin1(kIdUpper));
    QCOMPARE(o.value(QStringLiteral("syncedAt")).toInteger(), 42);
    // All eight keys are present when syncedAt is set.
    QCOMPARE(o.keys().size(), 8);
}

void TestSegment::weldedLines_data()
{
    QTest::addColumn<QByteArray>("text");
    // An unreadable text is reported as an empty optional rather than a partial list.
    QTest::addColumn<int>("objects");   // -1: unreadable
    // The title holds "}{", a quote and a backslash, so object boundaries cannot be found by
    // scanning for braces alone.
    const QByteArray a = sample(QStringLiteral("a}{\"b\\\\")).toJSONLine().value();
    Segment other = sample();
    // A fresh id makes the second object distinguishable from the first.
    other.id = QUuid::createUuid();
    const QByteArray b = other.toJSONLine().value();
    QTest::addRow("single") << a << 1;
    QTest::addRow("glued") << a + b << 2;
    QTest::addRow("spaces and tabs between") << " " + a + " \t" + b + "\t" << 2;
    // Spaces, tabs and the no-break space U+00A0 may separate glued objects.
    QTest::addRow("no-break space between") << a + "\xC2\xA0" + b << 2;
    // Empty or blank text holds zero objects and is not unreadable.
    QTest::addRow("empty") << QByteArray() << 0;
    QTest::addRow("blank") << QByteArray(" \t ") << 0;
    // Commas, trailing text, an object that is not a segment, a cut-off object or a stray brace
    // make the whole text unreadable, even when a valid segment comes first.
    QTest::addRow("comma between") << a + "," + b << -1;
    QTest::addRow("text after") << a + "garbage" << -1;
    QTest::addRow("second not a segment") << a + R"({"id":1})" << -1;
    QTest::addRow("unterminated") << a + b.left(20) << -1;
    QTest::addRow("stray closing brace") << "}" + a << -1;
    // Empty objects are refused as a whole, whether alone in long runs or after a valid segment.
    QTest::addRow("empty objects back to back") << QByteArray("{}").repeated(100'000) << -1;
    QTest::addRow("segment, then empty objects") << a + QByteArray("{}").repeated(1000) << -1;
}

void TestSegment::weldedLines()
{
    QFETCH(QByteArray, text);
    QFETCH(int, objects);
    const auto decoded = Segment::decodableObjects(text);
    QCOMPARE(decoded ? int(decoded->size()) : -1, objects);
    if (decoded && objects == 2) {
        // Each pair holds the exact text of its own object.
        for (const auto &[objectText, segment] : *decoded)
            QCOMPARE(objectText.toByteArray(), segment.toJSONLine().value());
    }
}

// Over a generated corpus of awkward texts and their mutations: decode, encode, decode gives the same record and the
// same bytes, and the welded-line reader accepts nothing the strict reader refuses.
void TestSegment::roundTripsGeneratedCorpus()
{
    // Pieces from the escape, separator and brace cases above, used whole so no generated text has
    // a lone surrogate.
    static const QStringList pieces{
        u"a"_s, u" "_s, u"/"_s, u"\\"_s, u"\""_s, u"{"_s, u"}"_s, u"\t"_s, u"\n"_s, u"\u0001"_s, u"\u007f"_s,
        u"\u00e9"_s, u"\u00a0"_s, u"\u0085"_s, u"\u2028"_s, u"\u2029"_s, u"\ufeff"_s, u"\U0001F600"_s, u"\u65e5"_s,
        u"\\u0041"_s, u"}{"_s, u"\"id\":"_s};
    // Bytes that break structure or encoding: braces, quotes, separators, a BOM, number fragments,
    // a cut-off escape, a lone surrogate escape and the UTF-8 form of U+0085.
    static const QList<QByteArray> insertions{"{", "}", "\"", "\\", ",", " ", "\xC2\xA0", "\xEF\xBB\xBF", "0",
                                              "-", ".5", "e3", "\\u", "\\ud83d", "null", "\xC2\x85"};
    // A fixed seed makes the corpus the same on every run, so a failure reproduces.
    QRandomGenerator rng(20251212);
    const auto text = [&] {
        QString s;
        // Each text has 0 to 7 pieces and may be empty.
        for (quint32 n = rng.bounded(8u); n > 0; --n)
            s += pieces.at(static_cast<qsizetype>(rng.bounded(static_cast<quint32>(pieces.size()))));
        return s;
    };
    int mutantsAccepted = 0;
    for (int i = 0; i < 2000; ++i) {
        // Start times stay inside the accepted 0..7258118400000 ms range, durations stay under a
        // day, and the end is capped at the upper bound, so every generated record is readable.
        const qint64 start = static_cast<qint64>(rng.bounded(7'258'118'400'000.0));
        const qint64 end = start + static_cast<qint64>(rng.bounded(86'400'000u));
        // Random texts also fill date and app, so the round trip shows the reader does not require
        // a real calendar date.
        const Segment s{QUuid::createUuid(), text(), text(), text(), start, std::min(end, qint64(7'258'118'400'000)),
                        rng.bounded(2u) ? SegmentType::process : SegmentType::inactivity,
                        rng.bounded(2u) ? std::optional<qint64>(start) : std::nullopt};
        const QByteArray encoded = s.toJSONLine().value();
        const std::optional<Segment> decoded = Segment::fromJSONLine(encoded);
        QCOMPARE(decoded, s);
        QCOMPARE(decoded->toJSONLine().value(), encoded);

        // A mutation: a byte deleted or inserted, or a second record welded on.
        QByteArray mutant = encoded;
        const auto at = static_cast<qsizetype>(rng.bounded(static_cast<quint32>(encoded.size())));
        switch (rng.bounded(3u)) {
        case 0: mutant.remove(at, 1); break;
        case 1: mutant.insert(at, insertions.at(static_cast<qsizetype>(rng.bounded(static_cast<quint32>(insertions.size()))))); break;
        // The third mutation appends a copy of the same line, with the same id twice.
        default: mutant += encoded; break;
        }
        const std::optional<Segment> strict = Segment::fromJSONLine(mutant);
        const auto welded = Segment::decodableObjects(mutant);
        // Whatever the strict reader accepts, the welded reader must also read as exactly one
        // object, and the result must survive another encode and decode.
        if (strict) {
            ++mutantsAccepted;
            QVERIFY(welded && welded->size() == 1);
            const std::optional<Segment> again = Segment::fromJSONLine(strict->toJSONLine().value());
            QCOMPARE(again, strict);
        }
        // Every object the welded reader returns must decode strictly to the same segment.
        if (welded) {
            for (const auto &[objectText, segment] : *welded)
                QCOMPARE(Segment::fromJSONLine(objectText), segment);
        }
    }
    QVERIFY(mutantsAccepted > 0);   // the mutations reach the reader's accepting paths, not only its refusals
}

void TestSegment::splitsAtLocalMidnight_data()
{
    // Runs under TZ=Europe/Berlin: 2025-10-26 has 25 hours, 2025-03-30 has 23.
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QStringList>("days");
    QTest::addColumn<QList<qint64>>("boundaries");   // each piece's start after the first
    // A segment ending exactly at midnight stays in one piece on its own day, as the last row
    // shows.
    QTest::addRow("same day") << localMs(2025, 6, 1, 9) << localMs(2025, 6, 1, 10) << QStringList{QStringLiteral("2025-06-01")} << QList<qint64>{};
    QTest::addRow("23:30 to 00:45") << localMs(2025, 6, 1, 23, 30) << localMs(2025, 6, 2, 0, 45)
                                    << QStringList{QStringLiteral("2025-06-01"), QStringLiteral("2025-06-02")}
                                    << QList<qint64>{localMs(2025, 6, 2)};
    QTest::addRow("two midnights around the long DST day")
        << localMs(2025, 10, 25, 22) << localMs(2025, 10, 27, 1)
        << QStringList{QStringLiteral("2025-10-25"), QStringLiteral("2025-10-26"), QStringLiteral("2025-10-27")}
        << QList<qint64>{localMs(2025, 10, 26), localMs(2025, 10, 27)};
    QTest::addRow("ends exactly at midnight") << localMs(2025, 3, 29, 23) << localMs(2025, 3, 30)
                                              << QStringList{QStringLiteral("2025-03-29")} << QList<qint64>{};
}

void TestSegment::splitsAtLocalMidnight()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QStringList, days);
    QFETCH(QList<qint64>, boundaries);
    Segment s = sample();
    s.startTime = start;
    s.endTime = end;
    // A sync time is set to show that split pieces drop it.
    s.syncedAt = 5;
    const QList<Segment> pieces = s.splitAtMidnight();
    QCOMPARE(pieces.size(), days.size());
    // A segment within one day comes back unchanged, keeping its id and sync time.
    if (!s.crossesMidnight()) {
        QCOMPARE(pieces.first(), s);
        return;
    }
    QCOMPARE(pieces.first().startTime, start);
    QCOMPARE(pieces.last().endTime, end);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QCOMPARE(pieces[i].date, days[i]);
        // Each piece gets a new id and loses its sync time but keeps the title.
        QVERIFY(pieces[i].id != s.id);
        QVERIFY(!pieces[i].syncedAt);
        QCOMPARE(pieces[i].windowTitle, s.windowTitle);
        if (i > 0) {
            QCOMPARE(pieces[i].startTime, boundaries[i - 1]);
            // Pieces are contiguous, each starting where the previous one ends.
            QCOMPARE(pieces[i - 1].endTime, pieces[i].startTime);
        }
    }
    // The middle piece spans all of 2025-10-26, which lasts 25 hours in Berlin.
    if (days.size() == 3)   // the whole 25-hour day
        QCOMPARE(pieces[1].durationMs(), qint64(25) * 3600 * 1000);
}

void TestSegment::backwardsSplitIsEmpty()
{
    Segment s = sample();
    s.startTime = localMs(2025, 6, 2, 1);
    s.endTime = localMs(2025, 6, 1, 23);
    // An end before the start yields no pieces at all.
    QVERIFY(s.splitAtMidnight().isEmpty());
}

void TestSegment::formatsDuration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Unlike the short text, the long form keeps every lower unit once a higher one appears: 60 is
    // "1m 0s" and 3600 is "1h 0m 0s".
    for (auto [s, t] : std::initializer_list<std::pair<qint64, const char *>>{
             {0, "0s"}, {59, "59s"}, {60, "1m 0s"}, {3599, "59m 59s"}, {3600, "1h 0m 0s"}, {3661, "1h 1m 1s"},
             {25 * 3600 + 61, "25h 1m 1s"}, {-5, "-5s"}, {-65, "-5s"}})
        QTest::addRow("%lld", static_cast<long long>(s)) << s << QString::fromUtf8(t);
}

void TestSegment::formatsDuration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(Segment::formatDuration(seconds), text);
}

void TestSegment::liveDurationFollowsTheClock()
{
    // The fixed clock starts at 100000 ms; Clock::advanceMs moves it forward.
    TestSupport::FixedClock clock(100'000);
    // A newly created segment is open.
    Segment s = Segment::create(QStringLiteral("Editor"), QString(), SegmentType::process);
    QVERIFY(s.isOpen());
    Clock::advanceMs(61'500);
    // 61.5 s truncates to 61, but only when the segment's own id is given as the live one; no id
    // or another id gives 0.
    QCOMPARE(s.liveDurationSeconds(s.id), 61);
    QCOMPARE(s.liveDurationSeconds(std::nullopt), 0);
    QCOMPARE(s.liveDurationSeconds(QUuid::createUuid()), 0);
    // With no live id, an open segment counts as an orphan.
    QVERIFY(s.isOrphanOpen(std::nullopt));
    // An open segment is not pending; once closed and unsynced it is, and its 61 s are fixed.
    QVERIFY(!s.isPending());
    s.close();
    QVERIFY(s.isPending());
    QCOMPARE(s.durationSeconds(), 61);
}

void TestSegment::timeRangeUsesArrow()
{
    Segment s = sample();
    s.startTime = localMs(2025, 3, 14, 9, 5);
    s.endTime = localMs(2025, 3, 14, 10, 40);
    // Times are shown as local HH:MM, joined by the arrow U+2192.
    QCOMPARE(s.formattedTimeRange(), QStringLiteral("09:05 \u2192 10:40"));
}

// Runs the test slots without a GUI application object.
QTEST_GUILESS_MAIN(TestSegment)
#include "tst_segment.moc"
