// What the session token costs: AuthManager::getToken(), behind every API request, hands out the token as last read;
// the keyring read itself (a search and a secret load over D-Bus) runs on the keyring thread at start, on refreshes
// and on sign-in. Run inside scripts/desktop-session.sh (a real gnome-keyring).
#include "auth_manager.h"
#include "libsecret_store.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const QString kToken = QStringLiteral("e30.eyJzdWIiOiJiZW5jaCJ9.c2ln");

void BM_GetToken(benchmark::State &state)
{
    LibsecretStore secrets;
    AuthManager auth(secrets);
    if (!QCoro::waitFor(auth.login(kToken)).isEmpty()) {
        state.SkipWithError("no usable Secret Service in this session");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(auth.getToken());
    auth.logout(AuthManager::LogoutReason::userInitiated);
}
BENCHMARK(BM_GetToken)->Unit(benchmark::kMicrosecond);

void BM_KeyringRead(benchmark::State &state)
{
    LibsecretStore secrets;
    const QString service = QStringLiteral("com.kelvora.production.tests");
    const QString account = AuthManager::keychainAccount();
    if (!secrets.store(service, account, kToken).isEmpty()) {
        state.SkipWithError("no usable Secret Service in this session");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(secrets.read(service, account));
    (void)secrets.clear(service, account);
}
BENCHMARK(BM_KeyringRead)->Unit(benchmark::kMicrosecond);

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
