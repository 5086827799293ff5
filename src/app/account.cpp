#include "account.h"

#include "config.h"

Account openAccount()
{
    Account account;
    const std::optional<QString> user = Config::safeUserId(qEnvironmentVariable("KELVORA_USER_ID"));
    account.state = std::make_unique<StaticAuthState>(user.has_value(), user.value_or(QString()));
    return account;
}
