// Gzip framing: the header, CRC-32 and trailer must be byte-exact and make a member that zlib and the gzip tool
// both read back; inflating refuses damage, trailing bytes and bombs.
#include "gzip.h"

#include <zlib.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

namespace {

// Reads four bytes starting at `at` as a little-endian number, going from byte at+3 down so that
// byte ends up most significant; e.g. bytes 26 39 F4 CB give 0xCBF43926. The caller must leave
// four bytes after `at`.
quint32 littleEndianAt(const QByteArray &bytes, qsizetype at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(bytes.at(at + i));
    return v;
}

// Gives the same bytes on every run. The record is repeated until there are at least `size` bytes,
// then cut to exactly `size`, so the body can end in the middle of a record.
QByteArray sampleBody(qsizetype size)
{
    // JSON-like and partly random, so DEFLATE has both repetition and noise to deal with.
    QByteArray out;
    // A fixed seed keeps each case, and any failure, the same between runs.
    QRandomGenerator rng(42);
    while (out.size() < size) {
        out += R"({"id":"8F14E45F-CEEA-467F-A0E6-)" + QByteArray::number(rng.generate(), 16).toUpper() + R"(","appName":"Editor"},)";
    }
    out.truncate(size);
    return out;
}

} // namespace

class TestGzip : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The trailer's CRC-32 against known check values.
    void trailerChecksum_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<quint32>("crc");
        QTest::addRow("check value") << QByteArray("123456789") << 0xCBF43926U;
        QTest::addRow("one byte") << QByteArray("a") << 0xE8B7BE43U;
        QTest::addRow("zero byte") << QByteArray(1, '\0') << 0xD202EF8DU;
        QTest::addRow("high bytes") << QByteArray("\xff\xfe\x80", 3) << 0x265EA2ECU;
    }
    void trailerChecksum()
    {
        QFETCH(QByteArray, input);
        QFETCH(quint32, crc);
        // The gzip trailer is the last 8 bytes: the CRC-32 of the uncompressed input, then its
        // length, both little-endian.
        const QByteArray gz = Gzip::compress(input).value();
        QCOMPARE(littleEndianAt(gz, gz.size() - 8), crc);
    }

    void compressFraming_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addRow("one byte") << QByteArray("x");
        QTest::addRow("threshold body") << sampleBody(1024);
        QTest::addRow("full batch size") << sampleBody(20000);
        // 70000 bytes of seeded noise that DEFLATE cannot shrink, so the member can be larger than
        // its input and the framing must still hold.
        QTest::addRow("incompressible") << [] {
            QByteArray noise(70000, Qt::Uninitialized);
            QRandomGenerator rng(7);
            for (char &c : noise)
                c = static_cast<char>(rng.bounded(256));
            return noise;
        }();
    }
    void compressFraming()
    {
        QFETCH(QByteArray, input);
        const auto gz = Gzip::compress(input);
        QVERIFY(gz);
        // The ten header bytes per RFC 1952: magic 1f 8b, method 8 (DEFLATE), no flags, a zero
        // modification time, no extra flags, and OS byte 3, so compressing the same input always
        // gives the same header.
        QCOMPARE(gz->left(10), QByteArray::fromHex("1f8b0800000000000003"));
        // The expected CRC comes from zlib's crc32 started at 0, independently of the code under
        // test.
        QCOMPARE(littleEndianAt(*gz, gz->size() - 8),
                 static_cast<quint32>(::crc32(0, reinterpret_cast<const Bytef *>(input.constData()),
                                              static_cast<uInt>(input.size()))));
        // The last four bytes hold the input length; every input here is far below 2^32, so no
        // wrap applies.
        QCOMPARE(littleEndianAt(*gz, gz->size() - 4), static_cast<quint32>(input.size()));
        // zlib's own gzip reader checks header, CRC and length.
        QCOMPARE(Gzip::decompress(*gz).value_or("<failed>"), input);
    }

    void gzipToolReadsIt()
    {
        // Looks up gzip on PATH; the test is skipped rather than failed when it is absent.
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("gzip"));
        if (tool.isEmpty())
            QSKIP("the gzip tool is not installed");
        const QByteArray input = sampleBody(30000);
        QProcess gzip;
        gzip.start(tool, {QStringLiteral("-dc")});
        QVERIFY(gzip.waitForStarted());
        gzip.write(Gzip::compress(input).value());
        // Closing stdin gives gzip its end of input; without it gzip waits and waitForFinished
        // runs out its default 30 s.
        gzip.closeWriteChannel();
        QVERIFY(gzip.waitForFinished());
        QCOMPARE(gzip.exitCode(), 0);
        QCOMPARE(gzip.readAllStandardOutput(), input);
    }

    // Empty input gives no value at all, not an empty gzip member.
    void emptyInputGivesNothing() { QVERIFY(!Gzip::compress(QByteArray())); }

    void decompressRefusesDamage_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qsizetype>("maxSize");
        const QByteArray good = Gzip::compress(sampleBody(5000)).value();
        QByteArray badCrc = good;
        // size-6 is the third byte of the CRC field (size-8 to size-5); flipping its low bit
        // leaves the length correct and the CRC wrong.
        badCrc[badCrc.size() - 6] = static_cast<char>(badCrc.at(badCrc.size() - 6) ^ 0x01);
        QByteArray badLength = good;
        // size-1 is the top byte of the length field, so the stated length no longer matches the
        // inflated size.
        badLength[badLength.size() - 1] = static_cast<char>(badLength.at(badLength.size() - 1) ^ 0x01);
        QTest::addRow("wrong CRC") << badCrc << Gzip::kDefaultMaxInflatedSize;
        QTest::addRow("wrong length") << badLength << Gzip::kDefaultMaxInflatedSize;
        // Dropping 20 bytes removes the whole 8-byte trailer and 12 bytes of compressed data.
        QTest::addRow("truncated") << good.left(good.size() - 20) << Gzip::kDefaultMaxInflatedSize;
        // The gzip tool accepts concatenated members, but decompress must stop at one and refuse
        // anything after it.
        QTest::addRow("a second member after the first") << good + good << Gzip::kDefaultMaxInflatedSize;
        QTest::addRow("garbage after the member") << good + "x" << Gzip::kDefaultMaxInflatedSize;
        QTest::addRow("not gzip") << QByteArray(R"({"success":true,"updated":1})") << Gzip::kDefaultMaxInflatedSize;
        // 1 MiB of 'a' compresses to very little but inflates to 1048576 bytes, past the
        // 65536-byte limit passed here.
        QTest::addRow("inflates beyond the limit") << Gzip::compress(QByteArray(1 << 20, 'a')).value() << qsizetype(1 << 16);
    }
    void decompressRefusesDamage()
    {
        QFETCH(QByteArray, data);
        QFETCH(qsizetype, maxSize);
        QVERIFY(!Gzip::decompress(data, maxSize));
    }
};

QTEST_GUILESS_MAIN(TestGzip)
#include "tst_gzip.moc"
