// The popover's account over the real authentication manager (fake secret store) and sign-in handler: the state
// and profile signals reach the popover, the log-in button starts a browser sign-in, sign-out keeps its reason.
#include "auth_manager.h"
#include "auth_manager_account.h"
#include "config.h"
#include "fake_secret_store.h"
#include "fake_url_opener.h"
#include "url_scheme_handler.h"

#include "../service/auth_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAuthManagerAccount : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsTheAuthenticationManager()
    {
        // Pointing the deployment at a known web host before reloading makes the sign-in URL's
        // prefix checked below predictable; the variable is unset and the deployment reloaded
        // again at the end, so the host does not carry into other tests.
        qputenv("KELVORA_WEB_APP_HOST", "https://app.example.org");
        Config::reloadDeployment();
        FakeSecretStore secrets;
        AuthManager auth(secrets);
        auth.start(nullptr, nullptr);
        FakeUrlOpener opener;
        URLSchemeHandler handler(auth, nullptr, nullptr, &opener);
        AuthManagerAccount account(auth, handler);
        QSignalSpy loggedIn(&account, &PopoverAccount::isLoggedInChanged);
        QSignalSpy profile(&account, &PopoverAccount::profileChanged);
        QSignalSpy announcements(&auth, &AuthState::authStateChanged);

        // login is a coroutine that QCoro::waitFor runs to completion; it yields an empty string
        // on success, which is why the result is compared with an empty QString.
        QCOMPARE(QCoro::waitFor(auth.login(AuthTest::token(u"u-1"_s, u"tess@example.org"_s))), QString());
        // QTRY_VERIFY processes events while it polls, so the account's logged-in state and its
        // signals may arrive after login has returned.
        QTRY_VERIFY(account.isLoggedIn());
        QVERIFY(!loggedIn.isEmpty());
        QVERIFY(!profile.isEmpty());
        QCOMPARE(account.userEmail(), u"tess@example.org"_s);
        QCOMPARE(account.workDayLengthMinutes(), AuthManager::kDefaultWorkDayLengthMinutes);

        // A browser sign-in opens exactly one URL through the fake opener, built on the configured
        // host's desktop-auth path, and leaves a nonce pending in the handler for the reply to
        // match.
        account.startBrowserSignIn();
        QCOMPARE(opener.opened().size(), 1);
        QVERIFY(opener.opened()[0].toString().startsWith(u"https://app.example.org/desktop-auth?"_s));
        QVERIFY(handler.pendingNonce().has_value());

        // Clearing first makes last() the sign-out's announcement, whose second argument is the
        // reason passed to logout unchanged.
        announcements.clear();
        account.logout(u"userInitiated"_s);
        QTRY_VERIFY(!account.isLoggedIn());
        QCOMPARE(announcements.last().at(1).toString(), u"userInitiated"_s);
        qunsetenv("KELVORA_WEB_APP_HOST");
        Config::reloadDeployment();
    }
};

QTEST_GUILESS_MAIN(TestAuthManagerAccount)
#include "tst_auth_manager_account.moc"
