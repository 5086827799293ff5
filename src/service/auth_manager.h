#pragma once
// AuthManager: the user's session on the web service. Keeps the session token in the Secret Service, derives the
// signed-in state, e-mail and user id from it, fetches the profile, announces every sign-in and sign-out
// ("AuthStateChanged") and hands the token to live updates. A Secret Service that is locked or unreachable is never
// taken for "signed out for good": the manager stays signed out, says why once, and signs in by itself as soon as
// the token can be read.
#include "auth_state.h"
#include "result.h"
#include "token_provider.h"

#include <QByteArray>
#include <QJsonValue>
#include <QPointer>
#include <QString>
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

    // secrets must outlive the manager. Nothing is read until start().
    explicit AuthManager(SecretStore &secrets, QObject *parent = nullptr);
    ~AuthManager() override;

    // The start-up sequence: moves a token from the legacy service, reads the stored session and, when there is one,
    // counts as signed in (without an announcement), connects live updates and fetches the profile. api and realtime
    // may be null (no profile fetch / no live updates); both must outlive the manager.
    void start(APIClient *api, RealtimeConnector *realtime);

    // Reads the Secret Service again: updates secretServiceState, finishes a sign-out that could not remove the token,
    // and signs in (announced) when signed out and a token has become readable. Also run when the store says it may
    // have changed (a keyring was unlocked).
    void refresh();

    // Stores the token (replacing the previous one) and signs in. "" on success; otherwise why the token could not be
    // stored, and nothing changed.
    QString login(const QString &token);
    void logout(LogoutReason reason);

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

private:
    enum class Announce { no, yes };

    SecretRead readStored();
    void migrateFromLegacyKeychain();
    void adopt(const QString &token, Announce announce);
    void connectRealtime(const QString &token);
    void setSignedIn(bool loggedIn, const QString &email, const QString &userId);
    void setSecretState(SecretServiceState state, const QString &reason);

    SecretStore &m_secrets;
    const QString m_service;
    QPointer<APIClient> m_api;
    RealtimeConnector *m_realtime = nullptr;

    // The token of the current session, for requests while the Secret Service cannot be read.
    std::optional<QString> m_token;
    // A sign-out could not remove the stored token: it is removed, never used, once the store can be reached.
    bool m_clearPending = false;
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
