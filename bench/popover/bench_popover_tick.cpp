// The popover's per-second tick over a heavy day: 5,000 segments in 40 applications and 400 windows, a fifth of them
// logged, one being recorded, the popover open. One iteration is the live clock's work on the main thread (header
// totals, the activity tree, the list model's in-place update). Counters: model resets and structural changes over
// 60 ticks in which only durations changed. BM_PopoverTickOnScreen: the same tick with the day screen shown in an
// offscreen window, up to the frame it draws (main-thread CPU per tick and the process's resident memory), and the
// time from a fresh engine to the screen's first frame.
#include "auth_state.h"
#include "clock.h"
#include "config.h"
#include "fake_idle_source.h"
#include "fake_power_events.h"
#include "fake_url_opener.h"
#include "fake_window_system.h"
#include "idle_tracker.h"
#include "kelvora_ui.h"
#include "live_popover_view_model.h"
#include "live_updates.h"
#include "popover_account.h"
#include "process_tracker.h"
#include "segment_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

void qml_register_types_Kelvora_Popover();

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

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void BM_PopoverTickOnScreen(benchmark::State &state)
{
    Scene scene;
    state.counters["rss_mb_before_qml"] = residentMb();
    QElapsedTimer firstFrame;
    firstFrame.start();
    QQmlEngine engine;
    KelvoraUi::prepareEngine(engine);
    qml_register_types_Kelvora_Popover();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kelvora/Popover/PopoverRoot.qml")));
    // The account is signed out so that no sync runs: the day screen is shown in preview over the live values.
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue(scene.vm.get())},
         {QStringLiteral("previewState"), int(PopoverState::LoggedInRecording)}})));
    if (!root) {
        state.SkipWithError(qUtf8Printable(component.errorString()));
        return;
    }
    QQuickWindow window;
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(root->implicitWidth(), root->implicitHeight()));
    window.resize(root->size().toSize());
    window.show();
    QEventLoop frames;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &frames, &QEventLoop::quit);
    window.update();
    frames.exec();
    state.counters["first_frame_ms"] = double(firstFrame.nsecsElapsed()) / 1e6;

    double cpuMs = 0;
    for (auto _ : state) {
        const double before = threadCpuMs();
        Clock::advanceMs(1000);
        scene.vm->updateLiveTotals();
        window.update();
        frames.exec();   // until the frame that shows the new figures is drawn
        cpuMs += threadCpuMs() - before;
    }
    state.counters["main_thread_ms_per_tick"] = cpuMs / double(state.iterations());
    state.counters["rss_mb_shown"] = residentMb();
}
// One run of fixed length, so that the memory figures are those of a fresh process.
BENCHMARK(BM_PopoverTickOnScreen)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    qputenv("KELVORA_TEST_HOST", "1");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-category}%{endif}"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_popover_tick.moc"
