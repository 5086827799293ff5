#pragma once
// The popover's account over the application's authentication manager and sign-in callback handler.
#include "popover_account.h"

class AuthManager;
class URLSchemeHandler;

class AuthManagerAccount final : public PopoverAccount
{
    Q_OBJECT
public:
    // Both must outlive the account.
    AuthManagerAccount(AuthManager &auth, URLSchemeHandler &signIn, QObject *parent = nullptr);

    bool isLoggedIn() const override;
    QString userEmail() const override;
    QString displayName() const override;
    QString jobTitle() const override;
    int workDayLengthMinutes() const override;
    QString keyringNotice() const override;
    void startBrowserSignIn() override;
    void logout(const QString &reason) override;

private:
    AuthManager &m_auth;
    URLSchemeHandler &m_signIn;
};
