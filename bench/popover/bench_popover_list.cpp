// The activity list on screen over the heavy day (HeavyDay): the per-second tick with the list expanded to every
// segment and with it collapsed. One iteration is the live clock's work on the main thread: the view model and
// models update and the list's delegates re-read their values; with frame:1 also the polish and render of the
// frame it causes (offscreen). Times are the main thread's CPU time. Counters: delegates made anew over 60 ticks
// (0 expected), the list's rows, resident memory.
#include "heavy_day.h"
#include "kelvora_ui.h"

#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <atomic>
#include <memory>

void qml_register_types_Kelvora_Popover();

namespace {


// The list in a window of the popover's width, over the scene's activities.
struct ListOnScreen
{
    explicit ListOnScreen(HeavyDay::Scene &scene)
    {
        KelvoraUi::prepareEngine(engine);
        qml_register_types_Kelvora_Popover();
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kelvora.Popover\nRecordedActivitiesListView { width: 500 }", {});
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(scene.vm.activities())}})));
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        window.resize(500, 500);
        root->setParentItem(window.contentItem());
        QObject::connect(&window, &QQuickWindow::afterRendering, &window, [this] { ++frames; },
                         Qt::DirectConnection);
        window.show();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QQuickItem *listView() const { return root->property("listView").value<QQuickItem *>(); }
    QSet<QQuickItem *> delegates() const
    {
        const QList<QQuickItem *> items = listView()->property("contentItem").value<QQuickItem *>()->childItems();
        return {items.cbegin(), items.cend()};
    }

    // Scrolls to the segment being recorded, so that its row ticks on screen.
    void showLiveRow()
    {
        QQuickItem *view = listView();
        const auto *rows = qobject_cast<QAbstractItemModel *>(view->property("model").value<QObject *>());
        for (int r = 0; r < rows->rowCount(); ++r)
            if (rows->index(r, 0).data(ActivitiesModel::LiveRole).toBool()) {
                QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, r), Q_ARG(int, 1 /* Center */));
                break;
            }
        settle();
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    std::atomic<int> frames = 0;
};


// One second of the live clock and the frame it asks for (when anything visible changed).
void tick(HeavyDay::Scene &scene, ListOnScreen &list, bool waitForFrame = true)
{
    Clock::advanceMs(1000);
    const int framesBefore = list.frames;
    scene.vm.updateLiveTotals();
    if (!waitForFrame) {
        QCoreApplication::processEvents();   // queued deliveries; the frame comes later
        return;
    }
    // Sleep until the frame is drawn (or 30 ms at most): only the work counts as CPU time.
    QEventLoop loop;
    const auto drawn = QObject::connect(&list.window, &QQuickWindow::afterRendering, &loop, &QEventLoop::quit,
                                        Qt::QueuedConnection);
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    if (list.frames == framesBefore)
        loop.exec();
    QObject::disconnect(drawn);
}

void BM_ListTick(benchmark::State &state)
{
    const bool expanded = state.range(0) != 0;
    const bool withFrame = state.range(1) != 0;
    HeavyDay::Scene scene;
    const double before = HeavyDay::residentMb();
    ListOnScreen list(scene);
    if (expanded) {
        HeavyDay::expandAll(*scene.vm.activities());
        ListOnScreen::settle();
        list.showLiveRow();
    }
    const int framesBefore = list.frames;
    int64_t ticks = 0;
    for (auto _ : state) {
        tick(scene, list, withFrame);
        ++ticks;
    }
    state.counters["frames_per_tick"] = double(list.frames - framesBefore) / double(ticks);

    const QSet<QQuickItem *> delegates = list.delegates();
    for (int i = 0; i < 60; ++i)
        tick(scene, list);
    int madeAnew = 0;
    for (QQuickItem *item : list.delegates())
        madeAnew += delegates.contains(item) ? 0 : 1;
    state.counters["delegates_made_anew_in_60_ticks"] = madeAnew;
    state.counters["delegates"] = double(delegates.size());
    state.counters["list_rows"] = list.listView()->property("count").toDouble();
    state.counters["rss_mb"] = HeavyDay::residentMb();
    state.counters["rss_mb_for_list"] = HeavyDay::residentMb() - before;
}
// frame 0: the update alone (view model, models, the delegates' bindings); frame 1: with the frame it causes.
BENCHMARK(BM_ListTick)->ArgNames({"expanded", "frame"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) { return HeavyDay::runOnScreen(argc, argv); }
