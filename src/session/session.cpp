/*
 * Holds Session's recording, sign-in and sign-out actions, which work through the collaborators
 * given at construction. startRecording and toggleRecording both move the store to today before
 * starting the tracker. startRecording also starts a syncDay that is not awaited and reports why
 * recording did not begin. signIn keeps the page it opened, so noteNotOpened can offer exactly
 * that address for copying; the page and address are cleared when the auth state turns to signed
 * in.
 */
#include "session.h"

#include "auth_state.h"
#include "log.h"
#include "process_tracker.h"
#include "segment_store.h"
#include "window_system.h"

Session::Session(Collaborators c, QObject *parent)
    : QObject(parent),
      m_auth(c.auth),
      m_store(c.store),
      m_logs(c.logs),
      m_tracker(c.tracker),
      m_windows(c.windows),
      m_startSignIn(std::move(c.startSignIn)),
      m_signOut(std::move(c.signOut)),
      m_noteLogSucceeded(std::move(c.noteLogSucceeded))
{
    connect(&m_auth, &AuthState::authStateChanged, this, [this] {
        if (m_auth.isLoggedIn()) {
            m_signInPage.reset();
            setSignInAddress({});
        }
    });
}

Session::~Session() = default;

bool Session::isSignedIn() const { return m_auth.isLoggedIn(); }

bool Session::isRecording() const { return m_tracker && m_tracker->isRecording(); }

std::optional<QUuid> Session::currentOpenId() const
{
    const auto &open = m_store.currentOpenSegment();
    return open ? std::optional<QUuid>(open->id) : std::nullopt;
}

// ---- Recording

Session::StartOutcome Session::startRecording()
{
    if (!m_store.canRecord())
        return {StartOutcome::Kind::notSignedIn, {}};
    m_store.goToToday();
    // The sync is not awaited, so startRecording returns while the sync is still running.
    static_cast<void>(syncDay());   // detached: it finishes on its own
    if (m_tracker)
        m_tracker->startRecording();
    // Outcomes are checked in order: not signed in, recording, windows unreadable with its reason,
    // then trackingOff. With no tracker the result is one of the last two.
    if (isRecording())
        return {};
    if (m_windows && !m_windows->isTrusted(false))
        return {StartOutcome::Kind::windowsUnreadable, m_windows->untrustedReason()};
    return {StartOutcome::Kind::trackingOff, {}};
}

bool Session::stopRecording()
{
    // The line keeps the tag it has always had: people and tests look for it.
    qCInfo(lcSession, "[LivePopoverViewModel] stopRecording called");
    if (m_tracker)
        m_tracker->stopRecording();
    // Returns true also when there is no tracker.
    return !isRecording();
}

void Session::toggleRecording()
{
    // Without a tracker nothing happens, not even the move to today.
    if (!m_tracker)
        return;
    if (m_tracker->isRecording()) {
        m_tracker->stopRecording();
        return;
    }
    m_store.goToToday();
    m_tracker->startRecording();
}

// ---- Account

std::optional<QUrl> Session::signIn()
{
    setSignInAddress({});
    // When there is no startSignIn callback, the page is nullopt and noteNotOpened will ignore
    // every URL.
    m_signInPage = m_startSignIn ? m_startSignIn() : std::nullopt;
    return m_signInPage;
}

void Session::noteNotOpened(const QUrl &url)
{
    // An address is offered only when it is this attempt's page and nobody is signed in yet.
    if (!m_signInPage || url != *m_signInPage || isSignedIn())
        return;
    qCInfo(lcSession, "[Kelvora] The browser did not open the sign-in page: it is offered to copy instead");
    setSignInAddress(url.toString(QUrl::FullyEncoded));
}

void Session::setSignInAddress(const QString &address)
{
    // An unchanged address emits no signal.
    if (m_signInAddress == address)
        return;
    m_signInAddress = address;
    Q_EMIT signInAddressChanged();
}

bool Session::signOut()
{
    if (!isSignedIn())
        return false;
    // Returns true even when there is no signOut callback to call.
    if (m_signOut)
        m_signOut();
    return true;
}
