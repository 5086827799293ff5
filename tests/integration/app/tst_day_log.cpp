// `kelvora log`'s work against the stand-in web service: a dry run lists the loggable stretches and changes
// nothing, a real run marks what the service stored as logged in the day's file, and a failed call marks nothing
// and says that nothing was lost.
#include "api_client.h"
#include "auth_state.h"
#include "config.h"
#include "day_log.h"
#include "logs_service.h"
#include "segment_store.h"
#include "service_fixture.h"
#include "test_support.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString kDay = u"2025-03-14"_s;

Segment record(int minute, int minutes, const QString &app = u"Editor"_s, std::optional<qint64> synced = {})
{
    const qint64 start = TestSupport::localMs(2025, 3, 14, 9, minute);
    return Segment{QUuid::createUuid(), kDay, app, u"notes.txt"_s, start, start + minutes * 60000,
                   SegmentType::process, synced};
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestDayLog : public QObject
{
    Q_OBJECT
    ServiceTest::DevService m_dev;
    ServiceTest::FakeTokenProvider m_tokens;
    StaticAuthState m_auth{true, u"u1"_s};
    std::unique_ptr<APIClient> m_api;
    std::unique_ptr<LogsService> m_logs;
    QTemporaryDir m_folder;
    QString m_file;
    QList<Segment> m_day;

    // progress: each line, and whether the store showed today (where recording happens) when it came.
    ControlAnswer log(bool dryRun, QStringList *progress = nullptr)
    {
        SegmentStore store(m_folder.path(), [] { return true; });
        const ControlAnswer answer =
            ServiceTest::await(DayLog::run(store, *m_logs, kDay, dryRun, [progress, &store](const QString &line) {
                if (progress)
                    *progress << line + (store.isViewingToday() ? u" (today shown)"_s : QString());
            }));
        if (!store.isViewingToday())
            qWarning("the store was left on another day");
        return store.isViewingToday() ? answer : ControlAnswer::failure(u"left on another day"_s);
    }
    QStringList listedIds(const ControlAnswer &answer)
    {
        QStringList ids;
        for (const QJsonValue &v : answer.result.value(u"segments"_s).toArray())
            ids << v.toObject().value(u"id"_s).toString();
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dev.start());
        m_tokens.token = m_dev.issueToken();
        m_api = std::make_unique<APIClient>(&m_tokens);
        Config::enableFlag(Config::kApiSyncFlag);
        m_logs = std::make_unique<LogsService>(*m_api, m_auth);
    }
    void init()
    {
        QVERIFY(m_dev.reset());
        // Two pending stretches, one already logged, and one of the screen lock (recorded, never logged).
        m_day = {record(0, 30), record(30, 15, u"Editor"_s, TestSupport::localMs(2025, 3, 14, 10, 0)),
                 record(45, 10), record(55, 5, u"loginwindow"_s)};
        m_file = m_folder.filePath(u"processes-%1.jsonl"_s.arg(kDay));
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(SegmentStore::historyFileContent(m_day));
    }

    void dryRunListsAndChangesNothing()
    {
        const QByteArray before = read(m_file);
        const ControlAnswer answer = log(true);
        QVERIFY2(answer.ok, qPrintable(answer.error));
        QCOMPARE(listedIds(answer), (QStringList{m_day.at(0).idString(), m_day.at(2).idString()}));
        QCOMPARE(answer.result.value(u"seconds"_s).toInteger(), 40 * 60);
        QCOMPARE(m_dev.requests(u"/api/segments/log"_s).size(), 0);
        QCOMPARE(read(m_file), before);
    }

    void realRunMarksWhatWasStored()
    {
        QStringList progress;
        const ControlAnswer answer = log(false, &progress);
        QVERIFY2(answer.ok, qPrintable(answer.error));
        QCOMPARE(answer.result.value(u"sent"_s).toInteger(), 2);
        // During the upload the store is back on today, so recording is not refused meanwhile.
        QCOMPARE(progress.size(), 1);
        QVERIFY2(progress.first().endsWith(u" (today shown)"_s), qPrintable(progress.first()));
        const QList<Segment> after = SegmentStore::readHistory(m_file).history.segments;
        QCOMPARE(after.size(), 4);
        for (const Segment &s : after)
            QVERIFY2(s.isSynced() == (s.appName != u"loginwindow"_s), qPrintable(s.idString()));
        // Logged now: nothing is left for a second run.
        QCOMPARE(listedIds(log(true)), QStringList());
    }

    void failureMarksNothing()
    {
        const QJsonObject rule{{u"path"_s, u"/api/segments/log"_s}, {u"status"_s, 500}};
        QVERIFY(m_dev.setFaults({{u"failNext"_s, rule}}));
        const QByteArray before = read(m_file);
        const ControlAnswer answer = log(false);
        QVERIFY(!answer.ok);
        QVERIFY2(answer.error.contains(u"Nothing was lost"_s), qPrintable(answer.error));
        QCOMPARE(read(m_file), before);
    }
};

QTEST_GUILESS_MAIN(TestDayLog)
#include "tst_day_log.moc"
