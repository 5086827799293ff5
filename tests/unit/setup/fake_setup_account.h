#pragma once
// The account as the setup checklist sees it, set by the test: signed in or not, how often sign-in started, the
// keyring's notice and the sign-in address the browser did not open.
#include "setup_account.h"

class FakeSetupAccount final : public SetupAccount
{
public:
    bool signedIn = false;
    int signIns = 0;
    QString keyring;
    QString address;
    bool isSignedIn() const override { return signedIn; }
    void startSignIn() override { ++signIns; }
    QString keyringNotice() const override { return keyring; }
    QString signInAddress() const override { return address; }
};
