#pragma once
// LivePopoverViewModel: the one model behind the popover. It mirrors the account, the segment store, the process
// tracker and the live channel into properties, decides which screen shows, keeps the header totals ticking while
// the popover is open and recording is on, and offers the operations the popover's buttons call. The operations
// themselves (recording, logging, syncing, signing in and out) are the session's; the view model presents them,
// also when another front end started them.
//
//   live_popover_view_model.cpp          construction, bindings, screen state, timers, simple actions
//   live_popover_view_model_totals.cpp   header totals and the activity tree
//   live_popover_view_model_logging.cpp  the two logging actions
//   live_popover_view_model_sync.cpp     server sync, live events, calendar, update check, sign-out
//
// Main thread only. Collaborators come in through the constructor and must outlive the view model.
#include "activities_model.h"
#include "header_totals.h"
#include "logs_service.h"
#include "popover_enums.h"
#include "segment_hierarchy.h"
#include "session.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class LiveUpdates;
class PopoverAccount;
class ProcessTracker;
class QNetworkAccessManager;
class RepeatingTimer;
class SegmentStore;
class UrlOpener;
class WindowSystem;

class LivePopoverViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the popover's view model")

    Q_PROPERTY(int tick READ tick NOTIFY tickChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY profileChanged)
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY profileChanged)
    Q_PROPERTY(QString userJobTitle READ userJobTitle NOTIFY profileChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QDateTime selectedDate READ selectedDate NOTIFY selectedDateChanged)
    Q_PROPERTY(qint64 totalSeconds READ totalSeconds NOTIFY totalsChanged)
    Q_PROPERTY(qint64 loggedSeconds READ loggedSeconds NOTIFY totalsChanged)
    Q_PROPERTY(qint64 pendingSeconds READ pendingSeconds NOTIFY totalsChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    Q_PROPERTY(Popover::ErrorSource errorSource READ errorSource NOTIFY errorChanged)
    Q_PROPERTY(bool isUpdateAvailable READ isUpdateAvailable NOTIFY updateChanged)
    Q_PROPERTY(bool isUpdateRequired READ isUpdateRequired NOTIFY updateChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY updateChanged)
    Q_PROPERTY(QString updateDownloadUrl READ updateDownloadUrl NOTIFY updateChanged)
    Q_PROPERTY(QString updateReleaseNotes READ updateReleaseNotes NOTIFY updateChanged)
    Q_PROPERTY(bool updateDismissedForSession READ updateDismissedForSession NOTIFY updateChanged)
    Q_PROPERTY(Popover::PopoverState currentState READ currentState NOTIFY currentStateChanged)
    Q_PROPERTY(Popover::LoggingSource loggingSource READ loggingSource NOTIFY loggingSourceChanged)
    Q_PROPERTY(int segmentCount READ segmentCount NOTIFY segmentsChanged)
    Q_PROPERTY(bool hasLoggedSegments READ hasLoggedSegments NOTIFY segmentsChanged)
    Q_PROPERTY(ActivitiesModel *activities READ activities CONSTANT)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedSegmentsChanged)
    Q_PROPERTY(bool isActivitiesListVisible READ isActivitiesListVisible WRITE setActivitiesListVisible NOTIFY
                   isActivitiesListVisibleChanged)
    Q_PROPERTY(double workingDayHours READ workingDayHours NOTIFY workingDayHoursChanged)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY isSigningOutChanged)
    Q_PROPERTY(bool isRealtimeConnected READ isRealtimeConnected NOTIFY realtimeChanged)
    // "Kelvora can't save your history: …" while the history cannot be written; "" otherwise. A banner of its own:
    // it is not the logging or sync error, and it clears by itself when saving works again.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    Q_PROPERTY(QString realtimeStatus READ realtimeStatus NOTIFY realtimeChanged)
    // The running version and build, for the user menu and the update screen.
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)

public:
    struct Collaborators
    {
        PopoverAccount &account;
        SegmentStore &store;
        ProcessTracker &tracker;
        LiveUpdates &liveUpdates;
        LogsService &logs;   // the calendar's data
        Session &session;
        WindowSystem &windows;   // its trust answer without prompt stands for the accessibility check
        UrlOpener &urls;
        std::function<void()> quit;   // ask the application to terminate
    };

    struct Options
    {
        QString appVersion;              // empty: the running version
        bool checkForUpdates = true;     // still skipped under a test host, as at every launch
        std::chrono::nanoseconds minimumLoggingDuration{2'000'000'000};
        std::chrono::milliseconds signOutTimeout{5000};
        // Monotonic time for the minimum visible duration of a logging action; null: the system's steady clock.
        std::function<std::chrono::nanoseconds()> monotonicClock;
    };

    // One calendar cell.
    struct CalendarDay
    {
        QString label;         // "h:mm:ss"
        double ratio = 0;      // of the working day, 0 to 1
        bool hasPending = false;
        friend bool operator==(const CalendarDay &, const CalendarDay &) = default;
    };

    // The outcome of a logging action, for tests.
    using LogOutcome = Session::LogOutcome;

    LivePopoverViewModel(Collaborators collaborators, Options options, QObject *parent = nullptr);
    ~LivePopoverViewModel() override;

    // ---- Observable state
    [[nodiscard]] int tick() const { return m_tick; }
    [[nodiscard]] bool isLoggedIn() const { return m_isLoggedIn; }
    [[nodiscard]] QString userEmail() const { return m_userEmail; }
    [[nodiscard]] QString userDisplayName() const { return m_userDisplayName; }
    [[nodiscard]] QString userJobTitle() const { return m_userJobTitle; }
    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    [[nodiscard]] QDateTime selectedDate() const { return m_selectedDate; }
    [[nodiscard]] qint64 totalSeconds() const { return m_totalSeconds; }
    [[nodiscard]] qint64 loggedSeconds() const { return m_loggedSeconds; }
    [[nodiscard]] qint64 pendingSeconds() const { return m_pendingSeconds; }
    [[nodiscard]] QString errorMessage() const { return m_errorMessage; }
    [[nodiscard]] ErrorSource errorSource() const { return m_errorSource; }
    [[nodiscard]] bool isUpdateAvailable() const { return m_isUpdateAvailable; }
    [[nodiscard]] bool isUpdateRequired() const { return m_isUpdateRequired; }
    [[nodiscard]] QString latestVersion() const { return m_latestVersion; }
    [[nodiscard]] QString updateDownloadUrl() const { return m_updateDownloadUrl; }
    [[nodiscard]] QString updateReleaseNotes() const { return m_updateReleaseNotes; }
    [[nodiscard]] bool updateDismissedForSession() const { return m_updateDismissedForSession; }
    [[nodiscard]] PopoverState currentState() const { return m_currentState; }
    [[nodiscard]] LoggingSource loggingSource() const { return m_loggingSource; }
    [[nodiscard]] const QList<Segment> &segments() const { return m_segments; }
    [[nodiscard]] int segmentCount() const { return static_cast<int>(m_segments.size()); }
    [[nodiscard]] const QList<AppGroup> &appGroups() const { return m_appGroups; }
    [[nodiscard]] ActivitiesModel *activities() const { return m_activities; }
    [[nodiscard]] const QSet<QUuid> &selectedSegments() const { return m_selectedSegments; }
    void setSelectedSegments(QSet<QUuid> ids);
    [[nodiscard]] int selectedCount() const { return static_cast<int>(m_selectedSegments.size()); }
    [[nodiscard]] const QMap<QDate, CalendarDay> &calendarLoggedData() const { return m_calendarLoggedData; }
    [[nodiscard]] bool isActivitiesListVisible() const { return m_isActivitiesListVisible; }
    void setActivitiesListVisible(bool visible);
    [[nodiscard]] bool isSigningOut() const { return m_isSigningOut; }
    [[nodiscard]] bool isRealtimeConnected() const;
    [[nodiscard]] QString realtimeStatus() const;
    [[nodiscard]] bool isPopoverShown() const { return m_isPopoverShown; }
    [[nodiscard]] bool liveClockRunning() const { return m_liveUpdateTimer != nullptr; }
    [[nodiscard]] bool accessibilityPollRunning() const { return m_accessibilityPollTimer != nullptr; }
    [[nodiscard]] qint64 serverLoggedSeconds() const { return m_serverLoggedSeconds; }
    [[nodiscard]] std::optional<qint64> serverTrackedSeconds() const { return m_serverTrackedSeconds; }
    [[nodiscard]] std::optional<HeaderTotals::Basis> lastTotalsBasis() const { return m_lastTotalsBasis; }
    [[nodiscard]] QString saveError() const;
    [[nodiscard]] QString appVersion() const { return m_options.appVersion; }
    [[nodiscard]] QString buildNumber() const;

    // ---- Derived values for the screens
    [[nodiscard]] bool hasLoggedSegments() const;
    [[nodiscard]] QMap<QString, QString> alreadyLoggedTimes() const;
    [[nodiscard]] double workingDayHours() const;
    // The cell of one day: {"label", "ratio", "hasPending"}, or an empty map when the day has no entry.
    Q_INVOKABLE QVariantMap calendarDay(const QDate &day) const;

    // ---- Called by the menu-bar shell
    Q_INVOKABLE void popoverDidShow();
    Q_INVOKABLE void popoverDidClose();
    // Two-way sync of the selected day with the server.
    QCoro::Task<> syncWithServer();

    // ---- Operations of the popover's screens
    Q_INVOKABLE void login();
    Q_INVOKABLE void signup();
    Q_INVOKABLE void openDashboard();
    Q_INVOKABLE void openProfileSettings();
    Q_INVOKABLE void openSetupChecklist();
    // The marketing site's page on what is recorded and where it is kept.
    Q_INVOKABLE void openDataStorageHelp();
    // The day moves to today, a sync starts, then the tracker starts. True when the tracker is recording afterwards.
    Q_INVOKABLE bool startRecording();
    // True when the tracker is no longer recording afterwards.
    Q_INVOKABLE bool stopRecording();
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void selectDate(const QDate &date);
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void quitApp();
    Q_INVOKABLE void logAllSegments();
    Q_INVOKABLE void logSelectedSegments();
    Q_INVOKABLE void downloadUpdate();
    Q_INVOKABLE void dismissUpdate();
    Q_INVOKABLE void logout();
    // A row's checkbox: a segment row ticks or unticks its segment (pending ones only); an application or window
    // row ticks all its pending segments, or unticks them when all were ticked.
    Q_INVOKABLE void toggleSelection(const QModelIndex &row);

    // The logging actions as awaitable work.
    QCoro::Task<LogOutcome> logAll();
    QCoro::Task<LogOutcome> logSelected();

    // Calendar data: from the server, or on failure from the last 31 days of local history.
    void loadCalendarData();
    QCoro::Task<> loadCalendarDataFromServer();
    void loadCalendarDataFromLocal();

    // The version check; checkForUpdates() runs it once at construction unless under a test host.
    void checkForUpdates();
    QCoro::Task<> runUpdateCheck();

    // ---- Rules
    [[nodiscard]] static PopoverState decideState(bool isLoggedIn, bool hasAccessibility, bool isUpdateRequired,
                                                  bool isUpdateAvailable, bool updateDismissedForSession,
                                                  bool isRecording, bool hasSegments);
    [[nodiscard]] static bool liveClockShouldRun(bool isRecording, bool popoverShown)
    {
        return isRecording && popoverShown;
    }
    // A successful log clears an error raised by a sync or a log; a successful sync only one raised by a sync.
    [[nodiscard]] static bool successClearsError(ErrorSource raisedBy, ErrorSource success);
    [[nodiscard]] static QString logFailureMessage(const QString &localizedDescription);
    [[nodiscard]] static qint64 getMajorVersion(const QString &version);
    // "%d:%02d:%02d" of hours, minutes and seconds.
    [[nodiscard]] static QString formatCalendarDuration(qint64 seconds);
    [[nodiscard]] static double calendarRatio(qint64 seconds, int workDayLengthMinutes);
    // Waits for the sync or the time-out, whichever ends first, then signs out; the slower one still runs to its end.
    static QCoro::Task<> signOutAfterSync(std::chrono::milliseconds timeout, std::function<QCoro::Task<>()> sync,
                                          std::function<void()> signOut);

    // ---- Error banner
    void showError(const QString &message, ErrorSource source);
    void clearError(ErrorSource afterSuccess);

    // ---- Totals (live_popover_view_model_totals.cpp)
    void updateLiveTotals();

    void updateCurrentState();

Q_SIGNALS:
    void tickChanged();
    void isLoggedInChanged();
    void profileChanged();
    void isRecordingChanged();
    void selectedDateChanged();
    void totalsChanged();
    void errorChanged();
    void updateChanged();
    void currentStateChanged();
    void loggingSourceChanged();
    void segmentsChanged();
    void selectedSegmentsChanged();
    void calendarLoggedDataChanged();
    void isActivitiesListVisibleChanged();
    void workingDayHoursChanged();
    void isSigningOutChanged();
    void realtimeChanged();
    void saveErrorChanged();
    // "KelvoraOpenSetupChecklist" with the source "popover".
    void openSetupChecklistRequested(const QString &source);
    // Every logging action that sent a request or decided not to, with its outcome.
    void loggingFinished(bool success, int count, const QString &message);
    // The sign-out ran (after the final sync or its time-out).
    void signedOut();

private:
    // Bindings and state (live_popover_view_model.cpp)
    void setupBindings();
    void loadInitialState();
    void deliverLoggedIn();
    void deliverProfile();
    void deliverRecording();
    void deliverSegments();
    void scheduleSegmentsDelivery();
    void setSegmentsFromStore();
    [[nodiscard]] bool hasAccessibilityPermission() const;
    void startAccessibilityPolling();
    void stopAccessibilityPolling();
    void syncLiveClock();
    void startLiveUpdateTimer();
    void stopLiveUpdateTimer();
    void setLoggingSource(LoggingSource source);
    void setSigningOut(bool signingOut);
    void startSync();
    void startCalendarLoad();
    [[nodiscard]] std::optional<QUuid> currentOpenId() const;
    [[nodiscard]] QString displayedDay() const;

    // Totals
    void rebuildAppGroups();
    // The live clock's shortcut: between changes of the segments only the segment being recorded grows, so the
    // merged totals, the tree and the pills are carried forward instead of recomputed over the whole day.
    struct TickBase
    {
        bool valid = false;
        quint64 revision = 0;
        std::optional<QUuid> openId;
        qint64 preparedAtMs = 0;
        LocalDayTotals local;          // as computed when prepared
        bool liveCounts = false;       // the live segment is counted and its merged block runs to now
        qint64 totalBefore = 0;        // seconds of the blocks before the live one
        qint64 totalBlockStart = 0;    // where the live segment's merged block starts
        qint64 pendingBefore = 0;
        qint64 pendingBlockStart = 0;
        QString liveApp;
        QList<Segment> liveAppSegments;
        QMap<QString, QString> otherAlreadyLogged;
    };
    void prepareTickBase(const std::optional<QUuid> &openId, const LocalDayTotals &local, qint64 nowMs);
    [[nodiscard]] bool tickBaseHolds(const std::optional<QUuid> &openId, qint64 nowMs) const;

    // Logging and syncing, whichever front end started them
    void followSession();
    QCoro::Task<LogOutcome> send(QList<Segment> batch, Session::LogScope scope);

    // Sync
    void setupSocketHandlers();
    void onLogAdded();
    void onLogDeleted(const QJsonObject &payload);
    QCoro::Task<> syncThenReloadCalendar();
    void applyVersionAnswer(const QString &latest, const QString &download, const QString &notes);
    void resetUpdateFlags();
    void setCalendar(QMap<QDate, CalendarDay> data);

    PopoverAccount &m_account;
    SegmentStore &m_store;
    ProcessTracker &m_tracker;
    LiveUpdates &m_liveUpdates;
    LogsService &m_logs;
    Session &m_session;
    WindowSystem &m_windows;
    UrlOpener &m_urls;
    std::function<void()> m_quit;
    Options m_options;

    RepeatingTimer *m_liveUpdateTimer = nullptr;
    RepeatingTimer *m_accessibilityPollTimer = nullptr;
    bool m_isPopoverShown = false;
    qint64 m_serverLoggedSeconds = 0;
    std::optional<qint64> m_serverTrackedSeconds;
    std::optional<HeaderTotals::Basis> m_lastTotalsBasis;
    int m_tick = 0;
    bool m_isLoggedIn = false;
    QString m_userEmail;
    QString m_userDisplayName;
    QString m_userJobTitle;
    bool m_isRecording = false;
    QDateTime m_selectedDate;
    qint64 m_totalSeconds = 0;
    qint64 m_loggedSeconds = 0;
    qint64 m_pendingSeconds = 0;
    QString m_errorMessage;
    ErrorSource m_errorSource = ErrorSource::NoError;
    bool m_isUpdateAvailable = false;
    bool m_isUpdateRequired = false;
    QString m_latestVersion;
    QString m_updateDownloadUrl;
    QString m_updateReleaseNotes;
    bool m_updateDismissedForSession = false;
    PopoverState m_currentState = PopoverState::NotLoggedIn;
    LoggingSource m_loggingSource = LoggingSource::None;
    QList<Segment> m_segments;          // the store's list, unfiltered
    QList<Segment> m_visibleSegments;   // without excluded applications
    QList<AppGroup> m_appGroups;
    QSet<QUuid> m_selectedSegments;
    QMap<QDate, CalendarDay> m_calendarLoggedData;
    bool m_isActivitiesListVisible = false;
    bool m_isSigningOut = false;
    bool m_segmentsDeliveryPending = false;
    quint64 m_segmentsRevision = 0;
    TickBase m_tickBase;
    ActivitiesModel *m_activities = nullptr;
    QNetworkAccessManager *m_network = nullptr;
};
