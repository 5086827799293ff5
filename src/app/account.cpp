#include "account.h"

#include "platform_services.h"

#include <QEventLoop>

Account::Account() : secrets(createSecretStore()), auth(std::make_unique<AuthManager>(*secrets)) {}
Account::~Account() = default;
Account::Account(Account &&) noexcept = default;

Account openAccount()
{
    Account account;
    account.auth->start(nullptr, nullptr);
    // A command has nothing else to do meanwhile: it waits for the keyring's answer.
    if (account.auth->isStarting()) {
        QEventLoop loop;
        QObject::connect(account.auth.get(), &AuthManager::started, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return account;
}
