#pragma once
// Session: what a person does with Kelvora, each written once and called alike by the popover's view model, the
// control channel and the command line: start and stop recording, log a day, sync the displayed day with the
// server, sign in and sign out. Front ends word the outcomes their own way; the session does the work and announces
// it, so the popover shows a log or a sync that the command line started as it shows its own.
//
//   session.cpp          recording, sign-in and sign-out
//   session_logging.cpp  logging a day
//   session_sync.cpp     syncing the displayed day
//
// Main thread only. Collaborators come in through the constructor and must outlive the session.
#include "segment.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AuthState;
class LogsService;
class ProcessTracker;
class SegmentStore;
class WindowSystem;

// How long a log keeps a front end's progress on screen: at least `minimumDuration` after it started, measured on
// `clock` (null: the steady clock).
struct LogPacing
{
    std::chrono::nanoseconds minimumDuration{0};
    std::function<std::chrono::nanoseconds()> clock;
};

class Session : public QObject
{
    Q_OBJECT
public:
    struct Collaborators
    {
        AuthState &auth;
        SegmentStore &store;
        LogsService &logs;
        ProcessTracker *tracker = nullptr;   // null where nothing records (a command working on its own)
        WindowSystem *windows = nullptr;     // why recording did not start; may be null
        // Opens the web app's sign-in page with a fresh nonce; the page, or nullopt when none is configured.
        std::function<std::optional<QUrl>()> startSignIn = {};
        // Signs the account out at the person's request.
        std::function<void()> signOut = {};
        // After a log whose every segment the server stored (the setup checklist's noteLogSucceeded); may be empty.
        std::function<void()> noteLogSucceeded = {};
    };

    explicit Session(Collaborators collaborators, QObject *parent = nullptr);
    ~Session() override;

    // ---- Recording
    struct StartOutcome
    {
        enum class Kind { recording, notSignedIn, trackingOff, windowsUnreadable };
        Kind kind = Kind::recording;
        QString reason;   // with windowsUnreadable: why windows cannot be read
        [[nodiscard]] bool recording() const { return kind == Kind::recording; }
    };
    // Today is shown, a sync of it starts, then the tracker starts.
    StartOutcome startRecording();
    // True when the tracker no longer records afterwards.
    bool stopRecording();
    // Stops when recording, else shows today and starts (no sync, no log line).
    void toggleRecording();
    [[nodiscard]] bool isRecording() const;

    // ---- Logging a day
    enum class LogScope { everything, selection };
    struct LogOutcome
    {
        enum class Kind { sent, failed, nothingToLog, notFound };
        Kind kind = Kind::nothingToLog;
        qsizetype count = 0;      // segments sent (or attempted)
        QString message;          // the banner text for failed and notFound
        QString error;            // with failed: the service's description of the failure
        qint64 sentCount = 0;     // with sent: as the service counted them
        qint64 updatedCount = 0;
    };
    // What logging the day would send: everything loggable (pending, not an excluded application, not a ghost), or
    // the selected records that are not excluded applications. day: "yyyy-MM-dd".
    [[nodiscard]] QList<Segment> batchToLog(const QString &day, LogScope scope, const QSet<QUuid> &selection = {});
    using Pacing = LogPacing;
    // Sends the batch; the outcome is applied once the pacing allows. On success what was sent is marked logged in
    // the day's history and, when that day is displayed, the day is synced before this returns. On failure nothing
    // is marked. Announced through loggingStarted, dayLogged and loggingFinished.
    QCoro::Task<LogOutcome> logBatch(QString day, QList<Segment> batch, LogScope scope, Pacing pacing = {});
    // "Couldn't send your time to your dashboard. {description}. Your time is still saved …".
    [[nodiscard]] static QString logFailureMessage(const QString &localizedDescription);

    // ---- Syncing the displayed day
    struct ServerDay
    {
        qint64 loggedSeconds = 0;
        std::optional<qint64> trackedSeconds;
        int changed = 0;   // local records the server's view changed
        QSet<QString> heldIds;   // every segment id the server holds for the day, logged or not
    };
    // Fetches the server's view of the displayed day and makes the store agree; announced through daySynced or
    // syncFailed. Skipped while nobody is signed in. One sync of a day runs at a time: the calls made while it runs
    // share one more after it, and each returns once that one has ended. A day is fetched at most once a second:
    // asked sooner, the fetch waits for the rest of the second, and the calls meanwhile share it.
    QCoro::Task<> syncDay();
    static constexpr std::chrono::milliseconds kDayFetchGap{1000};

    // ---- Account
    [[nodiscard]] bool isSignedIn() const;
    // The sign-in page opened in the browser; nullopt when no web app address is configured.
    std::optional<QUrl> signIn();
    // The sign-in page to open by hand: the page of the sign-in under way when the browser did not open it; ""
    // otherwise. A new attempt or a sign-in clears it.
    [[nodiscard]] QString signInAddress() const { return m_signInAddress; }
    // The URL opener's word that an address did not open (UrlOpener::didNotOpen).
    void noteNotOpened(const QUrl &url);
    // False when nobody was signed in.
    bool signOut();

Q_SIGNALS:
    void loggingStarted(Session::LogScope scope);
    // Right after a successful log was marked in the history, before the follow-up sync.
    void dayLogged(const Session::LogOutcome &outcome);
    // Every logBatch ends with this, whatever the outcome.
    void loggingFinished(const Session::LogOutcome &outcome);
    void daySynced(const Session::ServerDay &day);
    void syncFailed(const QString &message);
    void signInAddressChanged();

private:
    struct DaySync;
    [[nodiscard]] std::optional<QUuid> currentOpenId() const;
    QCoro::Task<> fetchDay(QString date);

    AuthState &m_auth;
    SegmentStore &m_store;
    LogsService &m_logs;
    ProcessTracker *m_tracker;
    WindowSystem *m_windows;
    std::function<std::optional<QUrl>()> m_startSignIn;
    std::function<void()> m_signOut;
    std::function<void()> m_noteLogSucceeded;
    QHash<QString, std::shared_ptr<DaySync>> m_daySyncs;   // the syncs under way, by day
    QHash<QString, QElapsedTimer> m_dayFetched;             // since each day's last fetch ended
    std::optional<QUrl> m_signInPage;   // of the sign-in under way
    QString m_signInAddress;
    void setSignInAddress(const QString &address);
};
