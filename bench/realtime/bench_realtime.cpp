// Live updates: decoding a kind 4 binary broadcast and a text broadcast; what an idle joined channel costs (CPU per
// hour of heartbeats, memory); how long the channel takes to be subscribed again after a drop, against the stand-in
// on loopback.
#include "api_client.h"
#include "config.h"
#include "realtime_manager.h"
#include "realtime_wire.h"
#include "service_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

ServiceTest::DevService *devService = nullptr;
ServiceTest::FakeTokenProvider *sessionTokens = nullptr;
APIClient *api = nullptr;

const QByteArray kTopic = "realtime:user:838acc29-31b1-5a65-ad9d-ccbe78d8146e";
const QByteArray kPayload = R"({"id":"1f0e6c1e-5d1c-4c53-9a57-0f3b3c8f2d11","date":"2026-12-11","loggedSec":27360,)"
                            R"("segments":["4d7d1b7a-1f43-4a34-8a0e-6a1d2b6f0c55","a4b5c6d7-e8f9-4a0b-9c1d-2e3f4a5b6c7d"]})";
const QByteArray kMeta = R"({"id":"2b9e2a4c-6d61-4f4e-8a3c-1c7d6e5f4a3b"})";

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024 * 1024) : 0;
}

// Runs the event loop for that long without polling, as the application's own loop would.
void idle(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

std::unique_ptr<RealtimeManager> joinedManager(std::chrono::milliseconds second)
{
    RealtimeManagerSettings settings;
    settings.second = second;
    settings.syncEnabled = [] { return true; };
    auto manager = std::make_unique<RealtimeManager>(sessionTokens, RealtimeToken::fetchTicketFromAPI(*api), nullptr,
                                                     nullptr, settings);
    QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);
    manager->popoverDidShow();
    manager->connect(*sessionTokens->token);
    if (!connected.wait(10000))
        return nullptr;
    return manager;
}

void BM_DecodeKind4Broadcast(benchmark::State &state)
{
    QByteArray frame;
    frame.append(char(4)).append(char(kTopic.size())).append(char(8)).append(char(kMeta.size())).append(char(1));
    frame += kTopic + "logAdded" + kMeta + kPayload;
    for (auto _ : state) {
        auto decoded = RealtimeWire::parseBinary(frame);
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_DecodeKind4Broadcast)->Unit(benchmark::kMicrosecond);

void BM_DecodeTextBroadcast(benchmark::State &state)
{
    const QByteArray frame = "[null,null,\"" + kTopic + R"(","broadcast",{"type":"broadcast","event":"logAdded","payload":)" +
                             kPayload + R"(,"meta":)" + kMeta + "}]";
    const QString text = QString::fromUtf8(frame);   // as the socket hands it over
    for (auto _ : state) {
        auto decoded = RealtimeWire::parseText(text.toUtf8());
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_DecodeTextBroadcast)->Unit(benchmark::kMicrosecond);

// Heartbeats are the only work of an idle channel: run them 100 times faster (every 250 ms) and scale the CPU
// they cost to an hour of real 25 s heartbeats (144 of them).
void BM_IdleJoinedChannel(benchmark::State &state)
{
    // A first join loads what any network use loads; the channel's own cost is what a second one adds.
    joinedManager(10ms).reset();
    idle(100ms);
    const double rssBefore = residentMB();
    auto manager = joinedManager(10ms);
    if (!manager) {
        state.SkipWithError("the channel did not join");
        return;
    }
    const double rssJoined = residentMB();
    double cpuPerHeartbeat = 0;
    for (auto _ : state) {
        const double cpu0 = cpuSeconds();
        idle(20s);   // 80 heartbeats
        cpuPerHeartbeat = (cpuSeconds() - cpu0) / 80.0;
    }
    if (!manager->isConnected())
        state.SkipWithError("the channel went down while idle");
    state.counters["cpu_s_per_hour"] = cpuPerHeartbeat * 144;
    state.counters["cpu_us_per_heartbeat"] = cpuPerHeartbeat * 1e6;
    state.counters["rss_joined_MB"] = rssJoined - rssBefore;
}
BENCHMARK(BM_IdleJoinedChannel)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same idle channel at the real pace for a minute, without scaling: the CPU the whole process spends.
void BM_IdleJoinedChannelRealPace(benchmark::State &state)
{
    auto manager = joinedManager(1000ms);
    if (!manager) {
        state.SkipWithError("the channel did not join");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double cpu0 = cpuSeconds();
        idle(60s);
        cpu = cpuSeconds() - cpu0;
    }
    state.counters["cpu_s_per_hour"] = cpu * 60;
}
BENCHMARK(BM_IdleJoinedChannelRealPace)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A drop at the real pace: the client reconnects after its own 7 s and rejoins; the figure is the time from the
// drop to subscribed, and what it took beyond the 7 s.
void BM_ReconnectAfterDrop(benchmark::State &state)
{
    auto manager = joinedManager(1000ms);
    if (!manager) {
        state.SkipWithError("the channel did not join");
        return;
    }
    double total = 0, beyond = 0;
    for (auto _ : state) {
        QSignalSpy connected(manager.get(), &RealtimeManager::didConnect);
        QElapsedTimer since;
        since.start();
        devService->setFaults({{QStringLiteral("dropRealtime"), true}});
        if (!connected.wait(15000)) {
            state.SkipWithError("not subscribed again within 15 s");
            break;
        }
        const double seconds = static_cast<double>(since.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        beyond += seconds - 7.0;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["back_after_s"] = total / n;
    state.counters["beyond_delay_ms"] = beyond / n * 1000;
}
BENCHMARK(BM_ReconnectAfterDrop)->Unit(benchmark::kSecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("KELVORA_BIN_DIR"))
        qputenv("KELVORA_BIN_DIR", KELVORA_BUILT_BIN_DIR);
    // The manager's always-on lines would drown the table.
    qputenv("QT_LOGGING_RULES", "default.info=false");

    ServiceTest::DevService dev;
    if (!dev.start())
        return 1;
    qputenv("KELVORA_REALTIME_HOST", dev.apiBase().toUtf8());
    qputenv("KELVORA_PUBLISHABLE_KEY", "bench-publishable-key");
    Config::reloadDeployment();
    devService = &dev;
    ServiceTest::FakeTokenProvider tokens;
    tokens.token = dev.issueToken(QStringLiteral("bench@example.org"));
    sessionTokens = &tokens;
    APIClient client(&tokens);
    api = &client;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
