/*
 * Keeps the session token in the Secret Service through m_calls and turns what it reads into the
 * signed-in state, the profile fields and the Secret Service state. start() runs startReading
 * once, possibly inside a local event loop bounded by kLaunchWait; later refresh() requests are
 * merged through m_reading and m_readAgain into refreshUntilCurrent, which repeats refreshOnce.
 * Every asynchronous step copies m_sessionChanges before it awaits and drops its result when a
 * login or logout raised the counter meanwhile, and a QPointer ends it when the manager was
 * destroyed. adopt and logout set the held token at once and queue setSignedIn, while getToken
 * answers from m_lastRead, m_token and the clearing flags without waiting.
 */
#include "auth_manager.h"

#include "api_client.h"
#include "config.h"
#include "json_reader.h"
#include "log.h"
#include "realtime_connector.h"
#include "secret_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>


namespace {
const QString kProfilePath = QStringLiteral("/api/user/profile");

// Absent and whitespace-only texts both become empty, so a blank name from the server clears
// displayName instead of showing spaces.
QString trimmedOrEmpty(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

} // namespace

// Any problem the reader recorded while reading the three fields turns the whole answer into an
// error text, which APIClient::decode wraps as a decoding error; a profile is returned only when
// the reader reports ok.
Result<UserProfileResponse, QString> UserProfileResponse::fromJson(const QJsonValue &json)
{
    JsonReader reader(json, QStringLiteral("UserProfileResponse"));
    UserProfileResponse profile;
    profile.firstName = reader.optionalString(QLatin1StringView("firstName"));
    profile.jobTitle = reader.optionalString(QLatin1StringView("jobTitle"));
    profile.workDayLengthMinutes = reader.optionalInt(QLatin1StringView("workDayLengthMinutes"));
    if (!reader.ok())
        return reader.error();
    return profile;
}

// The service name depends on whether tests are running, so test runs read and write a different
// keychain item than a regular run does.
AuthManager::AuthManager(SecretStore &secrets, QObject *parent)
    : AuthState(parent),
      m_secrets(secrets),
      m_calls(secrets),
      m_service(Config::isRunningTests() ? QStringLiteral("com.kelvora.production.tests")
                                         : QStringLiteral("com.kelvora.production"))
{
}

AuthManager::~AuthManager() = default;

QString AuthManager::keychainAccount() { return QStringLiteral("AuthToken"); }

QString AuthManager::legacyKeychainService()
{
    return Config::isRunningTests() ? QStringLiteral("Kelvora.tests") : QStringLiteral("Kelvora");
}

QString AuthManager::reasonText(LogoutReason reason)
{
    return reason == LogoutReason::userInitiated ? QStringLiteral("userInitiated") : QStringLiteral("sessionInvalidated");
}

QString AuthManager::stateText(SecretServiceState state)
{
    // The unavailable case breaks out to the final return, which also answers for any value
    // outside the enum.
    switch (state) {
    case SecretServiceState::ok:
        return QStringLiteral("ok");
    case SecretServiceState::locked:
        return QStringLiteral("locked");
    case SecretServiceState::unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

QString AuthManager::secretServiceAdvice(SecretServiceState state)
{
    switch (state) {
    case SecretServiceState::ok:
        return {};
    case SecretServiceState::locked:
        return QStringLiteral("Your keyring is locked, so Kelvora cannot read your sign-in. Unlock it (your desktop "
                              "asks for your login password, or open Passwords and Keys) and Kelvora signs you in by "
                              "itself.");
    case SecretServiceState::unavailable:
        break;
    }
    return QStringLiteral("No keyring answers, so Kelvora cannot keep you signed in. Install and start a Secret "
                          "Service keyring (Debian: gnome-keyring), then sign in.");
}

void AuthManager::start(APIClient *api, RealtimeConnector *realtime)
{
    m_api = api;
    m_realtime = realtime;
    m_started = true;
    // UniqueConnection keeps a second start() from making each store change run refresh twice.
    connect(&m_secrets, &SecretStore::mayHaveChanged, this, &AuthManager::refresh, Qt::UniqueConnection);

    qCInfo(lcAuth, "[AuthManager] init() - checking for existing token");
    m_starting = true;
    // Set before reading, so a refresh() arriving during start only sets m_readAgain;
    // startReading's closing refreshUntilCurrent serves it and clears m_reading.
    m_reading = true;
    startReading();
    // When startReading has already reached its end (its awaited calls completed without
    // suspending), m_starting is false and there is nothing to wait for.
    if (!m_starting)
        return;
    // What is built next (the history store, the setup checklist) expects the stored session read. A keyring that
    // answers at all answers within milliseconds; one that hangs is waited for this long only, and its answer, when
    // it comes, signs in as a sign-in does (announced), so the store still finds its user.
    QEventLoop loop;
    connect(this, &AuthManager::started, &loop, &QEventLoop::quit);
    QTimer::singleShot(kLaunchWait, &loop, &QEventLoop::quit);
    // Other events, including the Secret Service completions and the timer, are processed here;
    // user input waits until the loop quits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Set whether the wait ended by started() or by the timeout; a read that completes after the
    // timeout then announces its sign-in instead of adopting silently.
    m_launchWaitOver = true;
}

// Runs once, from start(). A found token is adopted only when no login or logout happened during
// the reads; a locked or unavailable store adopts nothing and leaves the reason to readStored.
QCoro::Task<> AuthManager::startReading()
{
    QPointer<AuthManager> self(this);
    const quint64 changes = m_sessionChanges;
    co_await migrateFromLegacyKeychain();
    if (!self)
        co_return;
    const SecretRead stored = co_await readStored();
    if (!self)
        co_return;
    if (stored.state == SecretRead::State::missing) {
        qCInfo(lcAuth, "[AuthManager] No token found in keychain");
    } else if (stored.state == SecretRead::State::found && changes == m_sessionChanges) {
        if (m_launchWaitOver)
            qCInfo(lcAuth, "[AuthManager] The session token can be read now: signing in");
        // A read finishing within kLaunchWait signs in silently (start-up state); one finishing
        // after the wait is announced, like any later sign-in.
        adopt(stored.value, m_launchWaitOver ? Announce::yes : Announce::no);
    }
    m_starting = false;
    Q_EMIT started();
    // Checked again because a slot connected to started() may have destroyed the manager.
    if (self)
        co_await refreshUntilCurrent();
}

void AuthManager::refresh()
{
    // refresh() is public; before start() there is no API or realtime connection, so requests are
    // ignored.
    if (!m_started)
        return;
    m_readAgain = true;
    if (m_reading)
        return;   // the read under way reads once more when it is done
    m_reading = true;
    refreshUntilCurrent();
}

// A request arriving while refreshOnce awaits only sets m_readAgain, so a burst of requests costs
// at most one extra pass; m_reading is cleared only once no request is left.
QCoro::Task<> AuthManager::refreshUntilCurrent()
{
    QPointer<AuthManager> self(this);
    while (m_readAgain) {
        m_readAgain = false;
        co_await refreshOnce();
        if (!self)
            co_return;
    }
    m_reading = false;
}

QCoro::Task<> AuthManager::refreshOnce()
{
    QPointer<AuthManager> self(this);
    // A leftover token from a failed sign-out takes precedence and is never adopted; after
    // removing it, the store is read again only to update m_lastRead and the Secret Service state.
    // If removal fails again, m_clearPending stays set and the next refresh retries.
    if (m_clearPending) {
        co_await clearStored();
        if (self)
            (void)co_await readStored();
        co_return;
    }
    const quint64 changes = m_sessionChanges;
    co_await migrateFromLegacyKeychain();
    if (!self)
        co_return;
    const SecretRead stored = co_await readStored();
    // A sign-in or sign-out while the store was read decided the session already.
    if (!self || m_token || stored.state != SecretRead::State::found || changes != m_sessionChanges)
        co_return;
    qCInfo(lcAuth, "[AuthManager] The session token can be read now: signing in");
    adopt(stored.value, Announce::yes);
}

QCoro::Task<> AuthManager::clearStored()
{
    QPointer<AuthManager> self(this);
    const quint64 changes = m_sessionChanges;
    const QString failure = co_await m_calls.clear(m_service, keychainAccount());
    // m_clearPending is cleared only when the removal succeeded and no login or logout intervened;
    // login clears it itself.
    if (!self || changes != m_sessionChanges || !failure.isEmpty())
        co_return;
    m_clearPending = false;
    qCInfo(lcAuth, "[AuthManager] Removed the session token left behind by the last sign-out");
}

QCoro::Task<SecretRead> AuthManager::readStored()
{
    QPointer<AuthManager> self(this);
    const quint64 changes = m_sessionChanges;
    SecretRead read = co_await m_calls.read(m_service, keychainAccount());
    if (!self)
        co_return read;
    // m_lastRead is kept only when no login or logout happened meanwhile, so a read begun before a
    // login cannot overwrite the record of the new token; the Secret Service state is updated
    // either way, as it describes the store, not the session.
    if (changes == m_sessionChanges)
        m_lastRead = read;
    switch (read.state) {
    // Both mean the store answered, whether or not it held a token.
    case SecretRead::State::found:
    case SecretRead::State::missing:
        setSecretState(SecretServiceState::ok, {});
        break;
    case SecretRead::State::locked:
        setSecretState(SecretServiceState::locked, read.reason);
        break;
    case SecretRead::State::unavailable:
        setSecretState(SecretServiceState::unavailable, read.reason);
        break;
    }
    co_return read;
}

void AuthManager::setSecretState(SecretServiceState state, const QString &reason)
{
    // Repeating the same failure changes nothing, so the reason is logged and signalled once per
    // change.
    if (state == m_secretState && reason == m_secretReason)
        return;
    const SecretServiceState before = m_secretState;
    m_secretState = state;
    m_secretReason = reason;
    if (state != SecretServiceState::ok)
        qCInfo(lcAuth, "[AuthManager] Cannot read the session token: %s%s", qUtf8Printable(reason),
               m_token ? "" : " (not signed in until it can be read)");
    else if (before != SecretServiceState::ok)
        qCInfo(lcAuth, "[AuthManager] The Secret Service can be read again");
    Q_EMIT secretServiceChanged();
}

QCoro::Task<> AuthManager::migrateFromLegacyKeychain()
{
    // m_migrated becomes true only once the question is settled; an unreadable answer leaves it
    // false so the next start or refresh asks again.
    if (m_migrated)
        co_return;
    QPointer<AuthManager> self(this);
    const quint64 changes = m_sessionChanges;
    // Only a definite "no token here" may be filled from the legacy item: a locked store may hold a newer one.
    const SecretRead current = co_await readStored();
    if (!self || !current.readable())
        co_return;
    if (current.state == SecretRead::State::found) {
        m_migrated = true;
        co_return;
    }
    // Reached only when the current item is definitely missing.
    const SecretRead legacy = co_await m_calls.read(legacyKeychainService(), keychainAccount());
    // A sign-in meanwhile stored a newer session, which the legacy token must not replace.
    if (!self || !legacy.readable() || changes != m_sessionChanges)
        co_return;
    m_migrated = true;
    if (legacy.state != SecretRead::State::found)
        co_return;
    qCInfo(lcAuth, "[AuthManager] Migrating token from legacy keychain service");
    // The legacy item goes only once its copy is stored; otherwise the next start tries again.
    if (const QString failure = co_await m_calls.store(m_service, keychainAccount(), legacy.value); !failure.isEmpty()) {
        qCInfo(lcAuth, "[AuthManager] Could not move the legacy token yet: %s", qUtf8Printable(failure));
        // self is checked before writing a member after the await.
        if (self)
            m_migrated = false;
        co_return;
    }
    if (const QString failure = co_await m_calls.clear(legacyKeychainService(), keychainAccount()); !failure.isEmpty())
        qCInfo(lcAuth, "[AuthManager] Could not remove the legacy token: %s", qUtf8Printable(failure));
}

std::optional<QString> AuthManager::getToken()
{
    // A sign-out still removing, or failing to remove, the stored token makes every request go
    // without it, whatever was last read.
    if (m_clearPending || m_clearing)
        return std::nullopt;
    if (m_lastRead.state == SecretRead::State::found)
        return m_lastRead.value;
    if (m_lastRead.state == SecretRead::State::missing)
        return std::nullopt;
    // Example: the keyring locks mid-session, readStored records locked, and requests keep using
    // m_token instead of losing their Authorization header. Before any read completes, m_lastRead
    // is unavailable and m_token is still empty.
    return m_token;   // the store cannot be read right now: the session goes on with the token we hold
}

// The token is stored before anything changes. A failure returns the reason and leaves the state
// as it was. Success raises the session counter so reads, clears and migrations begun earlier drop
// their results, and m_migrated is set so a legacy token never replaces this one.
QCoro::Task<QString> AuthManager::login(QString token)
{
    if (token.isEmpty())
        co_return QStringLiteral("The sign-in gave an empty session token");
    QPointer<AuthManager> self(this);
    // Stored in place of the previous token, so a refusal leaves the previous session as it was.
    const QString failure = co_await m_calls.store(m_service, keychainAccount(), token);
    if (!failure.isEmpty()) {
        qCWarning(lcAuth, "[AuthManager] Failed to store token: %s", qUtf8Printable(failure));
        co_return failure;
    }
    if (!self)
        co_return failure;
    ++m_sessionChanges;
    m_clearPending = false;
    m_clearing = false;
    m_migrated = true;
    m_lastRead = {SecretRead::State::found, token, {}};
    setSecretState(SecretServiceState::ok, {});
    adopt(token, Announce::yes);
    co_return QString();
}

void AuthManager::adopt(const QString &token, Announce announce)
{
    // Claims are read without checking the signature; a missing or non-text claim becomes an empty
    // e-mail or user id.
    m_token = token;
    const QString email = claimFromToken(token, QStringLiteral("email")).value_or(QString());
    const QString userId = claimFromToken(token, QStringLiteral("sub")).value_or(QString());
    if (announce == Announce::yes) {
        // Queued, so the announcement's direct observers still see the previous values and queued ones the new.
        QMetaObject::invokeMethod(
            this, [this, email, userId] { setSignedIn(true, email, userId); }, Qt::QueuedConnection);
        Q_EMIT authStateChanged(QStringLiteral("login"), {});
    } else {
        qCInfo(lcAuth, "[AuthManager] Found existing token (length: %lld)", static_cast<long long>(token.size()));
        // Silent path, used at start-up: the properties change now, with no authStateChanged.
        setSignedIn(true, email, userId);
        qCInfo(lcAuth, "[AuthManager] Authenticated userId: %s, calling connectRealtime",
               userId.isEmpty() ? "nil" : qUtf8Printable(userId));
    }
    connectRealtime(token);
    // After the queued property update above: the fetch needs isLoggedIn.
    QMetaObject::invokeMethod(this, [this] { fetchUserProfile(); }, Qt::QueuedConnection);
}

void AuthManager::logout(LogoutReason reason)
{
    // Recording stops through the announcement: the segment store closes the open segment at once, into the
    // signing-out user's folder (the user id is still set), and the process tracker stops right after.
    ++m_sessionChanges;
    m_lastRead = {SecretRead::State::missing, {}, {}};
    m_clearing = true;
    // Not awaited: the sign-out completes now, and the removal finishes when the Secret Service
    // answers.
    removeStoredToken();
    if (m_realtime)
        m_realtime->disconnect();
    m_token.reset();
    QMetaObject::invokeMethod(this, [this] { setSignedIn(false, {}, {}); }, Qt::QueuedConnection);
    Q_EMIT authStateChanged(QStringLiteral("logout"), reasonText(reason));
    qCDebug(lcAuth).noquote() << QStringLiteral("Logged out (%1)").arg(reasonText(reason));
}

QCoro::Task<> AuthManager::removeStoredToken()
{
    QPointer<AuthManager> self(this);
    const quint64 changes = m_sessionChanges;
    const QString failure = co_await m_calls.clear(m_service, keychainAccount());
    // Example: logout raises the counter to 5, login raises it to 6 before this clear returns, and
    // the check sees 5 ≠ 6 and leaves the flags to the login.
    if (!self || changes != m_sessionChanges)
        co_return;   // signed in again meanwhile: that sign-in's token stays
    m_clearing = false;
    if (failure.isEmpty())
        co_return;
    // The next refresh, such as one triggered by an unlocked keyring, removes the token through
    // refreshOnce.
    m_clearPending = true;
    qCWarning(lcAuth, "[AuthManager] Signed out, but the session token could not be removed yet: %s. It is removed as "
              "soon as the Secret Service can be reached.",
              qUtf8Printable(failure));
}

void AuthManager::logoutSessionInvalidated() { logout(LogoutReason::sessionInvalidated); }

void AuthManager::connectRealtime(const QString &token)
{
    // The flag is read on every call, so it takes effect at the next sign-in.
    const bool enabled = Config::realtimeSyncEnabled();
    qCInfo(lcAuth, "[AuthManager] connectRealtime called, flag enabled: %s", enabled ? "true" : "false");
    if (!enabled)
        return;
    qCInfo(lcAuth, "[AuthManager] Calling RealtimeManager.connect()");
    if (m_realtime)
        m_realtime->connect(token);
}

// Each property signal fires only on an actual change. Signing out also clears the name and job
// title, but keeps the last fetched work-day length.
void AuthManager::setSignedIn(bool loggedIn, const QString &email, const QString &userId)
{
    const bool wasLoggedIn = m_isLoggedIn;
    const QString oldEmail = m_userEmail;
    const QString oldId = m_userId;
    m_isLoggedIn = loggedIn;
    m_userEmail = email;
    m_userId = userId;
    if (wasLoggedIn != loggedIn)
        Q_EMIT isLoggedInChanged();
    if (oldEmail != email)
        Q_EMIT userEmailChanged();
    if (oldId != userId)
        Q_EMIT userIdChanged();
    if (!loggedIn) {
        if (!m_displayName.isEmpty()) {
            m_displayName.clear();
            Q_EMIT displayNameChanged();
        }
        if (!m_jobTitle.isEmpty()) {
            m_jobTitle.clear();
            Q_EMIT jobTitleChanged();
        }
    }
}

QCoro::Task<> AuthManager::fetchUserProfile()
{
    if (!m_isLoggedIn || !m_api)
        co_return;
    QPointer<AuthManager> self(this);
    // Copied so an answer arriving after a sign-out or a different user's sign-in is dropped.
    const QString userId = m_userId;
    auto answer = co_await m_api->get<UserProfileResponse>(kProfilePath);
    // The answer belongs to the session that asked for it.
    if (!self || !m_isLoggedIn || m_userId != userId)
        co_return;
    if (!answer) {
        qCDebug(lcAuth).noquote() << "Failed to fetch user profile:" << errorMessage(answer.error());
        co_return;
    }
    const UserProfileResponse &profile = answer.value();
    if (const QString name = trimmedOrEmpty(profile.displayName()); name != m_displayName) {
        m_displayName = name;
        Q_EMIT displayNameChanged();
    }
    if (const QString title = trimmedOrEmpty(profile.displayJobTitle()); title != m_jobTitle) {
        m_jobTitle = title;
        Q_EMIT jobTitleChanged();
    }
    // Without the field, the previous value (at first kDefaultWorkDayLengthMinutes, 480) stays.
    if (profile.workDayLengthMinutes) {
        const int minutes = static_cast<int>(*profile.workDayLengthMinutes);
        // Example: 450 minutes logs "450 (7h)", because the hours use integer division.
        qCDebug(lcAuth).noquote()
            << QStringLiteral("Fetched workDayLengthMinutes: %1 (%2h)").arg(minutes).arg(minutes / 60);
        if (minutes != m_workDayLengthMinutes) {
            m_workDayLengthMinutes = minutes;
            Q_EMIT workDayLengthMinutesChanged();
        }
    }
}

std::optional<QByteArray> AuthManager::base64UrlDecode(const QString &text)
{
    QByteArray data = text.toLatin1();
    data.replace('-', '+').replace('_', '/');
    // Base64url drops padding; for example a 10-character segment gets two '=' to reach 12.
    while (data.size() % 4 != 0)
        data.append('=');
    // Any character outside the Base64 alphabet aborts the decoding and gives nullopt instead of
    // partial bytes.
    auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QString> AuthManager::claimFromToken(const QString &token, const QString &claim)
{
    // KeepEmptyParts counts empty segments, so exactly two dots are needed: a token with one dot
    // or three dots gives nullopt. Only the middle segment, the payload, is decoded.
    const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    const auto payload = base64UrlDecode(parts.at(1));
    if (!payload)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*payload);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(claim);
    // A claim that is a number, object or absent gives nullopt, not its text form.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
