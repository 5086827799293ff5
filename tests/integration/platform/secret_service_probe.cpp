// Starts an authentication manager on the real Secret Service of whatever session bus it is given, and prints what
// it found: "<state>|<signed in 0/1>|<reason>". The keyring test runs it on a bus without a Secret Service.
#include "auth_manager.h"
#include "libsecret_store.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LibsecretStore secrets;
    AuthManager auth(secrets);
    auth.start(nullptr, nullptr);
    std::printf("%s|%d|%s\n", qUtf8Printable(AuthManager::stateText(auth.secretServiceState())), auth.isLoggedIn() ? 1 : 0,
                qUtf8Printable(auth.secretServiceReason()));
    return 0;
}
