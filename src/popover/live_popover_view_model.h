#pragma once
// LivePopoverViewModel: the one model behind the popover, a façade over the models of its regions (totals,
// calendar, activities, logging, account). Each region holds the state its part of the screen draws; the façade
// feeds them from the account, the segment store, the process tracker and the live channel, decides which screen
// shows, keeps the header totals ticking while the popover is open and recording is on, and offers the operations
// the popover's buttons call. The operations themselves (recording, logging, syncing, signing in and out) are the
// session's; the view model presents them, also when another front end started them.
//
//   live_popover_view_model.cpp          construction, bindings, screen state, timers, simple actions
//   live_popover_view_model_totals.cpp   header totals and the activity tree
//   live_popover_view_model_logging.cpp  the two logging actions
//   live_popover_view_model_sync.cpp     server sync, live events, calendar, update check, sign-out
//
// Main thread only. Collaborators come in through the constructor and must outlive the view model.
#include "account_region.h"
#include "activities_region.h"
#include "calendar_region.h"
#include "header_totals.h"
#include "logs_service.h"
#include "logging_region.h"
#include "popover_enums.h"
#include "session.h"
#include "totals_region.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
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

    // Each screen region binds to its own model.
    Q_PROPERTY(TotalsRegion *totals READ totalsRegion CONSTANT)
    Q_PROPERTY(CalendarRegion *calendar READ calendarRegion CONSTANT)
    Q_PROPERTY(ActivitiesRegion *activities READ activitiesRegion CONSTANT)
    Q_PROPERTY(LoggingRegion *logging READ loggingRegion CONSTANT)
    Q_PROPERTY(AccountRegion *account READ accountRegion CONSTANT)
    // What every screen shares: which screen shows, the header's start and pause button, and the save failure.
    Q_PROPERTY(Popover::PopoverState currentState READ currentState NOTIFY currentStateChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    // "Kelvora can't save your history: …" while the history cannot be written; "" otherwise. A banner of its own:
    // it is not the logging or sync error, and it clears by itself when saving works again.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)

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
        // Live events are followed by a sync and a calendar fetch, one at a time and one per this gap at most: a burst
        // costs one follow-up, not one each.
        std::chrono::milliseconds liveFollowUpGap{2000};
        // While the popover is closed, changes of the day reach the header and the activity list at most once per
        // this gap (each delivery walks the whole day, and the hidden window's views follow it); opening the
        // popover, a sync's answer and logging take what was held back at once.
        std::chrono::milliseconds closedDeliveryGap{1000};
        // Monotonic time for the minimum visible duration of a logging action; null: the system's steady clock.
        std::function<std::chrono::nanoseconds()> monotonicClock;
    };

    using CalendarDay = CalendarRegion::CalendarDay;

    // The outcome of a logging action, for tests.
    using LogOutcome = Session::LogOutcome;

    LivePopoverViewModel(Collaborators collaborators, Options options, QObject *parent = nullptr);
    ~LivePopoverViewModel() override;

    // ---- The regions
    [[nodiscard]] TotalsRegion *totalsRegion() const { return m_totals; }
    [[nodiscard]] CalendarRegion *calendarRegion() const { return m_calendar; }
    [[nodiscard]] ActivitiesRegion *activitiesRegion() const { return m_activities; }
    [[nodiscard]] LoggingRegion *loggingRegion() const { return m_logging; }
    [[nodiscard]] AccountRegion *accountRegion() const { return m_accountRegion; }

    // ---- Screen-wide state
    [[nodiscard]] PopoverState currentState() const { return m_currentState; }
    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    [[nodiscard]] QString saveError() const;
    [[nodiscard]] const QList<Segment> &segments() const { return m_segments; }
    [[nodiscard]] int segmentCount() const { return static_cast<int>(m_segments.size()); }
    [[nodiscard]] bool isPopoverShown() const { return m_isPopoverShown; }
    [[nodiscard]] bool liveClockRunning() const { return m_liveUpdateTimer != nullptr; }
    [[nodiscard]] bool accessibilityPollRunning() const { return m_accessibilityPollTimer != nullptr; }

    // ---- The regions' values, for C++ callers
    [[nodiscard]] int tick() const { return m_totals->tick(); }
    [[nodiscard]] qint64 totalSeconds() const { return m_totals->totalSeconds(); }
    [[nodiscard]] qint64 loggedSeconds() const { return m_totals->loggedSeconds(); }
    [[nodiscard]] qint64 pendingSeconds() const { return m_totals->pendingSeconds(); }
    [[nodiscard]] double workingDayHours() const { return m_totals->workingDayHours(); }
    [[nodiscard]] qint64 serverLoggedSeconds() const { return m_totals->serverLoggedSeconds(); }
    [[nodiscard]] std::optional<qint64> serverTrackedSeconds() const { return m_totals->serverTrackedSeconds(); }
    [[nodiscard]] std::optional<HeaderTotals::Basis> lastTotalsBasis() const { return m_totals->lastTotalsBasis(); }
    [[nodiscard]] QDateTime selectedDate() const { return m_calendar->selectedDate(); }
    [[nodiscard]] const QMap<QDate, CalendarDay> &calendarLoggedData() const
    {
        return m_calendar->calendarLoggedData();
    }
    [[nodiscard]] QVariantMap calendarDay(const QDate &day) const { return m_calendar->calendarDay(day); }
    // The activity rows (the activities region's appGroups).
    [[nodiscard]] ActivitiesModel *activities() const { return m_activities->appGroups(); }
    [[nodiscard]] const QList<AppGroup> &appGroups() const { return m_activities->groups(); }
    [[nodiscard]] const QSet<QUuid> &selectedSegments() const { return m_activities->selectedSegments(); }
    void setSelectedSegments(QSet<QUuid> ids) { m_activities->setSelectedSegments(std::move(ids)); }
    [[nodiscard]] int selectedCount() const { return m_activities->selectedCount(); }
    [[nodiscard]] bool isActivitiesListVisible() const { return m_activities->isActivitiesListVisible(); }
    void setActivitiesListVisible(bool visible) { m_activities->setActivitiesListVisible(visible); }
    [[nodiscard]] LoggingSource loggingSource() const { return m_logging->loggingSource(); }
    [[nodiscard]] QString errorMessage() const { return m_logging->errorMessage(); }
    [[nodiscard]] ErrorSource errorSource() const { return m_logging->errorSource(); }
    [[nodiscard]] bool hasLoggedSegments() const { return m_logging->hasLoggedSegments(); }
    [[nodiscard]] bool isLoggedIn() const { return m_accountRegion->isLoggedIn(); }
    [[nodiscard]] QString userEmail() const { return m_accountRegion->userEmail(); }
    [[nodiscard]] QString userDisplayName() const { return m_accountRegion->userDisplayName(); }
    [[nodiscard]] QString userJobTitle() const { return m_accountRegion->userJobTitle(); }
    [[nodiscard]] bool isSigningOut() const { return m_accountRegion->isSigningOut(); }
    [[nodiscard]] bool isRealtimeConnected() const { return m_accountRegion->isRealtimeConnected(); }
    [[nodiscard]] QString realtimeStatus() const { return m_accountRegion->realtimeStatus(); }
    [[nodiscard]] bool isUpdateAvailable() const { return m_accountRegion->isUpdateAvailable(); }
    [[nodiscard]] bool isUpdateRequired() const { return m_accountRegion->isUpdateRequired(); }
    [[nodiscard]] QString latestVersion() const { return m_accountRegion->latestVersion(); }
    [[nodiscard]] QString updateDownloadUrl() const { return m_accountRegion->updateDownloadUrl(); }
    [[nodiscard]] QString updateReleaseNotes() const { return m_accountRegion->updateReleaseNotes(); }
    [[nodiscard]] bool updateDismissedForSession() const { return m_accountRegion->updateDismissedForSession(); }
    [[nodiscard]] QString appVersion() const { return m_accountRegion->appVersion(); }
    [[nodiscard]] QString buildNumber() const { return m_accountRegion->buildNumber(); }

    // ---- Derived values for the screens
    [[nodiscard]] QMap<QString, QString> alreadyLoggedTimes() const;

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
    // A row's checkbox (the activities region's rule).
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
    [[nodiscard]] static bool successClearsError(ErrorSource raisedBy, ErrorSource success)
    {
        return LoggingRegion::successClearsError(raisedBy, success);
    }
    [[nodiscard]] static QString logFailureMessage(const QString &localizedDescription);
    [[nodiscard]] static qint64 getMajorVersion(const QString &version)
    {
        return AccountRegion::getMajorVersion(version);
    }
    [[nodiscard]] static double calendarRatio(qint64 seconds, int workDayLengthMinutes)
    {
        return CalendarRegion::calendarRatio(seconds, workDayLengthMinutes);
    }
    // Waits for the sync or the time-out, whichever ends first, then signs out; the slower one still runs to its end.
    static QCoro::Task<> signOutAfterSync(std::chrono::milliseconds timeout, std::function<QCoro::Task<>()> sync,
                                          std::function<void()> signOut);

    // ---- Error banner
    void showError(const QString &message, ErrorSource source) { m_logging->showError(message, source); }
    void clearError(ErrorSource afterSuccess) { m_logging->clearError(afterSuccess); }

    // ---- Totals (live_popover_view_model_totals.cpp)
    void updateLiveTotals();

    void updateCurrentState();

Q_SIGNALS:
    void currentStateChanged();
    void isRecordingChanged();
    void saveErrorChanged();
    void segmentsChanged();
    // The regions' signals, repeated for C++ callers that follow the whole popover.
    void tickChanged();
    void totalsChanged();
    void workingDayHoursChanged();
    void selectedDateChanged();
    void calendarLoggedDataChanged();
    void selectedSegmentsChanged();
    void isActivitiesListVisibleChanged();
    void loggingSourceChanged();
    void errorChanged();
    void isLoggedInChanged();
    void profileChanged();
    void isSigningOutChanged();
    void realtimeChanged();
    void updateChanged();
    // "KelvoraOpenSetupChecklist" with the source "popover".
    void openSetupChecklistRequested(const QString &source);
    // Every logging action that sent a request or decided not to, with its outcome.
    void loggingFinished(bool success, int count, const QString &message);
    // The sign-out ran (after the final sync or its time-out).
    void signedOut();

private:
    // Bindings and state (live_popover_view_model.cpp)
    void repeatRegionSignals();
    void setupBindings();
    void loadInitialState();
    void deliverLoggedIn();
    void deliverProfile();
    void deliverRecording();
    void deliverSegments();
    void deliverDay();
    void deliverHeldDay();   // a delivery held back while the popover is closed, now
    void scheduleSegmentsDelivery();
    void setSegmentsFromStore();
    [[nodiscard]] bool hasAccessibilityPermission() const;
    void startAccessibilityPolling();
    void stopAccessibilityPolling();
    void syncLiveClock();
    void startLiveUpdateTimer();
    void stopLiveUpdateTimer();
    void startSync();
    void startCalendarLoad();
    [[nodiscard]] std::optional<QUuid> currentOpenId() const;
    [[nodiscard]] QString displayedDay() const;

    // Totals
    void rebuildAppGroups();
    // Merged seconds of the counted pending segments whose ids the server holds.
    [[nodiscard]] qint64 pendingSecondsHeldByServer(const QSet<QString> &heldIds) const;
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
    void followRemoteChange();
    QCoro::Task<> syncThenReloadCalendar();
    QCoro::Task<> fetchCalendar();
    void resetUpdateFlags();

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

    TotalsRegion *m_totals = nullptr;
    CalendarRegion *m_calendar = nullptr;
    ActivitiesRegion *m_activities = nullptr;
    LoggingRegion *m_logging = nullptr;
    AccountRegion *m_accountRegion = nullptr;

    RepeatingTimer *m_liveUpdateTimer = nullptr;
    RepeatingTimer *m_accessibilityPollTimer = nullptr;
    bool m_isPopoverShown = false;
    bool m_isRecording = false;
    PopoverState m_currentState = PopoverState::NotLoggedIn;
    QList<Segment> m_segments;          // the store's list, unfiltered
    QList<Segment> m_visibleSegments;   // without excluded applications
    bool m_segmentsDeliveryPending = false;
    QElapsedTimer m_lastDayDelivery;
    QTimer m_heldDayDelivery;
    quint64 m_segmentsRevision = 0;
    TickBase m_tickBase;
    QNetworkAccessManager *m_network = nullptr;
    // Live events' follow-ups: one under way, at most one more waiting for its turn.
    bool m_followingUp = false;
    bool m_followUpAgain = false;
    QElapsedTimer m_followUpStarted;
    QTimer m_followUpTurn;
    bool m_calendarLoading = false;
    bool m_calendarAgain = false;
};
