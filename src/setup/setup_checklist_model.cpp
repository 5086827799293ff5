/*
 * Holds the setup checklist's state and turns system, account and settings queries into that
 * state, with pure static rules deciding each state and action. Every state change reaches the
 * view through the single stateChanged signal. refresh() rebuilds the state synchronously, except
 * for notification state, which arrives later through a callback. start() adds a one-second poll
 * and a frontmost-app observer, and stop() or the destructor removes them. handleLaunch() is meant
 * to run once per launch; it reads and writes the persisted first-run and open-at-login keys.
 */
#include "setup_checklist_model.h"

#include "clock.h"
#include "log.h"
#include "repeating_timer.h"

#include <QDir>
#include <QGuiApplication>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace {

// The time after returning from system settings without being trusted at which the permission is
// suspected to be stale.
constexpr qint64 kStaleAfterMs = 3000;

// The states' texts are their case names.
template <typename E> using Names = std::initializer_list<std::pair<E, const char *>>;
const Names<SetupAccessibilityState> kAccessibilityNames{{SetupAccessibilityState::granted, "granted"},
                                                         {SetupAccessibilityState::notGranted, "notGranted"},
                                                         {SetupAccessibilityState::staleSuspected, "staleSuspected"}};
const Names<SetupNotificationState> kNotificationNames{{SetupNotificationState::allowed, "allowed"},
                                                       {SetupNotificationState::refused, "refused"},
                                                       {SetupNotificationState::notAsked, "notAsked"}};
const Names<SetupLoginItemState> kLoginItemNames{{SetupLoginItemState::on, "on"},
                                                 {SetupLoginItemState::off, "off"},
                                                 {SetupLoginItemState::requiresApproval, "requiresApproval"}};
const Names<SetupLoginDefault> kLoginDefaultNames{{SetupLoginDefault::owed, "owed"},
                                                  {SetupLoginDefault::settled, "settled"},
                                                  {SetupLoginDefault::notApplicable, "notApplicable"}};

// A value missing from the table gives an empty string.
template <typename E> QString caseName(E value, Names<E> names)
{
    for (const auto &[v, name] : names)
        if (v == value)
            return QLatin1String(name);
    return {};
}

} // namespace

SetupChecklistModel::SetupChecklistModel(SetupSystem &system, SetupAccount &account, QSettings &defaults,
                                         const SetupInstallTrace &installTrace, QObject *parent)
    : QObject(parent), m_system(system), m_account(account), m_defaults(defaults), m_installTrace(installTrace)
{
    // Returning to the app matters only when a GUI application exists, which lets the
    // stale-permission check run in non-GUI contexts.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                noteReturnedToApp();
        });
    // Fills the state at construction, so the properties are meaningful before start() is called.
    refresh();
}

// Stops the timer and the frontmost-app observer, so neither calls back into a destroyed model.
SetupChecklistModel::~SetupChecklistModel() { stop(); }

// ---- rules

SetupAccessibilityState SetupChecklistModel::accessibilityState(bool trusted, std::optional<qint64> pressedAtMs,
                                                                std::optional<qint64> returnedAtMs, qint64 nowMs)
{
    if (trusted)
        return SetupAccessibilityState::granted;
    // Staleness needs a press and a later return. For example, pressed at 1000 and returned at
    // 5000 gives notGranted at now 7000 (2000 ms) and staleSuspected from now 8000.
    if (!pressedAtMs || !returnedAtMs || *returnedAtMs < *pressedAtMs)
        return SetupAccessibilityState::notGranted;
    return nowMs - *returnedAtMs >= kStaleAfterMs ? SetupAccessibilityState::staleSuspected
                                                  : SetupAccessibilityState::notGranted;
}

bool SetupChecklistModel::isDoneAvailable(bool signedIn, SetupAccessibilityState accessibility)
{
    return signedIn && accessibility == SetupAccessibilityState::granted;
}

bool SetupChecklistModel::shouldOpenAtLaunch(bool signedIn, bool accessibilityTrusted)
{
    // The checklist opens at launch when either sign-in or trust is missing.
    return !signedIn || !accessibilityTrusted;
}

bool SetupChecklistModel::iconClickOpensChecklist(bool signedIn, bool accessibilityTrusted)
{
    // Only the signed-in but untrusted case sends an icon click to the checklist.
    return signedIn && !accessibilityTrusted;
}

SetupLoginDefault SetupChecklistModel::loginDefaultAtLaunch(bool firstRunSeen, bool signedIn, bool earlierRunTrace,
                                                            std::optional<SetupLoginDefault> stored)
{
    // A stored value wins, so an owed default whose registration failed is retried on the next
    // launch.
    if (stored)
        return *stored;
    // Any sign of an earlier use means the user is not new, so the new-install default does not
    // apply.
    if (firstRunSeen || earlierRunTrace || signedIn)
        return SetupLoginDefault::notApplicable;
    return SetupLoginDefault::owed;
}

bool SetupChecklistModel::shouldApplyLoginDefault(SetupLoginDefault value, const QString &executablePath,
                                                  const QString &home)
{
    return value == SetupLoginDefault::owed && isInstalledLocation(executablePath, home);
}

bool SetupChecklistModel::isInstalledLocation(const QString &executablePath, const QString &home)
{
    // Normalising first means "/usr/lib/../bin/x" is judged as "/usr/bin/x".
    const QString path = QDir::cleanPath(executablePath);
    // Mounted images (AppImage) and removable media come and go: starting from there at login would fail.
    if (path.contains(QLatin1String("/.mount_")) || path.startsWith(QLatin1String("/media/"))
        || path.startsWith(QLatin1String("/run/media/")))
        return false;
    for (const char *prefix : {"/usr/", "/opt/", "/app/"})
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    // With home "/home/a", "/home/a/.local/bin/app" counts as installed; with an empty home only
    // the fixed prefixes count.
    return !home.isEmpty() && path.startsWith(QDir::cleanPath(home) + QStringLiteral("/.local/"));
}

bool SetupChecklistModel::isSystemSettings(const std::optional<QString> &appId)
{
    if (!appId)
        return false;
    // The desktops' settings applications, by desktop-file id or window class.
    static const QStringList ids{
        QStringLiteral("org.gnome.Settings"),     QStringLiteral("gnome-control-center"),
        QStringLiteral("org.kde.systemsettings"), QStringLiteral("systemsettings"),
        QStringLiteral("kcmshell6"),              QStringLiteral("kcmshell5"),
        QStringLiteral("xfce-settings-manager"),  QStringLiteral("xfce4-settings-manager"),
        QStringLiteral("cinnamon-settings"),      QStringLiteral("mate-control-center"),
        QStringLiteral("budgie-control-center"),  QStringLiteral("lxqt-config"),
    };
    // Matching ignores case, so window classes written in any case still match.
    return ids.contains(*appId, Qt::CaseInsensitive);
}

SetupChecklistModel::AccessibilityAction SetupChecklistModel::accessibilityAction(bool promptedThisLaunch)
{
    // The system prompt is used once per launch; later presses open the settings page instead.
    return promptedThisLaunch ? AccessibilityAction::openSettings : AccessibilityAction::systemPrompt;
}

SetupChecklistModel::NotificationAction SetupChecklistModel::notificationAction(SetupNotificationState state)
{
    switch (state) {
    case SetupNotificationState::notAsked:
        return NotificationAction::requestPermission;
    case SetupNotificationState::refused:
        return NotificationAction::openSettings;
    case SetupNotificationState::allowed:
        break;
    }
    // Allowed needs no action.
    return NotificationAction::none;
}

SetupChecklistModel::LoginItemAction SetupChecklistModel::loginItemAction(SetupLoginItemState state)
{
    // Both on and off toggle; only requiresApproval sends the user to settings.
    return state == SetupLoginItemState::requiresApproval ? LoginItemAction::openSettings : LoginItemAction::toggle;
}

SetupChecklistModel::AfterLogStep SetupChecklistModel::afterLogNotificationStep(SetupNotificationState state,
                                                                                bool alreadyHandled)
{
    if (alreadyHandled)
        return AfterLogStep::nothing;
    // Every unhandled state except notAsked is only marked as handled, so a user who already chose
    // is never prompted.
    return state == SetupNotificationState::notAsked ? AfterLogStep::ask : AfterLogStep::markHandled;
}

QString SetupChecklistModel::describeLoginItemError(const QString &error, bool turningOn)
{
    return (turningOn ? QStringLiteral("Couldn't turn on Open at login: ")
                      : QStringLiteral("Couldn't turn off Open at login: "))
        + error;
}

QString SetupChecklistModel::text(SetupLoginDefault value) { return caseName(value, kLoginDefaultNames); }

// Unknown or empty text gives nullopt, which loginDefaultAtLaunch treats as nothing stored.
std::optional<SetupLoginDefault> SetupChecklistModel::loginDefaultFromText(const QString &value)
{
    for (const auto &[d, name] : kLoginDefaultNames)
        if (value == QLatin1String(name))
            return d;
    return std::nullopt;
}

// ---- state

QString SetupChecklistModel::accessibilityName() const { return caseName(m_accessibility, kAccessibilityNames); }
QString SetupChecklistModel::notificationsName() const { return caseName(m_notifications, kNotificationNames); }
QString SetupChecklistModel::loginItemName() const { return caseName(m_loginItem, kLoginItemNames); }

void SetupChecklistModel::setNotifications(SetupNotificationState state)
{
    if (m_notifications == state)
        return;
    m_notifications = state;
    Q_EMIT stateChanged();
}

void SetupChecklistModel::setLoginItemError(std::optional<QString> error)
{
    if (m_loginItemError == error)
        return;
    m_loginItemError = std::move(error);
    Q_EMIT stateChanged();
}

bool SetupChecklistModel::installedHere() const
{
    return isInstalledLocation(m_system.executablePath(), m_system.homeDirectory());
}

void SetupChecklistModel::refresh()
{
    // Notification state is left out of this snapshot because it arrives asynchronously and
    // setNotifications emits on its own.
    const auto before = std::tuple(m_isSignedIn, m_accessibility, m_accessibilityReason, m_loginItem, m_loginItemError,
                                   m_keyringNotice, m_signInAddress);
    m_isSignedIn = m_account.isSignedIn();
    m_keyringNotice = m_account.keyringNotice();
    m_signInAddress = m_account.signInAddress();
    m_accessibility = accessibilityState(m_system.isAccessibilityTrusted(false), m_accessibilityPressedAt,
                                         m_returnedToAppAt, Clock::nowMs());
    m_accessibilityReason = m_system.accessibilityReason();
    m_loginItem = m_system.loginItemState();
    // A working login item clears any earlier registration error.
    if (m_loginItem == SetupLoginItemState::on)
        m_loginItemError.reset();
    // The checklist polls every second: tell the view only when something changed.
    if (before != std::tuple(m_isSignedIn, m_accessibility, m_accessibilityReason, m_loginItem, m_loginItemError,
                             m_keyringNotice, m_signInAddress))
        Q_EMIT stateChanged();

    // Without notification support, the state is pinned to notAsked and nothing is queried.
    if (!m_system.canUseNotifications()) {
        setNotifications(SetupNotificationState::notAsked);
        return;
    }
    // The callback may arrive after the model is gone; the guarded pointer drops the answer in
    // that case.
    m_system.notificationState([self = QPointer(this)](SetupNotificationState state) {
        if (self)
            self->setNotifications(state);
    });
}

void SetupChecklistModel::start()
{
    refresh();
    // A second start() only refreshes, so the timer and the observer are never duplicated.
    if (m_pollTimer)
        return;
    m_system.startObservingFrontmostApp([self = QPointer(this)](const std::optional<QString> &appId) {
        // Activation is recorded only for the desktops' settings applications listed in
        // isSystemSettings.
        if (self && isSystemSettings(appId))
            self->noteSystemSettingsActivated();
    });
    m_pollTimer = kelvoraRepeating(1.0, this, [this](RepeatingTimer *) { refresh(); });
    // isPolling has just become true.
    Q_EMIT stateChanged();
}

void SetupChecklistModel::stop()
{
    const bool wasPolling = m_pollTimer != nullptr;
    delete m_pollTimer;
    m_pollTimer = nullptr;
    m_system.stopObservingFrontmostApp();
    // Emits only when polling actually stopped, so repeated stop() calls stay silent.
    if (wasPolling)
        Q_EMIT stateChanged();
}

// ---- accessibility and the stale-permission times

void SetupChecklistModel::performAccessibilityAction()
{
    // Asking for trust with true is what shows the system prompt; its result is ignored because
    // refresh() reads trust again.
    if (accessibilityAction(m_promptedThisLaunch) == AccessibilityAction::systemPrompt) {
        m_promptedThisLaunch = true;
        (void)m_system.isAccessibilityTrusted(true);
    } else {
        m_system.openSettings(SetupSystem::SettingsPane::Accessibility);
    }
    // Restarts the stale-permission sequence from this press: settings must be activated again,
    // and the app returned to, before staleness can be suspected.
    m_accessibilityPressedAt = Clock::nowMs();
    m_systemSettingsActivatedAt.reset();
    m_returnedToAppAt.reset();
    refresh();
}

void SetupChecklistModel::noteSystemSettingsActivated()
{
    const qint64 now = Clock::nowMs();
    // Settings activations are ignored unless accessibility was pressed first and the clock did
    // not run backwards.
    if (m_accessibilityPressedAt && now >= *m_accessibilityPressedAt)
        m_systemSettingsActivatedAt = now;
}

void SetupChecklistModel::noteReturnedToApp()
{
    const qint64 now = Clock::nowMs();
    // A return counts only after press and settings activation, so ordinary window switching never
    // leads to staleSuspected.
    if (!m_accessibilityPressedAt || !m_systemSettingsActivatedAt || now < *m_accessibilityPressedAt)
        return;
    m_returnedToAppAt = now;
    refresh();
}

// ---- notifications

void SetupChecklistModel::performNotificationAction()
{
    switch (notificationAction(m_notifications)) {
    case NotificationAction::requestPermission:
        requestNotificationPermission();
        break;
    case NotificationAction::openSettings:
        m_system.openSettings(SetupSystem::SettingsPane::Notifications);
        break;
    case NotificationAction::none:
        break;
    }
}

void SetupChecklistModel::requestNotificationPermission()
{
    if (!m_system.canUseNotifications()) {
        // refresh() will set notAsked here; it is queued, so it runs after this call returns
        // instead of inside it.
        QMetaObject::invokeMethod(this, &SetupChecklistModel::refresh, Qt::QueuedConnection);
        return;
    }
    m_system.requestNotificationPermission([self = QPointer(this)](bool) {
        if (self)
            self->refresh();
    });
}

void SetupChecklistModel::noteLogSucceeded()
{
    const QString handledKey = QLatin1String(kNotificationsAfterLogHandledKey);
    // The in-flight flag keeps several quick successful logs from starting parallel notification
    // queries.
    if (!m_system.canUseNotifications() || m_afterLogCheckInFlight || m_defaults.value(handledKey, false).toBool())
        return;
    m_afterLogCheckInFlight = true;
    m_system.notificationState([self = QPointer(this)](SetupNotificationState state) {
        if (SetupChecklistModel *model = self.get())
            model->finishAfterLogCheck(state);
    });
}

void SetupChecklistModel::finishAfterLogCheck(SetupNotificationState state)
{
    m_afterLogCheckInFlight = false;
    const QString handledKey = QLatin1String(kNotificationsAfterLogHandledKey);
    // The key is read again because it may have been set while the query was pending.
    const AfterLogStep step = afterLogNotificationStep(state, m_defaults.value(handledKey, false).toBool());
    if (step == AfterLogStep::nothing)
        return;
    // Both ask and markHandled persist the key, so this check runs at most once per settings
    // store.
    m_defaults.setValue(handledKey, true);
    if (step == AfterLogStep::ask) {
        qCInfo(lcSetup, "[SetupChecklist] Asking for notifications after a successful Log");
        requestNotificationPermission();
    }
}

// ---- open at login

void SetupChecklistModel::performLoginItemAction()
{
    // In the approval state a toggle cannot help, so settings open instead.
    if (loginItemAction(m_loginItem) == LoginItemAction::openSettings)
        m_system.openSettings(SetupSystem::SettingsPane::LoginItems);
    else
        setOpenAtLogin(!isOpenAtLoginOn());
}

void SetupChecklistModel::setOpenAtLogin(bool on)
{
    // Registering from a temporary or removable location is refused with a message, and no
    // registration is tried.
    if (on && !installedHere()) {
        setLoginItemError(kNotInstalledMessage);
        refresh();
        return;
    }
    // Stored before trying, so an explicit user choice, even one that fails, ends the launch-time
    // default for good.
    m_defaults.setValue(QLatin1String(kOpenAtLoginDefaultKey), text(SetupLoginDefault::settled));
    const std::optional<QString> error = on ? m_system.registerLoginItem() : m_system.unregisterLoginItem();
    if (error) {
        setLoginItemError(describeLoginItemError(*error, on));
        qCInfo(lcSetup, "[SetupChecklist] Open at login %s failed: %s", on ? "register" : "unregister", qUtf8Printable(*error));
    } else {
        setLoginItemError(std::nullopt);
    }
    refresh();
}

void SetupChecklistModel::setTrayMissing(bool missing)
{
    if (m_trayMissing == missing)
        return;
    m_trayMissing = missing;
    Q_EMIT stateChanged();
}

bool SetupChecklistModel::handleLaunch()
{
    const bool signedIn = m_account.isSignedIn();
    const bool trusted = m_system.isAccessibilityTrusted(false);
    const bool firstRunSeen = m_defaults.value(QLatin1String(kFirstRunSeenKey), false).toBool();
    const auto stored = loginDefaultFromText(m_defaults.value(QLatin1String(kOpenAtLoginDefaultKey)).toString());

    // A new install with nothing stored, no first run, no earlier trace and no sign-in comes out
    // as owed.
    SetupLoginDefault value =
        loginDefaultAtLaunch(firstRunSeen, signedIn, m_installTrace.hasEarlierRunTrace(), stored);
    if (shouldApplyLoginDefault(value, m_system.executablePath(), m_system.homeDirectory())) {
        if (const auto error = m_system.registerLoginItem()) {
            setLoginItemError(describeLoginItemError(*error, true));
            qCInfo(lcSetup, "[SetupChecklist] Open at login default failed, still owed: %s", qUtf8Printable(*error));
        } else {
            setLoginItemError(std::nullopt);
            qCInfo(lcSetup, "[SetupChecklist] Open at login switched on (new install default)");
            // Only a successful registration settles the default; on failure owed is written back,
            // so the next launch retries.
            value = SetupLoginDefault::settled;
        }
    }
    m_defaults.setValue(QLatin1String(kOpenAtLoginDefaultKey), text(value));
    // Set after the login-default decision, which had to read its earlier value.
    m_defaults.setValue(QLatin1String(kFirstRunSeenKey), true);
    refresh();
    // Uses the values read at the start of this call, before any refresh.
    return shouldOpenAtLaunch(signedIn, trusted);
}
