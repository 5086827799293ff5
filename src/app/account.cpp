#include "account.h"

#include "platform_services.h"

Account::Account() : secrets(createSecretStore()), auth(std::make_unique<AuthManager>(*secrets)) {}
Account::~Account() = default;
Account::Account(Account &&) noexcept = default;

Account openAccount()
{
    Account account;
    account.auth->start(nullptr, nullptr);
    return account;
}
