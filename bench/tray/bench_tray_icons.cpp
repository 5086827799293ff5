// Costs on the drawing path: the tray mark at the usual sizes, and application icons by name (first lookup
// against this machine's .desktop files, then from the cache) as the activity list asks for them.
#include "app_icon_provider.h"
#include "desktop_icon_source.h"
#include "menu_bar_icon.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

// Five names per pass, including "No Such Application", so the timed lookups cover a name unlikely
// to match any .desktop file as well as common ones.
const QStringList kNames{QStringLiteral("Firefox"), QStringLiteral("Terminal"), QStringLiteral("Files"),
                         QStringLiteral("No Such Application"), QStringLiteral("Inactivity")};

void BM_TrayMarkRender(benchmark::State &state)
{
    // Arg 1 and Arg 2 become the device pixel ratio passed to render, for the same 22-point mark.
    const auto ratio = static_cast<qreal>(state.range(0));
    bool recording = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MenuBarIcon::render(22, ratio, recording, Qt::black));
        // Alternating the flag times both states of the mark in one run, each on half of the
        // iterations.
        recording = !recording;
    }
}
BENCHMARK(BM_TrayMarkRender)->Arg(1)->Arg(2);

void BM_TrayIconAllSizes(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MenuBarIcon::icon(true, Qt::black));
}
BENCHMARK(BM_TrayIconAllSizes);

void BM_AppIconFirstLookup(benchmark::State &state)
{
    DesktopIconSource source(DesktopIconSource::defaultDataDirs());
    AppIconProvider provider(source);
    for (auto _ : state) {
        // Clearing the cache at the start of each iteration makes every lookup a first lookup.
        // pixmap(16, 16) forces the icon to be drawn, not only found.
        provider.clearCache();
        for (const QString &name : kNames)
            benchmark::DoNotOptimize(provider.icon(name).pixmap(16, 16));
    }
    state.SetItemsProcessed(state.iterations() * kNames.size());
}
BENCHMARK(BM_AppIconFirstLookup);

void BM_AppIconCached(benchmark::State &state)
{
    DesktopIconSource source(DesktopIconSource::defaultDataDirs());
    AppIconProvider provider(source);
    // This pass runs before the timed loop and fills the cache, so the loop below times only
    // cached lookups.
    for (const QString &name : kNames)
        (void)provider.icon(name);
    for (auto _ : state)
        for (const QString &name : kNames)
            benchmark::DoNotOptimize(provider.icon(name));
    state.SetItemsProcessed(state.iterations() * kNames.size());
}
BENCHMARK(BM_AppIconCached);

} // namespace

int main(int argc, char **argv)
{
    // Set before QGuiApplication is constructed, so the benchmark runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
