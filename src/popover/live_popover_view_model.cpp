/*
 * Builds the popover's view model. It creates the five region objects, repeats their signals, and
 * wires the account, store, tracker, session and live channel to them. Queued connections make
 * each change, and each initial value, arrive on a later turn of the event loop. Segment changes
 * are merged into one delivery per turn and, while the popover is closed, held back by a one-shot
 * timer. Two repeating timers run only when needed: the live clock, and the accessibility poll
 * while that screen shows.
 */
#include "live_popover_view_model.h"

#include "clock.h"
#include "config.h"
#include "live_updates.h"
#include "log.h"
#include "popover_account.h"
#include "process_tracker.h"
#include "repeating_timer.h"
#include "segment_store.h"
#include "url_opener.h"
#include "window_system.h"

#include <QTimer>
#include <algorithm>

namespace {
const char *boolText(bool value) { return value ? "true" : "false"; }
} // namespace

// The names appear in the state-change log line; the final empty return covers a value outside the
// enum.
QString Popover::popoverStateName(PopoverState state)
{
    switch (state) {
    case PopoverState::NotLoggedIn: return QStringLiteral("notLoggedIn");
    case PopoverState::AccessibilityRequired: return QStringLiteral("accessibilityRequired");
    case PopoverState::UpdateAvailable: return QStringLiteral("updateAvailable");
    case PopoverState::LoggedInIdle: return QStringLiteral("loggedInIdle");
    case PopoverState::LoggedInRecording: return QStringLiteral("loggedInRecording");
    case PopoverState::UserMenu: return QStringLiteral("userMenu");
    case PopoverState::RecordedActivitiesList: return QStringLiteral("recordedActivitiesList");
    case PopoverState::LoggingProcesses: return QStringLiteral("loggingProcesses");
    case PopoverState::EmptyState: return QStringLiteral("emptyState");
    case PopoverState::ErrorState: return QStringLiteral("errorState");
    case PopoverState::Syncing: return QStringLiteral("syncing");
    }
    return {};
}

LivePopoverViewModel::LivePopoverViewModel(Collaborators c, Options options, QObject *parent)
    : QObject(parent),
      m_account(c.account),
      m_store(c.store),
      m_tracker(c.tracker),
      m_liveUpdates(c.liveUpdates),
      m_logs(c.logs),
      m_session(c.session),
      m_windows(c.windows),
      m_urls(c.urls),
      m_quit(std::move(c.quit)),
      m_options(std::move(options))
{
    // An empty version is replaced with the one from the configuration.
    if (m_options.appVersion.isEmpty())
        m_options.appVersion = Config::appVersion();
    // The regions must exist before repeatRegionSignals and setupBindings connect to them; as
    // children of this object they live as long as it does.
    m_totals = new TotalsRegion(m_account, this);
    m_calendar = new CalendarRegion(Clock::now(), this);
    m_activities = new ActivitiesRegion(this);
    m_logging = new LoggingRegion(this);
    m_accountRegion = new AccountRegion(m_liveUpdates, m_options.appVersion, this);
    repeatRegionSignals();
    setupBindings();
    // Fills the regions at once, so the properties hold values before the first queued delivery
    // arrives.
    loadInitialState();
}

LivePopoverViewModel::~LivePopoverViewModel() = default;

// ---- Bindings: every observed change arrives on a later turn of the event loop, and so does the current value.

QString LivePopoverViewModel::saveError() const { return m_store.saveErrorNotice(); }

// Same-thread connections, so a region's change reaches this object's signal within the same call.
void LivePopoverViewModel::repeatRegionSignals()
{
    connect(m_totals, &TotalsRegion::tickChanged, this, &LivePopoverViewModel::tickChanged);
    connect(m_totals, &TotalsRegion::totalsChanged, this, &LivePopoverViewModel::totalsChanged);
    connect(m_totals, &TotalsRegion::workingDayHoursChanged, this, &LivePopoverViewModel::workingDayHoursChanged);
    connect(m_calendar, &CalendarRegion::selectedDateChanged, this, &LivePopoverViewModel::selectedDateChanged);
    connect(m_calendar, &CalendarRegion::calendarLoggedDataChanged, this,
            &LivePopoverViewModel::calendarLoggedDataChanged);
    connect(m_activities, &ActivitiesRegion::selectedSegmentsChanged, this,
            &LivePopoverViewModel::selectedSegmentsChanged);
    connect(m_activities, &ActivitiesRegion::isActivitiesListVisibleChanged, this,
            &LivePopoverViewModel::isActivitiesListVisibleChanged);
    connect(m_logging, &LoggingRegion::loggingSourceChanged, this, &LivePopoverViewModel::loggingSourceChanged);
    connect(m_logging, &LoggingRegion::errorChanged, this, &LivePopoverViewModel::errorChanged);
    connect(m_accountRegion, &AccountRegion::isLoggedInChanged, this, &LivePopoverViewModel::isLoggedInChanged);
    connect(m_accountRegion, &AccountRegion::profileChanged, this, &LivePopoverViewModel::profileChanged);
    connect(m_accountRegion, &AccountRegion::isSigningOutChanged, this, &LivePopoverViewModel::isSigningOutChanged);
    connect(m_accountRegion, &AccountRegion::realtimeChanged, this, &LivePopoverViewModel::realtimeChanged);
    connect(m_accountRegion, &AccountRegion::updateChanged, this, &LivePopoverViewModel::updateChanged);
}

void LivePopoverViewModel::setupBindings()
{
    // saveError re-reads the store on every call, so the queued signal needs to carry nothing.
    connect(&m_store, &SegmentStore::saveErrorChanged, this, &LivePopoverViewModel::saveErrorChanged,
            Qt::QueuedConnection);
    connect(&m_account, &PopoverAccount::isLoggedInChanged, this, &LivePopoverViewModel::deliverLoggedIn,
            Qt::QueuedConnection);
    connect(&m_account, &PopoverAccount::profileChanged, this, &LivePopoverViewModel::deliverProfile,
            Qt::QueuedConnection);
    // The calendar's ratios are fractions of the working day.
    connect(&m_account, &PopoverAccount::workDayLengthMinutesChanged, m_totals, &TotalsRegion::workingDayHoursChanged,
            Qt::QueuedConnection);
    // The same change also reloads the calendar, so its cells are recomputed against the new
    // length.
    connect(&m_account, &PopoverAccount::workDayLengthMinutesChanged, this,
            &LivePopoverViewModel::startCalendarLoad, Qt::QueuedConnection);
    connect(&m_tracker, &ProcessTracker::isRecordingChanged, this, &LivePopoverViewModel::deliverRecording,
            Qt::QueuedConnection);
    // The region reads the store's date when the queued call runs, not when the signal was
    // emitted.
    connect(&m_store, &SegmentStore::selectedDateChanged, m_calendar,
            [this] { m_calendar->setSelectedDate(m_store.selectedDate()); }, Qt::QueuedConnection);
    // Several store signals in one turn are one delivery: the list is read when it arrives.
    connect(&m_store, &SegmentStore::segmentsChanged, this, &LivePopoverViewModel::scheduleSegmentsDelivery);
    // deliverSegments arms this one-shot timer when a closed popover is within the gap, and
    // deliverDay stops it.
    m_heldDayDelivery.setSingleShot(true);
    connect(&m_heldDayDelivery, &QTimer::timeout, this, &LivePopoverViewModel::deliverDay);
    connect(&m_liveUpdates, &LiveUpdates::connectionChanged, m_accountRegion, &AccountRegion::realtimeChanged,
            Qt::QueuedConnection);
    // What keeps a sign-in from working: a locked keyring, a browser that did not open the sign-in page.
    const auto deliverNotices = [this] {
        m_accountRegion->setKeyringNotice(m_account.keyringNotice());
        m_accountRegion->setSignInAddress(m_session.signInAddress());
    };
    // Either source changing delivers both notices together; with the region as context, the
    // connections end when the region is destroyed.
    connect(&m_account, &PopoverAccount::keyringNoticeChanged, m_accountRegion, deliverNotices, Qt::QueuedConnection);
    connect(&m_session, &Session::signInAddressChanged, m_accountRegion, deliverNotices, Qt::QueuedConnection);
    // The queued calls below deliver the current values once, on the next turn, through the same
    // paths the change signals use.
    QMetaObject::invokeMethod(m_accountRegion, deliverNotices, Qt::QueuedConnection);

    QMetaObject::invokeMethod(this, &LivePopoverViewModel::deliverLoggedIn, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &LivePopoverViewModel::deliverProfile, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &LivePopoverViewModel::deliverRecording, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        m_calendar, [this] { m_calendar->setSelectedDate(m_store.selectedDate()); }, Qt::QueuedConnection);
    // The first segment delivery goes through the merging path, so a store change in the same turn
    // adds no second one.
    scheduleSegmentsDelivery();
    followSession();
    setupSocketHandlers();
}

void LivePopoverViewModel::deliverLoggedIn()
{
    const bool loggedIn = m_account.isLoggedIn();
    m_accountRegion->setLoggedIn(loggedIn);
    updateCurrentState();
    // Once logged in, a calendar load and a server sync start; a logout only updates the region
    // and the screen.
    if (loggedIn) {
        startCalendarLoad();
        startSync();
    }
}

void LivePopoverViewModel::deliverProfile()
{
    m_accountRegion->setProfile(m_account.userEmail(), m_account.displayName(), m_account.jobTitle());
}

void LivePopoverViewModel::deliverRecording()
{
    const bool recording = m_tracker.isRecording();
    // The signal fires only on a real change, but the screen state and the live clock are checked
    // again on every delivery.
    if (recording != m_isRecording) {
        m_isRecording = recording;
        Q_EMIT isRecordingChanged();
    }
    updateCurrentState();
    syncLiveClock();
}

void LivePopoverViewModel::scheduleSegmentsDelivery()
{
    // Many segmentsChanged signals in one turn queue a single deliverSegments; the flag is cleared
    // when that call runs.
    if (m_segmentsDeliveryPending)
        return;
    m_segmentsDeliveryPending = true;
    QMetaObject::invokeMethod(this, &LivePopoverViewModel::deliverSegments, Qt::QueuedConnection);
}

void LivePopoverViewModel::deliverSegments()
{
    // Cleared before any work, so a store change raised during this delivery queues another one.
    m_segmentsDeliveryPending = false;
    // The screen's state needs only whether the day has segments, and follows every change. The header and the
    // activity list walk the whole day: while the popover is closed, changes (a window switch, a script starting
    // and stopping recording) reach them at most once per closedDeliveryGap; a first change still goes at once.
    updateCurrentState();
    const qint64 gapMs = m_options.closedDeliveryGap.count();
    // With the popover closed, a 1000 ms gap and a delivery 300 ms ago, the timer is armed for 700
    // ms and nothing goes now. A timer that is already armed is left alone, so a burst still ends
    // in one delivery. An invalid m_lastDayDelivery means nothing has been delivered yet, so the
    // delivery goes through at once.
    if (!m_isPopoverShown && m_lastDayDelivery.isValid() && m_lastDayDelivery.elapsed() < gapMs) {
        if (!m_heldDayDelivery.isActive())
            m_heldDayDelivery.start(std::chrono::milliseconds(gapMs - m_lastDayDelivery.elapsed()));
        return;
    }
    deliverDay();
}

void LivePopoverViewModel::deliverHeldDay()
{
    // Delivers only when something is held, so opening the popover without a held change walks the
    // day no extra time.
    if (m_heldDayDelivery.isActive())
        deliverDay();
}

void LivePopoverViewModel::deliverDay()
{
    // This delivery becomes the point the next gap is measured from.
    m_heldDayDelivery.stop();
    m_lastDayDelivery.start();
    qCInfo(lcPopover, "[LivePopoverViewModel] Segments updated: %lld segments", static_cast<long long>(m_store.segments().size()));
    setSegmentsFromStore();
    updateLiveTotals();
    qCInfo(lcPopover, "[LivePopoverViewModel] AppGroups built: %lld groups (filtered from %lld segments)",
           static_cast<long long>(m_activities->groups().size()), static_cast<long long>(m_segments.size()));
}

void LivePopoverViewModel::setSegmentsFromStore()
{
    m_segments = m_store.segments();
    // Incremented on every reload, whether or not the list differs.
    ++m_segmentsRevision;
    const QSet<QString> &excluded = SegmentStore::excludedSystemProcesses();
    m_visibleSegments.clear();
    m_visibleSegments.reserve(m_segments.size());
    for (const Segment &s : std::as_const(m_segments))
        if (!excluded.contains(s.appName))
            m_visibleSegments.append(s);
    // Taken from the unfiltered list: a synced segment of an excluded application still counts.
    m_logging->setHasLoggedSegments(
        std::any_of(m_segments.cbegin(), m_segments.cend(), [](const Segment &s) { return s.isSynced(); }));
    Q_EMIT segmentsChanged();
}

void LivePopoverViewModel::loadInitialState()
{
    // Reads everything at once so the object is consistent right after construction; the queued
    // deliveries from setupBindings then repeat these reads.
    m_accountRegion->setLoggedIn(m_account.isLoggedIn());
    m_accountRegion->setProfile(m_account.userEmail(), m_account.displayName(), m_account.jobTitle());
    m_isRecording = m_tracker.isRecording();
    // An invalid store date keeps the time the calendar region was constructed with.
    if (m_store.selectedDate().isValid())
        m_calendar->setSelectedDate(m_store.selectedDate());
    setSegmentsFromStore();
    updateLiveTotals();
    if (isLoggedIn())
        startCalendarLoad();
    updateCurrentState();
    syncLiveClock();
    checkForUpdates();
}

// ---- Screen state

PopoverState LivePopoverViewModel::decideState(bool isLoggedIn, bool hasAccessibility, bool isUpdateRequired,
                                               bool isUpdateAvailable, bool updateDismissedForSession,
                                               bool isRecording, bool hasSegments)
{
    // Checks run in priority order and the first match wins. Logged in and trusted, with an
    // available update dismissed, not recording and no segments, gives LoggedInIdle; a required
    // update gives UpdateAvailable whatever the dismissal.
    if (!isLoggedIn)
        return PopoverState::NotLoggedIn;
    if (!hasAccessibility)
        return PopoverState::AccessibilityRequired;
    if (isUpdateRequired)
        return PopoverState::UpdateAvailable;
    if (isUpdateAvailable && !updateDismissedForSession)
        return PopoverState::UpdateAvailable;
    // Segments alone are enough for the recording screen, even with the tracker stopped.
    if (isRecording || hasSegments)
        return PopoverState::LoggedInRecording;
    return PopoverState::LoggedInIdle;
}

bool LivePopoverViewModel::hasAccessibilityPermission() const
{
    return m_windows.isTrusted(false);
}

void LivePopoverViewModel::updateCurrentState()
{
    const AccountRegion &account = *m_accountRegion;
    // Signed out, the permission is not asked (the state does not depend on it).
    const bool trusted = account.isLoggedIn() && hasAccessibilityPermission();
    const PopoverState next =
        decideState(account.isLoggedIn(), trusted, account.isUpdateRequired(), account.isUpdateAvailable(),
                    account.updateDismissedForSession(), m_isRecording, !m_store.segments().isEmpty());
    const PopoverState previous = m_currentState;
    // Only a real change updates the state, logs and emits.
    if (next != previous) {
        m_currentState = next;
        qCInfo(lcPopover, "[LivePopoverViewModel] State changed: %s → %s (isRecording=%s, segments=%lld, isLoggedIn=%s, "
               "hasAccessibility=%s, updateAvailable=%s, updateRequired=%s)",
               qUtf8Printable(Popover::popoverStateName(previous)), qUtf8Printable(Popover::popoverStateName(next)),
               boolText(m_isRecording), static_cast<long long>(m_store.segments().size()), boolText(account.isLoggedIn()),
               boolText(hasAccessibilityPermission()), boolText(account.isUpdateAvailable()),
               boolText(account.isUpdateRequired()));
        Q_EMIT currentStateChanged();
    }
    // Checked on every call, changed or not, so the poll runs only while the state is
    // AccessibilityRequired.
    if (m_currentState == PopoverState::AccessibilityRequired)
        startAccessibilityPolling();
    else
        stopAccessibilityPolling();
}

void LivePopoverViewModel::startAccessibilityPolling()
{
    if (m_accessibilityPollTimer)
        return;
    qCInfo(lcPopover, "[LivePopoverViewModel] Starting accessibility permission polling");
    // Once permission is granted, the poll stops itself, and the state is recomputed on a later
    // turn rather than inside this callback.
    m_accessibilityPollTimer = kelvoraRepeating(1.0, this, [this](RepeatingTimer *) {
        if (!hasAccessibilityPermission())
            return;
        qCInfo(lcPopover, "[LivePopoverViewModel] Accessibility permission granted!");
        stopAccessibilityPolling();
        QMetaObject::invokeMethod(this, &LivePopoverViewModel::updateCurrentState, Qt::QueuedConnection);
    });
}

void LivePopoverViewModel::stopAccessibilityPolling()
{
    if (!m_accessibilityPollTimer)
        return;
    qCInfo(lcPopover, "[LivePopoverViewModel] Stopping accessibility permission polling");
    // Deleted later: this may run inside the timer's own callback.
    m_accessibilityPollTimer->stop();
    m_accessibilityPollTimer->deleteLater();
    // Cleared at once, so accessibilityPollRunning reports false and a new poll can start straight
    // away.
    m_accessibilityPollTimer = nullptr;
}

// ---- Live clock

void LivePopoverViewModel::syncLiveClock()
{
    // An existing timer is kept, so repeated calls do not restart the tick.
    if (liveClockShouldRun(m_isRecording, m_isPopoverShown)) {
        if (!m_liveUpdateTimer)
            startLiveUpdateTimer();
    } else {
        stopLiveUpdateTimer();
    }
}

void LivePopoverViewModel::startLiveUpdateTimer()
{
    // Any previous timer is torn down first, so two never tick together.
    stopLiveUpdateTimer();
    // Each tick advances the totals' tick counter, then recomputes the header totals.
    m_liveUpdateTimer = kelvoraRepeating(1.0, this, [this](RepeatingTimer *) {
        m_totals->advanceTick();
        updateLiveTotals();
    });
}

void LivePopoverViewModel::stopLiveUpdateTimer()
{
    if (!m_liveUpdateTimer)
        return;
    m_liveUpdateTimer->stop();
    m_liveUpdateTimer->deleteLater();
    m_liveUpdateTimer = nullptr;
}

void LivePopoverViewModel::popoverDidShow()
{
    m_isPopoverShown = true;
    // Held segment changes go first, then the totals refresh, so the header is current before the
    // live clock starts.
    deliverHeldDay();
    updateLiveTotals();
    syncLiveClock();
    m_liveUpdates.popoverDidShow();
}

void LivePopoverViewModel::popoverDidClose()
{
    // From here on, day deliveries are held back by closedDeliveryGap.
    m_isPopoverShown = false;
    syncLiveClock();
    m_liveUpdates.popoverDidClose();
}

// ---- Simple actions

void LivePopoverViewModel::login()
{
    // The session's return value is not used here.
    static_cast<void>(m_session.signIn());
}

void LivePopoverViewModel::signup()
{
    // A URL missing from the configuration makes the action do nothing; the three below work the
    // same way.
    if (const auto url = Config::signupURL())
        m_urls.open(*url);
}

void LivePopoverViewModel::openDashboard()
{
    if (const auto url = Config::dashboardURL())
        m_urls.open(*url);
}

void LivePopoverViewModel::openProfileSettings()
{
    if (const auto url = Config::profileSettingsURL())
        m_urls.open(*url);
}

void LivePopoverViewModel::openDataStorageHelp()
{
    if (const auto url = Config::dataStorageHelpURL())
        m_urls.open(*url);
}

void LivePopoverViewModel::openSetupChecklist()
{
    Q_EMIT openSetupChecklistRequested(QStringLiteral("popover"));
}

bool LivePopoverViewModel::startRecording()
{
    // True only when the session's result reports recording.
    return m_session.startRecording().recording();
}

bool LivePopoverViewModel::stopRecording()
{
    return m_session.stopRecording();
}

void LivePopoverViewModel::toggleRecording()
{
    m_session.toggleRecording();
}

void LivePopoverViewModel::selectDate(const QDate &date)
{
    // The calendar region learns the new date through the store's queued selectedDateChanged.
    if (!date.isValid())
        return;
    m_store.setSelectedDate(date.startOfDay());
    startSync();
}

void LivePopoverViewModel::dismissError()
{
    m_logging->dismissError();
}

void LivePopoverViewModel::quitApp()
{
    qCInfo(lcPopover, "[LivePopoverViewModel] User requested app quit");
    // A view model built without a quit callback ignores the request.
    if (m_quit)
        m_quit();
}

void LivePopoverViewModel::toggleSelection(const QModelIndex &row)
{
    m_activities->toggleSelection(row);
}

std::optional<QUuid> LivePopoverViewModel::currentOpenId() const
{
    const auto &open = m_store.currentOpenSegment();
    // Empty when the store has no open segment.
    return open ? std::optional<QUuid>(open->id) : std::nullopt;
}

QString LivePopoverViewModel::displayedDay() const
{
    // With no valid date in the store, the key is today's on the application's clock.
    return Config::dayKey(m_store.selectedDate().isValid() ? m_store.selectedDate() : Clock::now());
}

void LivePopoverViewModel::startSync()
{
    // A detached task: it finishes on its own; a view model gone meanwhile is noticed after each await.
    syncWithServer();
}

void LivePopoverViewModel::startCalendarLoad()
{
    // The returned task is not awaited here; like the sync, it runs detached.
    loadCalendarDataFromServer();
}
