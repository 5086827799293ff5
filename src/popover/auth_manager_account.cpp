/*
 * Adapts the authentication manager and the sign-in URL handler to the popover's account
 * interface. Each getter forwards to the manager, and the constructor relays the manager's change
 * signals onto the account's own, so the popover's view model only has to watch the account. The
 * email, display name and job title signals all fold into the single profileChanged.
 */
#include "auth_manager_account.h"

#include "auth_manager.h"
#include "url_scheme_handler.h"

AuthManagerAccount::AuthManagerAccount(AuthManager &auth, URLSchemeHandler &signIn, QObject *parent)
    : PopoverAccount(parent), m_auth(auth), m_signIn(signIn)
{
    connect(&m_auth, &AuthManager::isLoggedInChanged, this, &PopoverAccount::isLoggedInChanged);
    for (auto signal : {&AuthManager::userEmailChanged, &AuthManager::displayNameChanged, &AuthManager::jobTitleChanged})
        connect(&m_auth, signal, this, &PopoverAccount::profileChanged);
    connect(&m_auth, &AuthManager::workDayLengthMinutesChanged, this, &PopoverAccount::workDayLengthMinutesChanged);
    connect(&m_auth, &AuthManager::secretServiceChanged, this, &PopoverAccount::keyringNoticeChanged);
}

bool AuthManagerAccount::isLoggedIn() const { return m_auth.isLoggedIn(); }
QString AuthManagerAccount::userEmail() const { return m_auth.userEmail(); }
QString AuthManagerAccount::displayName() const { return m_auth.displayName(); }
QString AuthManagerAccount::jobTitle() const { return m_auth.jobTitle(); }
int AuthManagerAccount::workDayLengthMinutes() const { return m_auth.workDayLengthMinutes(); }

QString AuthManagerAccount::keyringNotice() const
{
    // Recomputed from the manager's current secret-service state on every read, so the notice
    // changes with that state.
    return AuthManager::secretServiceAdvice(m_auth.secretServiceState());
}

void AuthManagerAccount::startBrowserSignIn()
{
    // The handler's return value is dropped, so a caller of this method learns nothing of it.
    static_cast<void>(m_signIn.startSignIn());
}

void AuthManagerAccount::logout(const QString &reason)
{
    // Only the exact text of the session-invalidated reason maps back to that reason; any other
    // string, an empty one included, counts as user-initiated.
    m_auth.logout(reason == AuthManager::reasonText(AuthManager::LogoutReason::sessionInvalidated)
                      ? AuthManager::LogoutReason::sessionInvalidated
                      : AuthManager::LogoutReason::userInitiated);
}
