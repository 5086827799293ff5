#pragma once
// The account as the setup checklist sees it, set by the test: signed in or not, and how often sign-in started.
#include "setup_account.h"

class FakeSetupAccount final : public SetupAccount
{
public:
    bool signedIn = false;
    int signIns = 0;
    bool isSignedIn() const override { return signedIn; }
    void startSignIn() override { ++signIns; }
};
