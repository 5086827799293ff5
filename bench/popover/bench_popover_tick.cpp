// The popover's per-second tick over a heavy day: 5,000 segments in 40 applications and 400 windows, a fifth of them
// logged, one being recorded, the popover open. One iteration is the live clock's work on the main thread (header
// totals, the activity tree, the list model's in-place update). Counters: model resets and structural changes over
// 60 ticks in which only durations changed.
#include "auth_state.h"
#include "clock.h"
#include "config.h"
#include "fake_idle_source.h"
#include "fake_power_events.h"
#include "fake_url_opener.h"
#include "fake_window_system.h"
#include "idle_tracker.h"
#include "live_popover_view_model.h"
#include "live_updates.h"
#include "popover_account.h"
#include "process_tracker.h"
#include "segment_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

class Account final : public PopoverAccount
{
    Q_OBJECT
public:
    bool isLoggedIn() const override { return false; }   // no syncs: the tick alone is measured
    QString userEmail() const override { return {}; }
    QString displayName() const override { return {}; }
    QString jobTitle() const override { return {}; }
    int workDayLengthMinutes() const override { return 480; }
    void startBrowserSignIn() override {}
    void logout(const QString &) override {}
};

class Live final : public LiveUpdates
{
    Q_OBJECT
public:
    bool isConnected() const override { return false; }
    QString connectionStatus() const override { return {}; }
    void popoverDidShow() override {}
    void popoverDidClose() override {}
};

constexpr int kSegments = 5000;

QList<Segment> heavyDay(qint64 dayStartMs)
{
    QList<Segment> day;
    day.reserve(kSegments);
    qint64 t = dayStartMs + 8 * 3600 * 1000;
    for (int i = 0; i < kSegments - 1; ++i) {
        Segment s;
        s.id = QUuid::createUuid();
        s.date = Config::dayKeyForMs(t);
        s.appName = QStringLiteral("Application %1").arg(i % 40);
        s.windowTitle = QStringLiteral("Window %1").arg(i % 400);
        s.type = i % 50 == 49 ? SegmentType::inactivity : SegmentType::process;
        if (s.type == SegmentType::inactivity)
            s.appName = QStringLiteral("Inactivity");
        s.startTime = t;
        s.endTime = t + 9000;
        if (i % 5 == 0)
            s.syncedAt = s.endTime;
        day.append(s);
        t += 10000;
    }
    return day;
}

struct Scene
{
    Scene()
    {
        const QDateTime dayStart(QDate::currentDate(), QTime(0, 0));
        Clock::setNowMs(dayStart.toMSecsSinceEpoch() + 22 * 3600 * 1000);
        const QString path = store.segmentsFilePath(Config::dayKeyForMs(Clock::nowMs()));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(SegmentStore::historyFileContent(heavyDay(dayStart.toMSecsSinceEpoch())));
        file.close();
        store.loadToday();
        store.startSegment(QStringLiteral("Application 1"), QStringLiteral("Window 1"), SegmentType::process);
        LivePopoverViewModel::Options options;
        options.checkForUpdates = false;
        vm = std::make_unique<LivePopoverViewModel>(
            LivePopoverViewModel::Collaborators{account, store, tracker, live, logs, windows, urls, [] {}, {}},
            options);
        QCoreApplication::processEvents();   // the bindings' first deliveries
        vm->popoverDidShow();
    }
    ~Scene() { Clock::reset(); }

    QTemporaryDir dir;
    StaticAuthState auth{true, QStringLiteral("bench")};
    Account account;
    Live live;
    FakeWindowSystem windows;
    FakeIdleSource idleSource;
    FakePowerEvents power;
    FakeUrlOpener urls;
    SegmentStore store{dir.path(), [] { return true; }};
    IdleTracker idle{store, idleSource, power};
    ProcessTracker tracker{store, auth, windows, idle, &power};
    APIClient api{nullptr};
    LogsService logs{api, auth};
    std::unique_ptr<LivePopoverViewModel> vm;
};

void BM_PopoverTick(benchmark::State &state)
{
    Scene scene;
    ActivitiesModel *model = scene.vm->activities();
    for (auto _ : state) {
        Clock::advanceMs(1000);
        scene.vm->updateLiveTotals();
        benchmark::DoNotOptimize(scene.vm->totalSeconds());
    }
    state.counters["segments"] = double(scene.store.segments().size());
    state.counters["rows"] = double(model->rowCount());

    // 60 ticks in which only durations change.
    int structural = 0;
    int changed = 0;
    QObject counting;
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(model, signal, &counting, [&structural] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::rowsMoved, &counting, [&structural] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::dataChanged, &counting, [&changed] { ++changed; });
    const int resetsBefore = model->resetCount();
    for (int tick = 0; tick < 60; ++tick) {
        Clock::advanceMs(1000);
        scene.vm->updateLiveTotals();
    }
    state.counters["resets_in_60_ticks"] = double(model->resetCount() - resetsBefore);
    state.counters["structural_in_60_ticks"] = double(structural);
    state.counters["dataChanged_per_tick"] = double(changed) / 60.0;
}
BENCHMARK(BM_PopoverTick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("KELVORA_TEST_HOST", "1");
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-category}%{endif}"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_popover_tick.moc"
