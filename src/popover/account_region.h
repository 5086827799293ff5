#pragma once
// AccountRegion: who is signed in and how the application stands: the sign-in state and profile, a sign-out in
// progress, the live channel's status, the running version and the answer of the version check.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class LiveUpdates;

class AccountRegion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The popover's view model owns its regions")

    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY profileChanged)
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY profileChanged)
    Q_PROPERTY(QString userJobTitle READ userJobTitle NOTIFY profileChanged)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY isSigningOutChanged)
    // Why the keyring keeps the sign-in from Kelvora, with what to do ("" while it works).
    Q_PROPERTY(QString keyringNotice READ keyringNotice NOTIFY noticesChanged)
    // The sign-in page to open by hand when the browser did not open it ("" otherwise).
    Q_PROPERTY(QString signInAddress READ signInAddress NOTIFY noticesChanged)
    Q_PROPERTY(bool isRealtimeConnected READ isRealtimeConnected NOTIFY realtimeChanged)
    Q_PROPERTY(QString realtimeStatus READ realtimeStatus NOTIFY realtimeChanged)
    Q_PROPERTY(bool isUpdateAvailable READ isUpdateAvailable NOTIFY updateChanged)
    Q_PROPERTY(bool isUpdateRequired READ isUpdateRequired NOTIFY updateChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY updateChanged)
    Q_PROPERTY(QString updateDownloadUrl READ updateDownloadUrl NOTIFY updateChanged)
    Q_PROPERTY(QString updateReleaseNotes READ updateReleaseNotes NOTIFY updateChanged)
    Q_PROPERTY(bool updateDismissedForSession READ updateDismissedForSession NOTIFY updateChanged)
    // The running version and build, for the user menu and the update screen.
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)

public:
    AccountRegion(const LiveUpdates &liveUpdates, QString appVersion, QObject *parent = nullptr);

    [[nodiscard]] bool isLoggedIn() const { return m_isLoggedIn; }
    // True when the value changed.
    bool setLoggedIn(bool loggedIn);
    [[nodiscard]] QString userEmail() const { return m_userEmail; }
    [[nodiscard]] QString userDisplayName() const { return m_userDisplayName; }
    [[nodiscard]] QString userJobTitle() const { return m_userJobTitle; }
    void setProfile(QString email, QString displayName, QString jobTitle);

    [[nodiscard]] bool isSigningOut() const { return m_isSigningOut; }
    void setSigningOut(bool signingOut);

    [[nodiscard]] QString keyringNotice() const { return m_keyringNotice; }
    void setKeyringNotice(const QString &notice);
    [[nodiscard]] QString signInAddress() const { return m_signInAddress; }
    void setSignInAddress(const QString &address);

    [[nodiscard]] bool isRealtimeConnected() const;
    [[nodiscard]] QString realtimeStatus() const;

    [[nodiscard]] bool isUpdateAvailable() const { return m_isUpdateAvailable; }
    [[nodiscard]] bool isUpdateRequired() const { return m_isUpdateRequired; }
    [[nodiscard]] QString latestVersion() const { return m_latestVersion; }
    [[nodiscard]] QString updateDownloadUrl() const { return m_updateDownloadUrl; }
    [[nodiscard]] QString updateReleaseNotes() const { return m_updateReleaseNotes; }
    [[nodiscard]] bool updateDismissedForSession() const { return m_updateDismissedForSession; }
    // The version check's answer. True when it makes the update required (the screen changes).
    bool applyVersionAnswer(const QString &latest, const QString &download, const QString &notes);
    // A failed check offers no update.
    void resetUpdateFlags();
    // A required update cannot be dismissed. True when the update was dismissed for the rest of the run.
    bool dismissUpdate();
    [[nodiscard]] static qint64 getMajorVersion(const QString &version);

    [[nodiscard]] QString appVersion() const { return m_appVersion; }
    [[nodiscard]] QString buildNumber() const;

Q_SIGNALS:
    void isLoggedInChanged();
    void profileChanged();
    void isSigningOutChanged();
    void noticesChanged();
    void realtimeChanged();
    void updateChanged();

private:
    void setUpdateFlags(bool available, bool required);

    const LiveUpdates &m_liveUpdates;
    QString m_appVersion;
    bool m_isLoggedIn = false;
    QString m_userEmail;
    QString m_userDisplayName;
    QString m_userJobTitle;
    bool m_isSigningOut = false;
    QString m_keyringNotice;
    QString m_signInAddress;
    bool m_isUpdateAvailable = false;
    bool m_isUpdateRequired = false;
    QString m_latestVersion;
    QString m_updateDownloadUrl;
    QString m_updateReleaseNotes;
    bool m_updateDismissedForSession = false;
};
