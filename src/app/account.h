#pragma once
// The person's account as this process knows it: the session in the Secret Service, behind the authentication
// manager. The running Kelvora starts it with the API client and live updates; a command that works alone starts it
// without them, which reads the stored session and nothing more.
#include "auth_manager.h"
#include "secret_store.h"

#include <memory>

struct Account
{
    Account();
    ~Account();
    Account(Account &&) noexcept;

    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<AuthManager> auth;   // refers to secrets: declared after it, so destroyed first
};

// An account whose stored session has been read (no profile fetch, no live updates): what a command needs.
[[nodiscard]] Account openAccount();
