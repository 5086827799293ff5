// What the session token costs per API request: AuthManager::getToken() reads it from the Secret Service every time
// (a search and a secret load over D-Bus). Run inside scripts/desktop-session.sh (a real gnome-keyring).
#include "auth_manager.h"
#include "libsecret_store.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

void BM_GetToken(benchmark::State &state)
{
    LibsecretStore secrets;
    AuthManager auth(secrets);
    if (!auth.login(QStringLiteral("e30.eyJzdWIiOiJiZW5jaCJ9.c2ln")).isEmpty()) {
        state.SkipWithError("no usable Secret Service in this session");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(auth.getToken());
    auth.logout(AuthManager::LogoutReason::userInitiated);
}
BENCHMARK(BM_GetToken)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("KELVORA_TEST_HOST", "1");   // the test service names: never the person's own session
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
