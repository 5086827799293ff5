// The authentication manager over a fake secret store: claims from the token, sign-in and sign-out with their
// announcement order, live updates, legacy migration, a store that is locked or unreachable, and one that hangs.
#include "auth_manager.h"
#include "auth_test_support.h"
#include "config.h"
#include "fake_secret_store.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using AuthTest::token;
using State = SecretRead::State;

// Each test builds its own fake secret store and authentication manager, so no session passes
// between tests; only the settings written through QSettings persist, and init resets them.
class TestAuthManager : public QObject
{
    Q_OBJECT

    const QString service = QStringLiteral("com.kelvora.production.tests");
    const QString legacy = QStringLiteral("Kelvora.tests");
    const QString account = QStringLiteral("AuthToken");
    // The temporary directory becomes the configuration home, so the settings written here stay
    // out of the user's real configuration and are deleted with the directory.
    QTemporaryDir m_config;

    // The default QSettings picks up the organization and application names set in initTestCase,
    // so this must not run before it.
    static void setRealtimeFlag(bool on) { QSettings().setValue(QLatin1String(Config::kRealtimeSyncFlag), on); }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Kelvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));
        // Setting XDG_CONFIG_HOME before the first QSettings use sends the settings file into the
        // temporary directory.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    // init runs before every test function, so each test starts with live updates on unless it
    // turns them off itself.
    void init() { setRealtimeFlag(true); }

    void testServiceNames()
    {
        FakeSecretStore secrets;
        AuthManager auth(secrets);
        QCOMPARE(auth.keychainService(), service);
        QCOMPARE(AuthManager::legacyKeychainService(), legacy);
        QCOMPARE(AuthManager::keychainAccount(), account);
    }

    // claimFromToken reads a claim only from a token with exactly three dot-separated parts whose
    // middle part decodes as base64url into a JSON object with a string value; two or four parts,
    // a payload that is not base64 or not JSON, and claims that are not strings all yield nothing.
    // An empty third part still counts as three parts.
    void claims_data()
    {
        QTest::addColumn<QString>("jwt");
        QTest::addColumn<QString>("email");   // "-" for absent
        QTest::addColumn<QString>("sub");
        const QString payload = AuthTest::base64Url(R"({"sub":"u-1","email":"a@b.c"})");
        QTest::addRow("three parts") << token(QStringLiteral("u-1"), QStringLiteral("a@b.c")) << "a@b.c" << "u-1";
        QTest::addRow("two parts") << QStringLiteral("e30.") + payload << "-" << "-";
        QTest::addRow("four parts") << QStringLiteral("e30.") + payload + QStringLiteral(".x.y") << "-" << "-";
        QTest::addRow("empty signature still three") << QStringLiteral("e30.") + payload + u'.' << "a@b.c" << "u-1";
        QTest::addRow("not base64") << QStringLiteral("e30.!!!.x") << "-" << "-";
        QTest::addRow("not json") << QStringLiteral("e30.") + AuthTest::base64Url("nope") + QStringLiteral(".x") << "-" << "-";
        QTest::addRow("claims not text") << token(QJsonObject{{QStringLiteral("sub"), 7}, {QStringLiteral("email"), true}})
                                         << "-" << "-";
        // "?>?" encodes to "Pz4_": base64url's own alphabet must be translated, and 1 or 2 padding characters added.
        QTest::addRow("url alphabet and padding")
            << token(QJsonObject{{QStringLiteral("sub"), QStringLiteral("?>?")}, {QStringLiteral("email"), QStringLiteral("x")}})
            << "x" << "?>?";
    }

    // Each claim is read separately from the same token. The manager then signs in from any stored
    // token, even one with no readable claims, and reports an empty email when the email claim is
    // absent.
    void claims()
    {
        QFETCH(QString, jwt);
        QFETCH(QString, email);
        QFETCH(QString, sub);
        QCOMPARE(AuthManager::claimFromToken(jwt, QStringLiteral("email")).value_or(QStringLiteral("-")), email);
        QCOMPARE(AuthManager::claimFromToken(jwt, QStringLiteral("sub")).value_or(QStringLiteral("-")), sub);

        // A token without readable claims still counts as a session.
        FakeSecretStore secrets;
        secrets.put(service, account, jwt);
        AuthManager auth(secrets);
        auth.start(nullptr, nullptr);
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(auth.userEmail(), email == QLatin1String("-") ? QString() : email);
    }

    // Unpadded input is accepted: "YQ" lacks two padding characters and "YWI" one. '-' and '_'
    // stand for base64's '+' and '/', and a character outside the alphabet, such as '$', gives no
    // value at all.
    void base64UrlDecodePads()
    {
        QCOMPARE(AuthManager::base64UrlDecode(QStringLiteral("YQ")).value_or("?"), QByteArray("a"));
        QCOMPARE(AuthManager::base64UrlDecode(QStringLiteral("YWI")).value_or("?"), QByteArray("ab"));
        QCOMPARE(AuthManager::base64UrlDecode(QStringLiteral("-_8")).value_or("?"), QByteArray("\xfb\xff", 2));
        QVERIFY(!AuthManager::base64UrlDecode(QStringLiteral("a$b")));
    }

    void startWithStoredTokenSignsInQuietly_data()
    {
        QTest::addColumn<bool>("realtimeFlag");
        QTest::addRow("live updates on") << true;
        QTest::addRow("live updates off") << false;
    }

    // A stored token signs in synchronously inside start, with the claims read from it, a default
    // work day of 480 minutes (8.0 hours), and a realtime connection with that token only when the
    // flag is on; no state change is announced.
    void startWithStoredTokenSignsInQuietly()
    {
        QFETCH(bool, realtimeFlag);
        setRealtimeFlag(realtimeFlag);
        const QString jwt = token(QStringLiteral("user-1"), QStringLiteral("ada@example.org"));
        FakeSecretStore secrets;
        secrets.put(service, account, jwt);
        AuthTest::RecordingRealtime realtime;
        AuthManager auth(secrets);
        QSignalSpy announced(&auth, &AuthState::authStateChanged);

        auth.start(nullptr, &realtime);
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(auth.userId(), QStringLiteral("user-1"));
        QCOMPARE(auth.userEmail(), QStringLiteral("ada@example.org"));
        QCOMPARE(auth.workDayLengthMinutes(), 480);
        QCOMPARE(auth.workDayLengthHours(), 8.0);
        QCOMPARE(realtime.calls, realtimeFlag ? QStringList{QStringLiteral("connect ") + jwt} : QStringList{});
        QCOMPARE(auth.getToken(), jwt);
        // Processing events lets any queued emission arrive before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(announced.count(), 0);   // observers read the initial state
    }

    // The stored token "old" has no sub claim, so before login the user ID is empty; that is why
    // the direct observer's line ends after "login " while the queued one sees "user-2". login
    // writes the token to the store and connects realtime before announcing.
    void loginAnnouncesBeforeTheStateChanges()
    {
        FakeSecretStore secrets;
        secrets.put(service, account, QStringLiteral("old"));
        AuthTest::RecordingRealtime realtime;
        AuthManager auth(secrets);
        auth.start(nullptr, &realtime);
        // Clearing the calls recorded during start leaves only login's connect to compare.
        realtime.calls.clear();

        // Direct observers (the segment store) see the previous values; queued ones see the new.
        QStringList seen;
        QObject observer;
        connect(&auth, &AuthState::authStateChanged, &observer, [&](const QString &action, const QString &reason) {
            seen << QStringLiteral("direct %1%2 %3").arg(action, reason, auth.userId());
            QMetaObject::invokeMethod(&observer, [&] { seen << QStringLiteral("queued ") + auth.userId(); },
                                      Qt::QueuedConnection);
        });
        const QString jwt = token(QStringLiteral("user-2"), QStringLiteral("b@example.org"));
        QCOMPARE(QCoro::waitFor(auth.login(jwt)), QString());
        QCOMPARE(secrets.value(service, account), jwt);
        QCOMPARE(realtime.calls, QStringList{QStringLiteral("connect ") + jwt});
        QTRY_COMPARE(seen, (QStringList{QStringLiteral("direct login "), QStringLiteral("queued user-2")}));
        QVERIFY(auth.isLoggedIn());

        seen.clear();
        // Sign-out deletes the stored token and disconnects realtime. It announces "logout" with
        // the reason while the user ID is still set, then clears the user ID, the email and the
        // token.
        auth.logout(AuthManager::LogoutReason::userInitiated);
        QVERIFY(!secrets.has(service, account));
        QCOMPARE(realtime.calls.last(), QStringLiteral("disconnect"));
        QTRY_COMPARE(seen, (QStringList{QStringLiteral("direct logoutuserInitiated user-2"), QStringLiteral("queued ")}));
        QVERIFY(!auth.isLoggedIn());
        QCOMPARE(auth.userEmail(), QString());
        QCOMPARE(auth.getToken(), std::nullopt);
    }

    // The announcement is counted without processing events, so it is emitted synchronously,
    // exactly once, with the reason "sessionInvalidated"; the stored token is deleted too.
    void sessionInvalidatedSignsOutWithItsReason()
    {
        FakeSecretStore secrets;
        secrets.put(service, account, token(QStringLiteral("u"), QStringLiteral("e")));
        AuthManager auth(secrets);
        auth.start(nullptr, nullptr);
        QSignalSpy announced(&auth, &AuthState::authStateChanged);
        auth.logoutSessionInvalidated();
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.at(0), (QVariantList{QStringLiteral("logout"), QStringLiteral("sessionInvalidated")}));
        QVERIFY(!secrets.has(service, account));
    }

    // A write refused by a locked store makes login return the store's reason text instead of an
    // empty string, with no announcement and the signed-in user unchanged.
    void refusedStoreChangesNothing()
    {
        const QString jwt = token(QStringLiteral("user-1"), QStringLiteral("a@example.org"));
        FakeSecretStore secrets;
        secrets.put(service, account, jwt);
        AuthManager auth(secrets);
        auth.start(nullptr, nullptr);
        secrets.block(State::locked, QStringLiteral("keyring locked"));
        QSignalSpy announced(&auth, &AuthState::authStateChanged);

        QCOMPARE(QCoro::waitFor(auth.login(token(QStringLiteral("user-2"), QStringLiteral("b@example.org")))),
                 QStringLiteral("keyring locked"));
        QCoreApplication::processEvents();
        QCOMPARE(announced.count(), 0);
        QCOMPARE(auth.userId(), QStringLiteral("user-1"));
        // The session goes on with the token it holds while the store cannot be read.
        QCOMPARE(auth.getToken(), jwt);
        secrets.unblock();
        // After unblocking, the store still holds the first token, so the refused login wrote
        // nothing.
        QCOMPARE(secrets.value(service, account), jwt);
    }

    void legacyTokenMovesOnce_data()
    {
        QTest::addColumn<bool>("currentToken");
        QTest::addRow("only legacy") << false;
        QTest::addRow("current wins") << true;
    }

    // With only a legacy token, start moves it under the current service name and deletes the
    // legacy entry. When a current token exists, that token is used and the legacy entry is left
    // in place.
    void legacyTokenMovesOnce()
    {
        QFETCH(bool, currentToken);
        const QString old = token(QStringLiteral("legacy-user"), QStringLiteral("l@example.org"));
        const QString now = token(QStringLiteral("user"), QStringLiteral("u@example.org"));
        FakeSecretStore secrets;
        secrets.put(legacy, account, old);
        if (currentToken)
            secrets.put(service, account, now);
        AuthManager auth(secrets);
        auth.start(nullptr, nullptr);
        QCOMPARE(auth.userId(), currentToken ? QStringLiteral("user") : QStringLiteral("legacy-user"));
        QCOMPARE(secrets.value(service, account), currentToken ? now : old);
        QCOMPARE(secrets.has(legacy, account), currentToken);
    }

    void unreadableStoreIsNotSignedOut_data()
    {
        QTest::addColumn<int>("blocked");
        QTest::addRow("locked") << int(State::locked);
        QTest::addRow("unavailable") << int(State::unavailable);
    }

    // The store is blocked before start, so the manager cannot see the stored session: it reports
    // the store's state and reason text and stays signed out with no token, instead of treating
    // the missing read as a sign-out.
    void unreadableStoreIsNotSignedOut()
    {
        QFETCH(int, blocked);
        const QString jwt = token(QStringLiteral("user-1"), QStringLiteral("a@example.org"));
        FakeSecretStore secrets;
        secrets.put(legacy, account, QStringLiteral("legacy"));
        secrets.put(service, account, jwt);
        secrets.block(State(blocked), QStringLiteral("why not"));
        AuthTest::RecordingRealtime realtime;
        AuthManager auth(secrets);
        QSignalSpy announced(&auth, &AuthState::authStateChanged);
        auth.start(nullptr, &realtime);

        QVERIFY(!auth.isLoggedIn());
        QCOMPARE(int(auth.secretServiceState()), blocked == int(State::locked) ? int(AuthManager::SecretServiceState::locked)
                                                                               : int(AuthManager::SecretServiceState::unavailable));
        QCOMPARE(auth.secretServiceReason(), QStringLiteral("why not"));
        QCOMPARE(auth.getToken(), std::nullopt);
        auth.refresh();   // asked again (a status request): still unreadable, still signed out
        QVERIFY(!auth.isLoggedIn());

        // Unlocking announces a possible change: the stored session signs in, announced, and nothing was lost.
        secrets.unblock();
        // The count is checked before any event processing, so unblocking announces "login"
        // synchronously, while the signed-in state may follow later.
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.at(0).at(0).toString(), QStringLiteral("login"));
        QTRY_VERIFY(auth.isLoggedIn());
        QCOMPARE(auth.userId(), QStringLiteral("user-1"));
        QCOMPARE(auth.secretServiceState(), AuthManager::SecretServiceState::ok);
        QCOMPARE(secrets.value(service, account), jwt);
        QCOMPARE(secrets.value(legacy, account), QStringLiteral("legacy"));   // never moved over a session it could not see
        QCOMPARE(realtime.calls, QStringList{QStringLiteral("connect ") + jwt});
    }

    // Signing out while the store is locked clears the session in memory; the stored token is
    // deleted once the store is unblocked, with no second announcement and no sign-in from that
    // token.
    void signOutWhileLockedIsFinishedOnUnlock()
    {
        FakeSecretStore secrets;
        secrets.put(service, account, token(QStringLiteral("u"), QStringLiteral("e")));
        AuthManager auth(secrets);
        auth.start(nullptr, nullptr);
        secrets.block(State::locked, QStringLiteral("locked"));
        auth.logout(AuthManager::LogoutReason::userInitiated);
        QTRY_VERIFY(!auth.isLoggedIn());

        QSignalSpy announced(&auth, &AuthState::authStateChanged);
        secrets.unblock();
        QCoreApplication::processEvents();
        QVERIFY(!auth.isLoggedIn());   // the token the user signed out of is removed, not used
        QCOMPARE(announced.count(), 0);
        QVERIFY(!secrets.has(service, account));
    }

    // setMayBlock and hold make store reads wait until release, so start returns after its bounded
    // wait while still starting, signed out and without a token; started is emitted only once the
    // held read completes.
    void hungStoreNeverHoldsTheCaller()
    {
        const QString first = token(QStringLiteral("user-1"), QStringLiteral("a@example.org"));
        FakeSecretStore secrets;
        secrets.setMayBlock(true);
        secrets.put(service, account, first);
        secrets.hold();
        AuthManager auth(secrets);
        QSignalSpy started(&auth, &AuthManager::started);
        QSignalSpy announced(&auth, &AuthState::authStateChanged);
        // Were any of these to wait on the store beyond start's bounded wait, the test would hang here.
        auth.start(nullptr, nullptr);
        QVERIFY(auth.isStarting());
        QVERIFY(!auth.isLoggedIn());
        QCOMPARE(auth.getToken(), std::nullopt);
        for (int i = 0; i < 5; ++i)
            auth.refresh();   // status requests while it hangs
        QCOMPARE(started.count(), 0);

        secrets.release();
        QTRY_COMPARE(started.count(), 1);
        // Announced, as a sign-in is: what was built meanwhile (the history store) learns of it.
        QTRY_VERIFY(auth.isLoggedIn());
        QCOMPARE(announced.count(), 1);
        QCOMPARE(auth.userId(), QStringLiteral("user-1"));
        QCOMPARE(auth.getToken(), first);
        // The five refreshes asked meanwhile were one more read, not five: two at start, one after.
        QTRY_COMPARE(secrets.reads(), 3);
        // Waiting lets any further reads queued by the refreshes happen before the count is
        // checked again.
        QTest::qWait(50);
        QCOMPARE(secrets.reads(), 3);

        // A sign-in during a hung read is the session, whatever the older read finds.
        secrets.hold();
        auth.refresh();
        auth.logout(AuthManager::LogoutReason::userInitiated);
        const QString second = token(QStringLiteral("user-2"), QStringLiteral("b@example.org"));
        QCoro::Task<QString> signingIn = auth.login(second);
        QCOMPARE(auth.getToken(), std::nullopt);
        secrets.release();
        QCOMPARE(QCoro::waitFor(std::move(signingIn)), QString());
        QTRY_COMPARE(auth.userId(), QStringLiteral("user-2"));
        // Waiting, then checking again, confirms that the older read, finishing after release,
        // does not replace the new session's user or token.
        QTest::qWait(50);
        QCOMPARE(auth.userId(), QStringLiteral("user-2"));
        QCOMPARE(secrets.value(service, account), second);
        QCOMPARE(auth.getToken(), second);
    }
};

QTEST_GUILESS_MAIN(TestAuthManager)
#include "tst_auth_manager.moc"
