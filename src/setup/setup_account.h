#pragma once
#include <QString>

// The account as the setup checklist sees it: whether someone is signed in, and starting a sign-in in the browser.
class SetupAccount
{
public:
    virtual ~SetupAccount() = default;
    [[nodiscard]] virtual bool isSignedIn() const = 0;
    // Makes a fresh nonce, remembers it for the callback and opens the sign-in page.
    virtual void startSignIn() = 0;
    // Why the keyring keeps the sign-in from Kelvora, with what to do; "" while it works.
    [[nodiscard]] virtual QString keyringNotice() const { return {}; }
    // The sign-in page to open by hand when the browser did not open it; "" otherwise.
    [[nodiscard]] virtual QString signInAddress() const { return {}; }
};
