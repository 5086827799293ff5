#pragma once
// The account as the setup checklist sees it: whether someone is signed in, and starting a sign-in in the browser.
class SetupAccount
{
public:
    virtual ~SetupAccount() = default;
    [[nodiscard]] virtual bool isSignedIn() const = 0;
    // Makes a fresh nonce, remembers it for the callback and opens the sign-in page.
    virtual void startSignIn() = 0;
};
