// The sign-in callback: the nonce rules as a table, URL dispatch and its messages, the alert shown only after the
// handling returns, repeated deliveries, superseded sign-ins and the web app's sign-out request.
#include "auth_manager.h"
#include "auth_test_support.h"
#include "config.h"
#include "fake_alert_presenter.h"
#include "fake_notifier.h"
#include "fake_secret_store.h"
#include "fake_url_opener.h"
#include "url_scheme_handler.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using Decision = URLSchemeHandler::AuthCallbackDecision;
using OptText = std::optional<QString>;
// Lets std::optional<QString> be used as a QTest data column.
Q_DECLARE_METATYPE(OptText)

namespace {
// Every alert the handler shows starts with this text.
const QString kAlert = QStringLiteral("Authentication Error: ");
}

class TestURLSchemeHandler : public QObject
{
    Q_OBJECT

    struct Rig
    {
        FakeSecretStore secrets;
        AuthManager auth{secrets};
        FakeNotifier notifier;
        FakeAlertPresenter alerts;
        FakeUrlOpener opener;
        URLSchemeHandler handler{auth, &notifier, &alerts, &opener};
        Rig() { auth.start(nullptr, nullptr); }

        // The token saved under this service and key, or an empty string when nothing was saved.
        QString stored() { return secrets.value(QStringLiteral("com.kelvora.production.tests"), QStringLiteral("AuthToken")); }
        // Lets the queued alert run.
        QStringList alertsAfterReturn()
        {
            // The handler queues its alerts instead of showing them at once; running pending
            // events lets them appear.
            QCoreApplication::processEvents();
            return alerts.shown();
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        // The sign-in address is built on this host once the deployment config is reread.
        qputenv("KELVORA_WEB_APP_HOST", "https://app.example.org");
        Config::reloadDeployment();
    }

    void decision_data()
    {
        QTest::addColumn<OptText>("received");
        QTest::addColumn<OptText>("pending");
        QTest::addColumn<OptText>("lastCompleted");
        QTest::addColumn<Decision>("decision");
        const OptText a = QStringLiteral("A"), b = QStringLiteral("B"), none;
        // A pending nonce decides alone: equal to the received one is accept, anything else,
        // including none received, is mismatch.
        QTest::addRow("pending and equal") << a << a << none << Decision::accept;
        QTest::addRow("pending, other") << b << a << none << Decision::mismatch;
        QTest::addRow("pending, none received") << none << a << none << Decision::mismatch;
        // Even a received nonce equal to the last completed one is a mismatch while another
        // sign-in is pending.
        QTest::addRow("pending wins over completed") << b << a << b << Decision::mismatch;
        // With nothing pending, the last completed nonce received again is a duplicate; any other
        // nonce, or none, means no sign-in in progress.
        QTest::addRow("repeat of completed") << a << none << a << Decision::duplicate;
        QTest::addRow("other than completed") << b << none << a << Decision::noSignInInProgress;
        QTest::addRow("nothing started") << a << none << none << Decision::noSignInInProgress;
        QTest::addRow("none received, none anywhere") << none << none << none << Decision::noSignInInProgress;
    }

    void decision()
    {
        QFETCH(OptText, received);
        QFETCH(OptText, pending);
        QFETCH(OptText, lastCompleted);
        QFETCH(Decision, decision);
        QCOMPARE(URLSchemeHandler::authCallbackDecision(received, pending, lastCompleted), decision);
    }

    void nonceIsAnUpperCaseUuid()
    {
        const QString nonce = URLSchemeHandler::generateNonce();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(nonce)
                    .hasMatch());
        // Two calls giving different values shows each nonce is newly made.
        QVERIFY(nonce != URLSchemeHandler::generateNonce());
    }

    void authCallback_data()
    {
        // The pending nonce is "N1". alert: "" for none; stored: the token kept afterwards ("" for none).
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("stored");
        const QString ok = QStringLiteral("Welcome");
        QTest::addRow("accepted") << "kelvora://auth?token=T1&nonce=N1" << "" << "T1";
        // With repeated keys the first value is used, for both token and nonce.
        QTest::addRow("first token wins") << "kelvora://auth?token=T1&token=T2&nonce=N1&nonce=N2" << "" << "T1";
        // Keys and values are percent-decoded before use: "%74oken" is "token" and "a%2Eb%2Ec" is
        // "a.b.c".
        QTest::addRow("percent-decoded") << "kelvora://auth?%74oken=a%2Eb%2Ec&nonce=%4E1" << "" << "a.b.c";
        // Scheme and host are compared case-sensitively; a URL that does not match is ignored
        // silently, with no alert and nothing stored.
        QTest::addRow("scheme in capitals") << "KELVORA://auth?token=T1&nonce=N1" << "" << "";
        QTest::addRow("host with a capital") << "kelvora://Auth?token=T1&nonce=N1" << "" << "";
        QTest::addRow("unknown host") << "kelvora://login?token=T1&nonce=N1" << "" << "";
        QTest::addRow("other scheme") << "https://auth?token=T1&nonce=N1" << "" << "";
        QTest::addRow("no query") << "kelvora://auth" << "Invalid authentication response" << "";
        QTest::addRow("no token") << "kelvora://auth?nonce=N1" << "Authentication failed: No token received" << "";
        QTest::addRow("empty token") << "kelvora://auth?token=&nonce=N1" << "Authentication failed: No token received" << "";
        // An error without a token is reported as a missing token; the error text is shown only
        // when a token is present as well.
        QTest::addRow("error alone") << "kelvora://auth?error=denied&nonce=N1" << "Authentication failed: No token received" << "";
        QTest::addRow("token with error") << "kelvora://auth?token=T1&error=access%20denied&nonce=N1"
                                          << "Authentication failed: access denied" << "";
        QTest::addRow("wrong nonce") << "kelvora://auth?token=T1&nonce=N0" << "Authentication failed: security validation error" << "";
        QTest::addRow("no nonce") << "kelvora://auth?token=T1" << "Authentication failed: security validation error" << "";
    }

    void authCallback()
    {
        QFETCH(QString, url);
        QFETCH(QString, alert);
        QFETCH(QString, stored);
        Rig rig;
        rig.handler.setPendingNonce(QStringLiteral("N1"));
        rig.handler.processURL(url);
        // Checked straight after processURL returns, before any queued events run.
        QVERIFY(rig.alerts.shown().isEmpty());   // never from inside the URL handling
        QCOMPARE(rig.alertsAfterReturn(), alert.isEmpty() ? QStringList() : QStringList{kAlert + alert});
        QCOMPARE(rig.stored(), stored);
        // The welcome notification comes only with a stored token.
        QCOMPARE(rig.notifier.shown().size(), stored.isEmpty() ? 0 : 1);
        if (!stored.isEmpty()) {
            QCOMPARE(rig.notifier.shown().at(0).title, QStringLiteral("Logged In"));
            QCOMPARE(rig.notifier.shown().at(0).body, QStringLiteral("Welcome to Kelvora!"));
            // Success clears the pending nonce and records it as the last completed one, which
            // makes later repeats duplicates.
            QCOMPARE(rig.handler.pendingNonce(), std::nullopt);
            QCOMPARE(rig.handler.lastCompletedNonce(), QStringLiteral("N1"));
        } else {
            // Every failure here leaves the pending nonce in place.
            QCOMPARE(rig.handler.pendingNonce(), QStringLiteral("N1"));   // the right callback can still come
        }
    }

    void repeatedDeliveryIsSilent()
    {
        Rig rig;
        rig.handler.setPendingNonce(QStringLiteral("N1"));
        const QString url = QStringLiteral("kelvora://auth?token=T1&nonce=N1");
        rig.handler.processURL(url);
        // The second delivery is a duplicate: no alert and no second notification.
        rig.handler.processURL(url);
        QCOMPARE(rig.alertsAfterReturn(), QStringList());
        QCOMPARE(rig.notifier.shown().size(), 1);

        // A different nonce after completion is no repeat.
        rig.handler.processURL(QStringLiteral("kelvora://auth?token=T2&nonce=N2"));
        QCOMPARE(rig.alertsAfterReturn(), QStringList{kAlert + QStringLiteral("Authentication failed: no sign-in was in progress")});
        QCOMPARE(rig.stored(), QStringLiteral("T1"));
    }

    void supersededSignInKeepsTheNewerPending()
    {
        Rig rig;
        // Each startSignIn makes a new nonce, opens the address through the opener and makes that
        // nonce the pending one.
        const QUrl first = rig.handler.startSignIn().value_or(QUrl());
        const QUrl second = rig.handler.startSignIn().value_or(QUrl());
        QCOMPARE(rig.opener.opened(), (QList<QUrl>{first, second}));
        const QString firstNonce = QUrlQuery(first).queryItemValue(QStringLiteral("nonce"));
        const QString secondNonce = QUrlQuery(second).queryItemValue(QStringLiteral("nonce"));
        // The address is the configured host, then /desktop-auth with the redirect and the nonce
        // as query items.
        QCOMPARE(second.toString(), QStringLiteral("https://app.example.org/desktop-auth?redirect=kelvora://auth&nonce=")
                                        + secondNonce);
        QCOMPARE(rig.handler.pendingNonce(), secondNonce);

        // The older nonce is now a mismatch, which does not clear the newer pending one.
        rig.handler.processURL(QStringLiteral("kelvora://auth?token=T1&nonce=") + firstNonce);
        QCOMPARE(rig.alertsAfterReturn(), QStringList{kAlert + QStringLiteral("Authentication failed: security validation error")});
        QCOMPARE(rig.handler.pendingNonce(), secondNonce);
        rig.handler.processURL(QStringLiteral("kelvora://auth?token=T2&nonce=") + secondNonce);
        QCOMPARE(rig.stored(), QStringLiteral("T2"));
        QCOMPARE(rig.handler.pendingNonce(), std::nullopt);
    }

    void tokenTheKeyringRefusesIsNoSignIn()
    {
        Rig rig;
        rig.handler.setPendingNonce(QStringLiteral("N1"));
        // Makes storing the token fail with this state and message.
        rig.secrets.block(SecretRead::State::locked, QStringLiteral("the keyring is locked"));
        const QString url = QStringLiteral("kelvora://auth?token=T1&nonce=N1");
        rig.handler.processURL(url);
        QCOMPARE(rig.alertsAfterReturn(),
                 QStringList{kAlert + QStringLiteral("Authentication failed: the session could not be saved (the keyring is locked)")});
        // A token that could not be saved gives no welcome notification, and the pending nonce is
        // kept, so a retry can succeed.
        QCOMPARE(rig.notifier.shown().size(), 0);
        // Once the keyring opens, the same callback completes the sign-in.
        rig.secrets.unblock();
        rig.handler.processURL(url);
        QCOMPARE(rig.stored(), QStringLiteral("T1"));
        QCOMPARE(rig.notifier.shown().size(), 1);
    }

    void logoutCallback_data()
    {
        QTest::addColumn<OptText>("pending");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("signsOut");
        const OptText n1 = QStringLiteral("N1");
        // Sign-out happens only when the first nonce value equals the pending one; no case here
        // shows an alert.
        QTest::addRow("pending nonce") << n1 << "kelvora://logout?nonce=N1" << true;
        QTest::addRow("first nonce wins") << n1 << "kelvora://logout?nonce=N0&nonce=N1" << false;
        QTest::addRow("other nonce") << n1 << "kelvora://logout?nonce=N0" << false;
        QTest::addRow("no nonce") << n1 << "kelvora://logout" << false;
        QTest::addRow("nothing pending") << OptText() << "kelvora://logout?nonce=N1" << false;
    }

    void logoutCallback()
    {
        QFETCH(OptText, pending);
        QFETCH(QString, url);
        QFETCH(bool, signsOut);
        Rig rig;
        // Signs in first so that a sign-out changes the state; login gives an empty string on
        // success.
        QCOMPARE(QCoro::waitFor(rig.auth.login(AuthTest::token(QStringLiteral("u"), QStringLiteral("e")))), QString());
        rig.handler.setPendingNonce(pending);
        QSignalSpy announced(&rig.auth, &AuthState::authStateChanged);
        rig.handler.processURL(url);
        QCOMPARE(rig.alertsAfterReturn(), QStringList());
        QCOMPARE(announced.size(), signsOut ? 1 : 0);
        if (signsOut) {
            // The single state change carries "logout" and "sessionInvalidated" as its two
            // arguments.
            QCOMPARE(announced.at(0), (QVariantList{QStringLiteral("logout"), QStringLiteral("sessionInvalidated")}));
            QCOMPARE(rig.handler.pendingNonce(), std::nullopt);
        } else {
            // A refused sign-out request leaves the pending nonce exactly as it was, including
            // none.
            QCOMPARE(rig.handler.pendingNonce(), pending);
        }
    }

    void tokenNeverReachesTheLog()
    {
        // Token and nonce values become "…" while keys, order and the fragment stay, so a logged
        // URL keeps its shape.
        QCOMPARE(URLSchemeHandler::redacted(QStringLiteral("kelvora://auth?token=a.b.c&nonce=N1#x")),
                 QStringLiteral("kelvora://auth?token=…&nonce=…#x"));
    }
};

QTEST_GUILESS_MAIN(TestURLSchemeHandler)
#include "tst_url_scheme_handler.moc"
