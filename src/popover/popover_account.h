#pragma once
// What the popover needs of the signed-in account: the sign-in state and profile it mirrors, the working-day length
// the calendar ratios depend on, the browser sign-in the log-in button starts, and the sign-out. The authentication
// manager provides it (directly or through a thin adapter in the composition root).
#include <QObject>
#include <QString>

class PopoverAccount : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual bool isLoggedIn() const = 0;
    // "" when unknown.
    [[nodiscard]] virtual QString userEmail() const = 0;
    [[nodiscard]] virtual QString displayName() const = 0;
    [[nodiscard]] virtual QString jobTitle() const = 0;
    [[nodiscard]] virtual int workDayLengthMinutes() const = 0;

    // Why the keyring keeps the sign-in from Kelvora, with what to do; "" while it works.
    [[nodiscard]] virtual QString keyringNotice() const { return {}; }

    // A fresh nonce becomes the sign-in callback's pending nonce and the web app's sign-in page opens with it.
    virtual void startBrowserSignIn() = 0;
    // reason: "userInitiated" or "sessionInvalidated".
    virtual void logout(const QString &reason) = 0;

Q_SIGNALS:
    void isLoggedInChanged();
    // Any of userEmail, displayName, jobTitle.
    void profileChanged();
    void workDayLengthMinutesChanged();
    void keyringNoticeChanged();
};
