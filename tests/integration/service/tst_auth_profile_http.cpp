// The authentication manager's profile fetch and the server's 401, against the stand-in web service.
#include "api_client.h"
#include "auth_manager.h"
#include "fake_secret_store.h"
#include "service_fixture.h"

#include <QSignalSpy>
#include <QTest>

class TestAuthProfileHttp : public QObject
{
    Q_OBJECT

    ServiceTest::DevService m_service;
    // The manager is expected to find the token under this service and account pair, and sign-out
    // must delete it from there.
    const QString service = QStringLiteral("com.kelvora.production.tests");
    const QString account = QStringLiteral("AuthToken");

private Q_SLOTS:
    // Every test needs the service running; if it fails to start, the test functions do not run.
    void initTestCase() { QVERIFY(m_service.start()); }

    void profile_data()
    {
        QTest::addColumn<QJsonObject>("profile");   // empty: the stand-in's default
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("jobTitle");
        QTest::addColumn<int>("minutes");
        // An empty profile skips the admin call below, so the service's default profile applies,
        // which this row expects to read as "Ada", no title and 480 minutes.
        QTest::addRow("default") << QJsonObject() << "Ada" << "" << 480;
        // The expected values show trimming: "  Ada Lovelace \n" becomes "Ada Lovelace", a title
        // of spaces becomes empty, and a missing length leaves 480.
        QTest::addRow("trimmed, blank title, no length")
            << QJsonObject{{QStringLiteral("firstName"), QStringLiteral("  Ada Lovelace \n")},
                           {QStringLiteral("jobTitle"), QStringLiteral("   ")}}
            << "Ada Lovelace" << "" << 480;
        // A blank first name gives an empty display name rather than the default one.
        QTest::addRow("everything") << QJsonObject{{QStringLiteral("firstName"), QStringLiteral(" ")},
                                                   {QStringLiteral("jobTitle"), QStringLiteral(" Engineer\t")},
                                                   {QStringLiteral("workDayLengthMinutes"), 420}}
                                    << "" << "Engineer" << 420;
    }

    void profile()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, displayName);
        QFETCH(QString, jobTitle);
        QFETCH(int, minutes);
        // Resetting between rows keeps request counts and profiles from earlier rows out of this
        // one.
        QVERIFY(m_service.reset());
        const QString email = QStringLiteral("ada@example.org");
        const QString jwt = m_service.issueToken(email);
        if (!profile.isEmpty())
            QVERIFY(!m_service.admin("POST", QStringLiteral("/__admin/profile"),
                                     {{QStringLiteral("user"), email}, {QStringLiteral("profile"), profile}})
                         .contains(QStringLiteral("adminError")));
        FakeSecretStore secrets;
        secrets.put(service, account, jwt);
        AuthManager auth(secrets);
        APIClient api(&auth);
        // The spies are attached before start so no change signal can be missed.
        QSignalSpy hours(&auth, &AuthManager::workDayLengthMinutesChanged);
        QSignalSpy names(&auth, &AuthManager::displayNameChanged);
        QSignalSpy titles(&auth, &AuthManager::jobTitleChanged);
        m_service.mark();
        auth.start(&api, nullptr);

        // QTRY polls the event loop until exactly one profile request has reached the service, or
        // fails after its timeout.
        QTRY_COMPARE(m_service.requests(QStringLiteral("/api/user/profile")).size(), 1);
        // Waiting for any change signal ensures the reply has been applied before the getters are
        // read.
        QTRY_VERIFY(!names.isEmpty() || !titles.isEmpty() || !hours.isEmpty());
        QCOMPARE(auth.displayName(), displayName);
        QCOMPARE(auth.jobTitle(), jobTitle);
        QCOMPARE(auth.workDayLengthMinutes(), minutes);
        // Hours are the minutes divided by 60, so 480 gives 8.0 and 420 gives 7.0.
        QCOMPARE(auth.workDayLengthHours(), minutes / 60.0);
        const QJsonObject request = m_service.requests(QStringLiteral("/api/user/profile")).at(0).toObject();
        // The service records header names in lower case, and the stored token must go out as a
        // Bearer credential.
        QCOMPARE(request.value(QStringLiteral("headerMap")).toObject().value(QStringLiteral("authorization")).toString(),
                 QStringLiteral("Bearer ") + jwt);
    }

    void expiredSessionSignsOut()
    {
        QVERIFY(m_service.reset());
        // A negative ttlSec yields a token that expired sixty seconds ago.
        const QString jwt = m_service.admin("POST", QStringLiteral("/__admin/token"),
                                            {{QStringLiteral("email"), QStringLiteral("old@example.org")},
                                             {QStringLiteral("ttlSec"), -60}})
                                .value(QStringLiteral("token"))
                                .toString();
        QVERIFY(!jwt.isEmpty());
        FakeSecretStore secrets;
        secrets.put(service, account, jwt);
        AuthManager auth(secrets);
        APIClient api(&auth);
        QSignalSpy announced(&auth, &AuthState::authStateChanged);
        auth.start(&api, nullptr);
        // At start the stored token alone counts as logged in, before the server has rejected it.
        QVERIFY(auth.isLoggedIn());

        QTRY_COMPARE(announced.size(), 1);
        // The single announcement carries the action and its reason as two string arguments.
        QCOMPARE(announced.at(0), (QVariantList{QStringLiteral("logout"), QStringLiteral("sessionInvalidated")}));
        QTRY_VERIFY(!auth.isLoggedIn());
        QVERIFY(!secrets.has(service, account));
        QCOMPARE(auth.displayName(), QString());
    }
};

// Runs without a GUI, needing only a core application and its event loop.
QTEST_GUILESS_MAIN(TestAuthProfileHttp)
#include "tst_auth_profile_http.moc"
