#pragma once
// The signed-in account as this process can know it. The authentication manager takes this place: it is the
// AuthState and the TokenProvider, and knows the address and the Secret Service's state.
#include "auth_state.h"

#include <memory>

class TokenProvider;

struct Account
{
    std::unique_ptr<AuthState> state;
    TokenProvider *tokens = nullptr;   // null: no session token can be read
    QString email;
    QString secretService = QStringLiteral("unknown");   // "available", "locked", "unavailable" or "unknown"
};

// Until the authentication manager is in: KELVORA_USER_ID names a signed-in local user for development (no token,
// no address); without it nobody is signed in.
[[nodiscard]] Account openAccount();
