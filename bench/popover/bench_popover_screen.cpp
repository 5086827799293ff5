// The whole popover on screen over the heavy day (HeavyDay): the day screen, with the activity list collapsed or
// expanded to every segment. One iteration is one second of the live clock up to the frame it draws; the time is
// the main thread's CPU time. Counters: the time from a fresh engine to the screen's first frame, and the resident
// memory before the screens were made and with the popover shown. Each configuration runs once with a fixed length:
// run one per process (--benchmark_filter) for the memory of a fresh process.
#include "heavy_day.h"
#include "kelvora_ui.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

void qml_register_types_Kelvora_Popover();

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}



void BM_PopoverScreenTick(benchmark::State &state)
{
    const bool expanded = state.range(0) != 0;
    HeavyDay::Scene scene;
    state.counters["rss_mb_before_qml"] = HeavyDay::residentMb();

    QElapsedTimer firstFrame;
    firstFrame.start();
    QQmlEngine engine;
    KelvoraUi::prepareEngine(engine);
    qml_register_types_Kelvora_Popover();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kelvora/Popover/PopoverRoot.qml")));
    // Nobody is signed in, so no sync runs: the day screen is shown in preview over the live values.
    const PopoverState shown = expanded ? PopoverState::RecordedActivitiesList : PopoverState::LoggedInRecording;
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue(&scene.vm)},
         {QStringLiteral("previewState"), int(shown)}})));
    if (!root) {
        state.SkipWithError(qUtf8Printable(component.errorString()));
        return;
    }
    QQuickWindow window;
    root->setParentItem(window.contentItem());
    const auto fit = [&] {
        root->setSize(QSizeF(root->implicitWidth(), root->implicitHeight()));
        window.resize(root->size().toSize());
    };
    QObject::connect(root.get(), &QQuickItem::implicitHeightChanged, root.get(), fit);
    fit();
    window.show();
    QEventLoop frames;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &frames, &QEventLoop::quit, Qt::QueuedConnection);
    window.update();
    frames.exec();
    state.counters["first_frame_ms"] = double(firstFrame.nsecsElapsed()) / 1e6;
    if (expanded) {
        HeavyDay::expandAll(*scene.vm.activities());
        window.update();
        frames.exec();
    }

    double cpuMs = 0;
    for (auto _ : state) {
        const double before = threadCpuMs();
        Clock::advanceMs(1000);
        scene.vm.updateLiveTotals();
        window.update();
        frames.exec();   // until the frame that shows the new figures is drawn
        cpuMs += threadCpuMs() - before;
    }
    state.counters["main_thread_ms_per_tick"] = cpuMs / double(state.iterations());
    state.counters["rss_mb_shown"] = HeavyDay::residentMb();
}
BENCHMARK(BM_PopoverScreenTick)->ArgName("expanded")->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) { return HeavyDay::runOnScreen(argc, argv); }
