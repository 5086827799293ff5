#pragma once
// URLSchemeHandler: the "kelvora" URLs that come back from the browser. "kelvora://auth?token=…&nonce=…" completes
// the sign-in this process started (the nonce must be the pending one), "kelvora://logout?nonce=…" lets the web app
// cancel it and sign out. Starting a sign-in (fresh nonce, sign-in page in the browser) lives here too, so the nonce
// rules have one owner. Rejections are shown as a warning after the URL handling has returned.
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

#include <qcoro/qcorotask.h>

class AlertPresenter;
class AuthManager;
class Notifier;
class UrlOpener;

class URLSchemeHandler : public QObject
{
    Q_OBJECT
public:
    enum class AuthCallbackDecision { accept, duplicate, noSignInInProgress, mismatch };
    Q_ENUM(AuthCallbackDecision)

    static constexpr const char *urlScheme = "kelvora";

    // auth must outlive the handler; notifier, alerts and opener may be null (nothing shown / nothing opened).
    URLSchemeHandler(AuthManager &auth, Notifier *notifier, AlertPresenter *alerts, UrlOpener *opener,
                     QObject *parent = nullptr);

    // One URL as delivered (command line, control channel). Scheme and host are compared exactly, letter case
    // included, so the text is taken as given rather than as a normalised QUrl.
    void processURL(const QString &url);

    // Starts a browser sign-in: a fresh pending nonce (replacing any earlier one) and the sign-in page opened in the
    // browser. The page's address, for showing it too; nullopt when the web app's address is not configured.
    std::optional<QUrl> startSignIn();

    // A new random UUID, upper case, 36 characters.
    [[nodiscard]] static QString generateNonce();
    [[nodiscard]] static AuthCallbackDecision authCallbackDecision(const std::optional<QString> &receivedNonce,
                                                                   const std::optional<QString> &pendingNonce,
                                                                   const std::optional<QString> &lastCompletedNonce);

    [[nodiscard]] const std::optional<QString> &pendingNonce() const { return m_pendingNonce; }
    void setPendingNonce(std::optional<QString> nonce) { m_pendingNonce = std::move(nonce); }
    [[nodiscard]] const std::optional<QString> &lastCompletedNonce() const { return m_lastCompletedNonce; }

    // The URL as it may appear in a log: the token's value replaced.
    [[nodiscard]] static QString redacted(const QString &url);

private:
    QCoro::Task<> handleAuthCallback(QUrl url);
    void handleLogoutCallback(const QUrl &url);
    void showError(const QString &message);

    AuthManager &m_auth;
    Notifier *m_notifier;
    AlertPresenter *m_alerts;
    UrlOpener *m_opener;
    std::optional<QString> m_pendingNonce;
    std::optional<QString> m_lastCompletedNonce;
};
