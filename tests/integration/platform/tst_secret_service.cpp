// The session token in the real Secret Service (gnome-keyring of the test session): store, read and delete with the
// test service names, legacy migration, a locked keyring (reported, never taken for signed out, signed in once it
// is unlocked; said also when it holds no session yet) and a session bus without any Secret Service.
#include "auth_manager.h"
#include "libsecret_store.h"
#include "test_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// kLegacy is the older service name. legacyTokenMoves expects a token under it to move to
// kService.
const QString kService = QStringLiteral("com.kelvora.production.tests");
const QString kLegacy = QStringLiteral("Kelvora.tests");
const QString kAccount = QStringLiteral("AuthToken");
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
// The login collection, the target of both Lock and UnlockWithMasterPassword.
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QByteArray kKeyringPassword = "kelvora-test";   // scripts/desktop-session.sh unlocks the keyring with it

// Makes a blocking call on the real session bus to the Secret Service's root object. The reply may
// be an error message, so callers check its type.
QDBusMessage secretsCall(const QString &interface, const QString &method, const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSecrets, QStringLiteral("/org/freedesktop/secrets"), interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call);
}

// Returns true only when the daemon answers the lock or unlock call without an error.
bool setLoginLocked(bool locked)
{
    const QString service = QStringLiteral("org.freedesktop.Secret.Service");
    if (locked) {
        // Lock takes a list of object paths; only the login collection is passed.
        const QDBusMessage reply = secretsCall(service, QStringLiteral("Lock"),
                                               {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)})});
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    // Unlocking without a prompt: gnome-keyring's own call with the master password, over a plain session.
    const QDBusMessage session = secretsCall(service, QStringLiteral("OpenSession"),
                                             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    // OpenSession returns (output variant, session path). The session path at index 1 is what the
    // secret structure must name.
    if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() != 2)
        return false;
    // Builds the Secret structure (session, parameters, value, content type). Parameters are empty
    // because the plain algorithm uses none.
    QDBusArgument secret;
    secret.beginStructure();
    secret << session.arguments().at(1).value<QDBusObjectPath>() << QByteArray() << kKeyringPassword
           << QStringLiteral("text/plain");
    secret.endStructure();
    const QDBusMessage reply = secretsCall(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                           QStringLiteral("UnlockWithMasterPassword"),
                                           {QVariant::fromValue(QDBusObjectPath(kLogin)), QVariant::fromValue(secret)});
    // Logs the daemon's error text, so a failed unlock shows its cause in the test output.
    if (reply.type() != QDBusMessage::ReplyMessage)
        qWarning("unlock: %s", qPrintable(reply.errorMessage()));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Builds a three-part, dot-separated token whose fixed outer parts surround the unpadded base64url
// form of {"sub":"<sub>"}. For sub "u", the payload is {"sub":"u"}. The tests then expect
// AuthManager's userId to equal sub.
QString token(const QString &sub)
{
    const QByteArray payload = QByteArrayLiteral("{\"sub\":\"") + sub.toUtf8() + QByteArrayLiteral("\"}");
    return QStringLiteral("e30.%1.c2ln").arg(QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding
                                                                                 | QByteArray::OmitTrailingEquals)));
}

} // namespace

// One LibsecretStore is shared by every test; each test relies on init for its clean keyring.
class TestSecretService : public QObject
{
    Q_OBJECT

    LibsecretStore m_store;

private Q_SLOTS:
    // Runs before each test. It unlocks first, because a locked keyring refuses clear with an
    // error, and then removes both entries. An empty QString means success.
    void init()
    {
        QVERIFY(setLoginLocked(false));
        QCOMPARE(m_store.clear(kService, kAccount), QString());
        QCOMPARE(m_store.clear(kLegacy, kAccount), QString());
    }

    // Leaves the keyring unlocked even after a test fails while it is locked.
    void cleanupTestCase() { QVERIFY(setLoginLocked(false)); }

    void storeReadClear()
    {
        // An absent entry reads as missing, not as an error.
        QCOMPARE(m_store.read(kService, kAccount).state, SecretRead::State::missing);
        QCOMPARE(m_store.store(kService, kAccount, QStringLiteral("first")), QString());
        // A second store under the same service and account replaces the first. The non-ASCII
        // value checks that the text round-trips intact.
        QCOMPARE(m_store.store(kService, kAccount, QStringLiteral("zweiter Schlüssel")), QString());   // replaces
        const SecretRead read = m_store.read(kService, kAccount);
        QCOMPARE(read.state, SecretRead::State::found);
        QCOMPARE(read.value, QStringLiteral("zweiter Schlüssel"));
        QCOMPARE(m_store.read(kLegacy, kAccount).state, SecretRead::State::missing);

        // One item, under our schema, label and attributes, as any Secret Service client sees it.
        const auto search = TestSupport::runProgram(
            QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                                            kService, QStringLiteral("account"), kAccount});
        QCOMPARE(search.exitCode, 0);
        // Searches both streams together, so the checks do not depend on which one secret-tool
        // writes each field to.
        const QByteArray listing = search.out + search.err;
        // A count of exactly one shows that the replacing store left a single item.
        QCOMPARE(listing.count("label = Kelvora session token"), 1);
        QVERIFY2(listing.contains("schema = com.kelvora.Token"), listing.constData());

        QCOMPARE(m_store.clear(kService, kAccount), QString());
        QCOMPARE(m_store.read(kService, kAccount).state, SecretRead::State::missing);
    }

    void legacyTokenMoves()
    {
        QCOMPARE(m_store.store(kLegacy, kAccount, token(QStringLiteral("legacy-user"))), QString());
        AuthManager auth(m_store);
        auth.start(nullptr, nullptr);
        QVERIFY(auth.isLoggedIn());
        QCOMPARE(auth.userId(), QStringLiteral("legacy-user"));
        // After start, the token is found under the new service name and is gone from the legacy
        // one.
        QCOMPARE(m_store.read(kService, kAccount).value, token(QStringLiteral("legacy-user")));
        QCOMPARE(m_store.read(kLegacy, kAccount).state, SecretRead::State::missing);
    }

    void lockedKeyringSignsInOnceUnlocked()
    {
        QCOMPARE(m_store.store(kService, kAccount, token(QStringLiteral("user-1"))), QString());
        QVERIFY(setLoginLocked(true));
        const SecretRead locked = m_store.read(kService, kAccount);
        // A locked keyring reads as locked with a reason, never as missing.
        QCOMPARE(locked.state, SecretRead::State::locked);
        QVERIFY(locked.reason.contains(QStringLiteral("locked")));
        // Nothing is written into or deleted from a locked keyring.
        QVERIFY(!m_store.store(kService, kAccount, QStringLiteral("other")).isEmpty());
        QVERIFY(!m_store.clear(kService, kAccount).isEmpty());

        AuthManager auth(m_store);
        // The spy is attached before start. Exactly one signal, carrying "login", is expected, so
        // start must not announce anything while the keyring is locked.
        QSignalSpy announced(&auth, &AuthState::authStateChanged);
        auth.start(nullptr, nullptr);
        QVERIFY(!auth.isLoggedIn());
        QCOMPARE(auth.secretServiceState(), AuthManager::SecretServiceState::locked);

        // The Secret Service announces the unlock; no one has to ask.
        QVERIFY(setLoginLocked(false));
        QTRY_VERIFY(auth.isLoggedIn());
        QCOMPARE(auth.userId(), QStringLiteral("user-1"));
        QCOMPARE(auth.secretServiceState(), AuthManager::SecretServiceState::ok);
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced.at(0).at(0).toString(), QStringLiteral("login"));
    }

    void lockedKeyringWithoutASessionIsSaid()
    {
        // Nothing stored yet, keyring locked: a sign-in could not be kept, so "no session" would mislead.
        QVERIFY(setLoginLocked(true));
        const SecretRead read = m_store.read(kService, kAccount);
        QCOMPARE(read.state, SecretRead::State::locked);
        QVERIFY2(read.reason.contains(QStringLiteral("The keyring is locked: unlock it")), qPrintable(read.reason));
        AuthManager auth(m_store);
        auth.start(nullptr, nullptr);
        QCOMPARE(auth.secretServiceState(), AuthManager::SecretServiceState::locked);
        QCOMPARE(auth.secretServiceReason(), read.reason);
        QVERIFY(setLoginLocked(false));
        // After the unlock the state becomes ok, but no one is signed in, because nothing was ever
        // stored.
        QTRY_COMPARE(auth.secretServiceState(), AuthManager::SecretServiceState::ok);
        QVERIFY(!auth.isLoggedIn());
    }

    void noSecretServiceIsSaidClearly()
    {
        // A session bus that knows no services at all, so nothing can be activated.
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The config has no service directories, so no name can be activated, and its policy
        // allows every send and ownership.
        config.write("<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <listen>unix:tmpdir=/tmp</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                     "</busconfig>\n");
        config.close();
        // dbus-run-session starts a bus from that config, runs the probe with it as the session
        // bus, and returns the probe's exit code.
        const auto run = TestSupport::runProgram(
            QStringLiteral("dbus-run-session"),
            {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--"),
             TestSupport::builtProgram(QStringLiteral("kelvora_secret_service_probe"))});
        QCOMPARE(run.exitCode, 0);
        const QByteArray out = run.out.trimmed();
        // The probe prints fields separated by '|'. An unreachable service must read as
        // "unavailable", and the log must say that reading failed instead of "No token found".
        QVERIFY2(out.startsWith("unavailable|0|The Secret Service (org.freedesktop.secrets) cannot be reached"),
                 out.constData());
        QVERIFY2(run.err.contains("[AuthManager] Cannot read the session token: The Secret Service"), run.err.constData());
        QVERIFY(!run.err.contains("No token found"));
    }
};

// No GUI is needed; the event loop still serves QTRY polling and the unlock signal.
QTEST_GUILESS_MAIN(TestSecretService)
#include "tst_secret_service.moc"
