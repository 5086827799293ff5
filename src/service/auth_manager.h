#pragma once
// AuthManager: the user's session on the web service. Keeps the session token in the Secret Service, derives the
// signed-in state, e-mail and user id from it, fetches the profile, announces every sign-in and sign-out
// ("AuthStateChanged") and hands the token to live updates. A Secret Service that is locked or unreachable is never
// taken for "signed out for good": the manager stays signed out, says why once, and signs in by itself as soon as
// the token can be read. The Secret Service is never waited on: its calls finish later, on a thread of their own,
// and meanwhile everything here answers with what is known.
#include "auth_state.h"
#include "result.h"
#include "secret_calls.h"
#include "token_provider.h"

#include <QByteArray>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

class APIClient;
class RealtimeConnector;
class SecretStore;
struct SecretRead;

struct UserProfileResponse
{
    std::optional<QString> firstName;
    std::optional<QString> jobTitle;
    std::optional<qint64> workDayLengthMinutes;

    [[nodiscard]] static Result<UserProfileResponse, QString> fromJson(const QJsonValue &json);
    [[nodiscard]] const std::optional<QString> &displayName() const { return firstName; }
    [[nodiscard]] const std::optional<QString> &displayJobTitle() const { return jobTitle; }
};

class AuthManager final : public AuthState, public TokenProvider
{
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userEmailChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userIdChanged)
    Q_PROPERTY(int workDayLengthMinutes READ workDayLengthMinutes NOTIFY workDayLengthMinutesChanged)
    Q_PROPERTY(double workDayLengthHours READ workDayLengthHours NOTIFY workDayLengthMinutesChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString jobTitle READ jobTitle NOTIFY jobTitleChanged)
    Q_PROPERTY(SecretServiceState secretServiceState READ secretServiceState NOTIFY secretServiceChanged)
    Q_PROPERTY(QString secretServiceReason READ secretServiceReason NOTIFY secretServiceChanged)

public:
    enum class LogoutReason { userInitiated, sessionInvalidated };
    // Whether the last read of the Secret Service worked; the reason says why not.
    enum class SecretServiceState { ok, locked, unavailable };
    Q_ENUM(SecretServiceState)

    static constexpr int kDefaultWorkDayLengthMinutes = 480;
    // How long start() waits for the stored session before going on without it.
    static constexpr std::chrono::milliseconds kLaunchWait{2000};

    // secrets must outlive the manager. Nothing is read until start().
    explicit AuthManager(SecretStore &secrets, QObject *parent = nullptr);
    ~AuthManager() override;

    // The start-up sequence: moves a token from the legacy service, reads the stored session and, when there is one,
    // counts as signed in (without an announcement), connects live updates and fetches the profile. api and realtime
    // may be null (no profile fetch / no live updates); both must outlive the manager. Waits for the stored session
    // at most kLaunchWait; started() is emitted when it has been read (before start() returns, unless the store
    // hangs).
    void start(APIClient *api, RealtimeConnector *realtime);
    // Between start() and started().
    [[nodiscard]] bool isStarting() const { return m_starting; }

    // Reads the Secret Service again: updates secretServiceState, finishes a sign-out that could not remove the token,
    // and signs in (announced) when signed out and a token has become readable. Also run when the store says it may
    // have changed (a keyring was unlocked). Returns at once; asked again while a read is under way, it reads once
    // more after it.
    void refresh();

    // Stores the token (replacing the previous one) and signs in. "" on success; otherwise why the token could not be
    // stored, and nothing changed.
    QCoro::Task<QString> login(QString token);
    // Signs out at once; the stored token is removed when the Secret Service answers.
    void logout(LogoutReason reason);

    // The stored token as last read (the token of the session while the store cannot be read); never waits.
    std::optional<QString> getToken() override;
    void logoutSessionInvalidated() override;

    QCoro::Task<> fetchUserProfile();

    [[nodiscard]] bool isLoggedIn() const override { return m_isLoggedIn; }
    [[nodiscard]] QString userId() const override { return m_userId; }
    [[nodiscard]] QString userEmail() const { return m_userEmail; }
    [[nodiscard]] int workDayLengthMinutes() const { return m_workDayLengthMinutes; }
    [[nodiscard]] double workDayLengthHours() const { return m_workDayLengthMinutes / 60.0; }
    [[nodiscard]] QString displayName() const { return m_displayName; }
    [[nodiscard]] QString jobTitle() const { return m_jobTitle; }
    [[nodiscard]] SecretServiceState secretServiceState() const { return m_secretState; }
    [[nodiscard]] QString secretServiceReason() const { return m_secretReason; }

    [[nodiscard]] const QString &keychainService() const { return m_service; }
    [[nodiscard]] static QString keychainAccount();
    [[nodiscard]] static QString legacyKeychainService();
    [[nodiscard]] static QString reasonText(LogoutReason reason);
    [[nodiscard]] static QString stateText(SecretServiceState state);   // "ok", "locked", "unavailable"
    // What a person is told about the keyring while it keeps their sign-in from Kelvora, with what to do; "" while it
    // works. The setup checklist, the popover and `kelvora status` say it alike.
    [[nodiscard]] static QString secretServiceAdvice(SecretServiceState state);

    // Base64url without padding, as in a JSON Web Token; nullopt when it is not Base64.
    [[nodiscard]] static std::optional<QByteArray> base64UrlDecode(const QString &text);
    // A text claim of the token's payload; nullopt when the token has not three parts or the claim is no text.
    // Neither the signature nor the expiry is checked here.
    [[nodiscard]] static std::optional<QString> claimFromToken(const QString &token, const QString &claim);

Q_SIGNALS:
    void isLoggedInChanged();
    void userEmailChanged();
    void userIdChanged();
    void workDayLengthMinutesChanged();
    void displayNameChanged();
    void jobTitleChanged();
    void secretServiceChanged();
    void started();

private:
    enum class Announce { no, yes };

    QCoro::Task<> startReading();
    QCoro::Task<> refreshUntilCurrent();
    QCoro::Task<> refreshOnce();
    QCoro::Task<> clearStored();
    QCoro::Task<> removeStoredToken();
    QCoro::Task<SecretRead> readStored();
    QCoro::Task<> migrateFromLegacyKeychain();
    void adopt(const QString &token, Announce announce);
    void connectRealtime(const QString &token);
    void setSignedIn(bool loggedIn, const QString &email, const QString &userId);
    void setSecretState(SecretServiceState state, const QString &reason);

    SecretStore &m_secrets;
    SecretCalls m_calls;
    const QString m_service;
    QPointer<APIClient> m_api;
    RealtimeConnector *m_realtime = nullptr;

    // The token of the current session, for requests while the Secret Service cannot be read.
    std::optional<QString> m_token;
    // What the last read of the stored session found.
    SecretRead m_lastRead{SecretRead::State::unavailable, {}, {}};
    // Counts sign-ins and sign-outs: a read begun before one no longer speaks for the session.
    quint64 m_sessionChanges = 0;
    bool m_starting = false;
    bool m_launchWaitOver = false;   // start() went on without the stored session
    bool m_reading = false;        // a start or refresh is under way
    bool m_readAgain = false;      // refresh() was asked meanwhile
    // A sign-out could not remove the stored token: it is removed, never used, once the store can be reached.
    bool m_clearPending = false;
    bool m_clearing = false;   // a sign-out's removal is under way
    bool m_migrated = false;
    bool m_started = false;

    bool m_isLoggedIn = false;
    QString m_userEmail;
    QString m_userId;
    int m_workDayLengthMinutes = kDefaultWorkDayLengthMinutes;
    QString m_displayName;
    QString m_jobTitle;
    SecretServiceState m_secretState = SecretServiceState::ok;
    QString m_secretReason;
};
