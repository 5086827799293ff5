/*
 * Routes incoming kelvora URLs and owns the sign-in nonce state. processURL checks the scheme and
 * the host as they are written in the text, then sends auth URLs to handleAuthCallback and logout
 * URLs to handleLogoutCallback. startSignIn sets m_pendingNonce. An auth callback is accepted only
 * when authCallbackDecision matches its nonce to the pending one; that nonce then moves to
 * m_lastCompletedNonce so a repeated callback is ignored, and both are put back if
 * AuthManager::login reports a failure. Rejections go to showError, which logs them and queues a
 * warning alert.
 */
#include "url_scheme_handler.h"

#include "alert_presenter.h"
#include "auth_manager.h"
#include "config.h"
#include "log.h"
#include "notifier.h"
#include "url_opener.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

// With QtWarningMsg as the default threshold, this category's debug lines stay hidden unless
// logging rules enable them.
Q_LOGGING_CATEGORY(lcUrlScheme, "kelvora.urlscheme", QtWarningMsg)

namespace {

// The first item of that name, percent-decoded; an item without a value (or an empty one) counts as none.
std::optional<QString> firstValue(const QUrl &url, const QString &name)
{
    // Only the first item with the name counts. For example, "?token=&token=abc" gives nothing,
    // because the first token is empty.
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items) {
        if (key == name)
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

bool hasQueryItems(const QUrl &url) { return url.hasQuery() && !QUrlQuery(url).isEmpty(); }

// The host exactly as written: QUrl lower-cases it.
QString rawHost(const QString &text)
{
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start < 0)
        return {};
    QString authority = text.mid(start + 3);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        authority.remove(0, at + 1);
    if (const qsizetype colon = authority.indexOf(QLatin1Char(':')); colon >= 0)
        authority.truncate(colon);
    return authority;
}

} // namespace

URLSchemeHandler::URLSchemeHandler(AuthManager &auth, Notifier *notifier, AlertPresenter *alerts, UrlOpener *opener,
                                   QObject *parent)
    : QObject(parent), m_auth(auth), m_notifier(notifier), m_alerts(alerts), m_opener(opener)
{
}

QString URLSchemeHandler::redacted(const QString &url)
{
    static const QRegularExpression token(QStringLiteral("([?&][^=&#]*=)[^&#]*"));
    QString out = url;
    // Every value goes: a name may be percent-encoded, and none of them is needed to follow the log.
    out.replace(token, QStringLiteral("\\1…"));
    return out;
}

void URLSchemeHandler::processURL(const QString &text)
{
    qCDebug(lcUrlScheme).noquote() << "Received URL:" << redacted(text);
    const QUrl url(text, QUrl::StrictMode);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString scheme = url.isValid() && colon > 0 ? text.left(colon) : QString();
    if (scheme != QLatin1String(urlScheme)) {
        qCDebug(lcUrlScheme).noquote() << QStringLiteral("Unknown scheme: %1, expected %2")
                                              .arg(scheme.isEmpty() ? QStringLiteral("nil") : scheme,
                                                   QLatin1String(urlScheme));
        return;
    }
    const QString host = rawHost(text);
    if (host == QLatin1String("auth"))
        handleAuthCallback(url);
    else if (host == QLatin1String("logout"))
        handleLogoutCallback(url);
    else
        qCDebug(lcUrlScheme).noquote() << "Unknown URL host:" << (host.isEmpty() ? QStringLiteral("nil") : host);
}

QCoro::Task<> URLSchemeHandler::handleAuthCallback(QUrl url)
{
    // Checks run in this order. A response that carries error= but no token is therefore reported
    // as having no token.
    if (!hasQueryItems(url)) {
        showError(QStringLiteral("Invalid authentication response"));
        co_return;
    }
    const std::optional<QString> token = firstValue(url, QStringLiteral("token"));
    if (!token) {
        showError(QStringLiteral("Authentication failed: No token received"));
        co_return;
    }
    if (const auto error = firstValue(url, QStringLiteral("error"))) {
        qCDebug(lcUrlScheme).noquote() << "Auth error:" << *error;
        showError(QStringLiteral("Authentication failed: %1").arg(*error));
        co_return;
    }
    switch (authCallbackDecision(firstValue(url, QStringLiteral("nonce")), m_pendingNonce, m_lastCompletedNonce)) {
    case AuthCallbackDecision::mismatch:
        showError(QStringLiteral("Authentication failed: security validation error"));
        co_return;
    case AuthCallbackDecision::noSignInInProgress:
        showError(QStringLiteral("Authentication failed: no sign-in was in progress"));
        co_return;
    case AuthCallbackDecision::duplicate:
        qCDebug(lcUrlScheme) << "Ignoring a repeated sign-in callback";
        co_return;
    case AuthCallbackDecision::accept:
        break;
    }
    // Counted as completed while the keyring keeps the token, so a repeat of this callback meanwhile is one.
    const std::optional<QString> nonce = std::exchange(m_pendingNonce, std::nullopt);
    const std::optional<QString> completedBefore = std::exchange(m_lastCompletedNonce, nonce);
    // The handler may be destroyed while login runs, and after that no member may be touched.
    QPointer<URLSchemeHandler> self(this);
    const QString failure = co_await m_auth.login(*token);
    if (!self)
        co_return;
    // A token the Secret Service would not keep is no sign-in: say so, and keep the sign-in pending so the same
    // callback can complete it once the keyring is usable.
    if (!failure.isEmpty()) {
        // The pending nonce is put back only if no new sign-in has set its own meanwhile. The
        // completed nonce is rolled back only if it is still this one.
        if (!m_pendingNonce)
            m_pendingNonce = nonce;
        if (m_lastCompletedNonce == nonce)
            m_lastCompletedNonce = completedBefore;
        showError(QStringLiteral("Authentication failed: the session could not be saved (%1)").arg(failure));
        co_return;
    }
    if (m_notifier)
        m_notifier->notify(QStringLiteral("Logged In"), QStringLiteral("Welcome to Kelvora!"));
}

void URLSchemeHandler::handleLogoutCallback(const QUrl &url)
{
    // Once a sign-in has completed, nothing is pending, so a logout callback no longer has any
    // effect.
    if (!m_pendingNonce) {
        qCDebug(lcUrlScheme) << "Ignoring a sign-out callback: no sign-in is pending";
        return;
    }
    // A URL without a nonce compares as nullopt, which never equals a set pending nonce.
    if (firstValue(url, QStringLiteral("nonce")) != m_pendingNonce) {
        qCDebug(lcUrlScheme) << "Ignoring a sign-out callback without the pending nonce";
        return;
    }
    m_pendingNonce.reset();
    m_auth.logout(AuthManager::LogoutReason::sessionInvalidated);
}

URLSchemeHandler::AuthCallbackDecision URLSchemeHandler::authCallbackDecision(
    const std::optional<QString> &receivedNonce, const std::optional<QString> &pendingNonce,
    const std::optional<QString> &lastCompletedNonce)
{
    // When a nonce is pending, equality decides: pending "A" with received "B", or with no nonce
    // at all, is a mismatch. With none pending, a received "A" is a duplicate only if "A" was the
    // last completed nonce.
    if (pendingNonce)
        return receivedNonce == pendingNonce ? AuthCallbackDecision::accept : AuthCallbackDecision::mismatch;
    if (receivedNonce && lastCompletedNonce && receivedNonce == lastCompletedNonce)
        return AuthCallbackDecision::duplicate;
    return AuthCallbackDecision::noSignInInProgress;
}

QString URLSchemeHandler::generateNonce() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUrl> URLSchemeHandler::startSignIn()
{
    const QString nonce = generateNonce();
    // A new nonce replaces any earlier one, so a callback from the earlier attempt now counts as a
    // mismatch.
    m_pendingNonce = nonce;
    const std::optional<QUrl> page = Config::loginURL(nonce);
    if (!page) {
        qCWarning(lcApp, "[Kelvora] Cannot start a sign-in: %s",
                  qUtf8Printable(Config::notConfiguredMessage(QStringLiteral("web app address"))));
        return std::nullopt;
    }
    // A failed open is only logged, and the page is still returned. With no opener nothing is
    // opened, and the page is returned all the same.
    if (m_opener && !m_opener->open(*page))
        qCWarning(lcApp, "[Kelvora] No browser opened the sign-in page; open %s yourself", qUtf8Printable(page->toString()));
    return page;
}

void URLSchemeHandler::showError(const QString &message)
{
    qCInfo(lcApp, "[Kelvora] Sign-in: %s", qUtf8Printable(message));
    // Queued: the URL handling returns before the modal alert runs its own loop.
    QMetaObject::invokeMethod(
        this,
        [alerts = QPointer<AlertPresenter>(m_alerts), message] {
            // The presenter may have been deleted before the queued call runs.
            if (alerts)
                alerts->showWarning(QStringLiteral("Authentication Error"), message);
        },
        Qt::QueuedConnection);
}
