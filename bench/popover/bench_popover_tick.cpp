// The popover's per-second tick over a heavy day: 5,000 segments in 40 applications and 400 windows, a fifth of them
// logged, one being recorded, the popover open. One iteration is the live clock's work on the main thread (header
// totals, the activity tree, the list model's in-place update). Counters: model resets and structural changes over
// 60 ticks in which only durations changed.
#include "heavy_day.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>

namespace {

void BM_PopoverTick(benchmark::State &state)
{
    HeavyDay::Scene scene;
    ActivitiesModel *model = scene.vm.activities();
    for (auto _ : state) {
        Clock::advanceMs(1000);
        scene.vm.updateLiveTotals();
        benchmark::DoNotOptimize(scene.vm.totalSeconds());
    }
    state.counters["segments"] = double(scene.popover.store.segments().size());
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
        scene.vm.updateLiveTotals();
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
