/*
 * Implements the Linux side of the setup checklist: starting at login, notification readiness,
 * opening the desktop's settings panes and following the frontmost application. Outside a sandbox,
 * login start is a desktop entry written to the autostart folder. Inside Flatpak it goes through
 * the Background portal, whose asynchronous answer is kept in a small state file that
 * loginItemState reads back. Notification state chains two bus queries and an optional gsettings
 * run, all answered through callbacks. Options gathers the process's paths and flags once, and
 * disabledUnderTests short-circuits most actions.
 */
#include "linux_setup_system.h"

#include "config.h"
#include "log.h"
#include "platform_services.h"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");

// GNOME keeps one relocatable settings object per application that has notified, keyed by its desktop id.
const QString kGnomeNotificationSwitch =
    QStringLiteral("org.gnome.desktop.notifications.application:"
                   "/org/gnome/desktop/notifications/application/com-kelvora-kelvora/");

bool isGnomeLike(const QString &desktop) { return desktopIs(desktop, {"GNOME", "ubuntu", "Unity", "Budgie"}); }

// One argument of an Exec line: quoted when it holds a reserved character.
QString execArgument(const QString &arg)
{
    // Any one of these characters makes the whole argument quoted. Inside the quotes, the four
    // characters that stay special (double quote, backquote, dollar, backslash) get a backslash.
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    const bool quote = std::any_of(arg.begin(), arg.end(), [](QChar c) { return reserved.contains(c); });
    QString out;
    for (QChar c : arg) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        out += c;
    }
    // A % starts a field code in an Exec line, so each literal percent sign is doubled, quoted or
    // not.
    out.replace(u'%', QStringLiteral("%%"));
    if (quote)
        out = u'"' + out + u'"';
    // The string-value escape applies on top of the quoting.
    out.replace(u'\\', QStringLiteral("\\\\"));
    // Example: a path a\b with one backslash is quoted as "a\\b", then written to the file as
    // "a\\\\b", with four backslashes.
    return out;
}

// Keys of the [Desktop Entry] group, values unescaped only as far as booleans need.
QHash<QString, QString> desktopEntryKeys(const QByteArray &contents)
{
    QHash<QString, QString> keys;
    bool inGroup = false;
    // A group header sets inGroup, so keys under any other group are skipped. Lines with no '=',
    // with '=' first, or starting with '#' are skipped too. A repeated key keeps its last value.
    for (const QByteArray &raw : contents.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inGroup && eq > 0 && !line.startsWith(u'#'))
            keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return keys;
}

} // namespace

LinuxSetupSystem::Options LinuxSetupSystem::Options::forThisProcess(const QString &currentDesktop)
{
    Options o;
    o.autostartDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    o.currentDesktop = currentDesktop;
    // applicationFilePath needs an application object, so without one the path stays empty and
    // registerLoginItem refuses.
    o.executablePath = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    o.disabledUnderTests = Config::isRunningTests();
    // Every Flatpak sandbox has /.flatpak-info at its root.
    o.insideFlatpak = QFileInfo::exists(QStringLiteral("/.flatpak-info"));
    // loginItemState answers synchronously while the portal replies later, so the portal's last
    // answer is kept in this file.
    o.portalStateFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Kelvora/background-portal");
    return o;
}

LinuxSetupSystem::LinuxSetupSystem(WindowSystem &windows, Notifier &notifier, QDBusConnection bus, Options options,
                                   QObject *parent)
    : SetupSystem(parent), m_windows(windows), m_notifier(notifier), m_bus(std::move(bus)),
      m_options(std::move(options))
{
}

bool LinuxSetupSystem::isAccessibilityTrusted(bool prompt) { return m_windows.isTrusted(prompt); }
QString LinuxSetupSystem::accessibilityReason() const { return m_windows.untrustedReason(); }

// Exec holds only the program path, escaped by execArgument. X-GNOME-Autostart-enabled=true is the
// key autostartState checks.
QByteArray LinuxSetupSystem::autostartEntry(const QString &executable)
{
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Kelvora\n"
                             "Comment=Start Kelvora when you log in\n"
                             "Icon=com.kelvora.Kelvora\n"
                             "Exec=")
        + execArgument(executable).toUtf8()
        + QByteArrayLiteral("\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n"
                            "X-KDE-autostart-after=panel\n");
}

// No file means off, and so does Hidden=true or X-GNOME-Autostart-enabled=false, compared as exact
// strings. Anything else, including an entry with neither key, counts as on.
SetupLoginItemState LinuxSetupSystem::autostartState(const std::optional<QByteArray> &entry)
{
    if (!entry)
        return SetupLoginItemState::off;
    const auto keys = desktopEntryKeys(*entry);
    if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true")
        || keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return SetupLoginItemState::off;
    return SetupLoginItemState::on;
}

QString LinuxSetupSystem::autostartFile() const
{
    return m_options.autostartDir + u'/' + QLatin1String(kDesktopId) + QStringLiteral(".desktop");
}

SetupLoginItemState LinuxSetupSystem::loginItemState() const
{
    if (m_options.disabledUnderTests)
        return SetupLoginItemState::off;
    // In the sandbox, the state comes from the portal note: "on", "denied", or anything else
    // (missing or empty), which reads as off.
    if (m_options.insideFlatpak) {
        QFile note(m_options.portalStateFile);
        const QByteArray state = note.open(QIODevice::ReadOnly) ? note.readAll().trimmed() : QByteArray();
        // Refused once, the portal does not ask again: the person has to allow it in the desktop's settings.
        return state == "on"       ? SetupLoginItemState::on
               : state == "denied" ? SetupLoginItemState::requiresApproval
                                   : SetupLoginItemState::off;
    }
    QFile file(autostartFile());
    // An unreadable file counts as off, like a missing one.
    if (!file.open(QIODevice::ReadOnly))
        return SetupLoginItemState::off;
    return autostartState(file.readAll());
}

std::optional<QString> LinuxSetupSystem::registerLoginItem()
{
    if (m_options.disabledUnderTests)
        return kDisabledUnderTests;
    // Inside the sandbox our autostart folder is private to it.
    if (m_options.insideFlatpak) {
        requestBackground(true);
        return std::nullopt;
    }
    const QString &exe = m_options.executablePath;
    // A control character such as a newline would end the Exec line early, so such a path is
    // refused.
    if (exe.isEmpty() || std::any_of(exe.begin(), exe.end(), [](QChar c) { return c.unicode() < 0x20; }))
        return QStringLiteral("Kelvora's program file has no usable path");
    if (!QDir().mkpath(m_options.autostartDir))
        return QStringLiteral("cannot create %1").arg(m_options.autostartDir);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves any
    // earlier entry intact.
    QSaveFile file(autostartFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(autostartEntry(exe)) < 0 || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(autostartFile(), file.errorString());
    return std::nullopt;
}

std::optional<QString> LinuxSetupSystem::unregisterLoginItem()
{
    if (m_options.disabledUnderTests)
        return kDisabledUnderTests;
    if (m_options.insideFlatpak) {
        // The portal is asked to drop autostart and the note is emptied at once, without waiting
        // for the answer; an empty note reads as off.
        requestBackground(false);
        writePortalState({});
        return std::nullopt;
    }
    QFile file(autostartFile());
    // A missing file already means off, so it is not an error.
    if (file.exists() && !file.remove())
        return QStringLiteral("cannot remove %1: %2").arg(autostartFile(), file.errorString());
    return std::nullopt;
}

void LinuxSetupSystem::requestBackground(bool autostart)
{
    // The answer arrives as Response on a request object whose path we choose, so listen before asking.
    static int counter = 0;
    // The portal builds the request path from the token, so each request needs a fresh one. The
    // counter is shared by all instances.
    const QString token = QStringLiteral("kelvora%1").arg(++counter);
    // The path uses the caller's unique bus name without its leading colon and with dots as
    // underscores: ":1.42" becomes "1_42".
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    // Only the latest request is listened to; a Response to an earlier one is dropped.
    if (!m_pendingRequest.isEmpty())
        m_bus.disconnect({}, m_pendingRequest, QStringLiteral("org.freedesktop.portal.Request"),
                         QStringLiteral("Response"), this, SLOT(portalResponse(uint, QVariantMap)));
    m_pendingRequest = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    m_bus.connect({}, m_pendingRequest, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                  this, SLOT(portalResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Background"), QStringLiteral("RequestBackground"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("reason"), QStringLiteral("Start Kelvora when you log in")},
                              {QStringLiteral("autostart"), autostart},
                              {QStringLiteral("commandline"), QStringList{QStringLiteral("kelvora")}}};
    // The first argument is the parent window identifier; empty means none.
    call << QString() << options;
    // The method's own reply only names the request, so it is not awaited; the real answer arrives
    // in portalResponse.
    m_bus.asyncCall(call);
}

// A 0 response without a background key counts as granted, so only an explicit false records
// denied. Recording on needs autostart to be true. Response 1, or a 0 that grants background but
// not autostart, writes nothing and leaves the earlier note in place.
void LinuxSetupSystem::portalResponse(uint response, const QVariantMap &results)
{
    // 0: answered; 1: the person dismissed the question (it may be asked again); 2: refused or failed.
    if (response == 2 || (response == 0 && !results.value(QStringLiteral("background"), true).toBool()))
        writePortalState("denied");
    else if (response == 0 && results.value(QStringLiteral("autostart")).toBool())
        writePortalState("on");
}

void LinuxSetupSystem::writePortalState(const QByteArray &state) const
{
    // Write failures are not reported; loginItemState then reads whatever file remains.
    QDir().mkpath(QFileInfo(m_options.portalStateFile).path());
    QSaveFile note(m_options.portalStateFile);
    if (note.open(QIODevice::WriteOnly) && note.write(state) >= 0)
        (void)note.commit();
}

// No server means the question was never asked. A switch known to be off means refused, and a
// switch that is on or unknown (nullopt) counts as allowed.
SetupNotificationState LinuxSetupSystem::notificationStateFrom(bool serverPresent, std::optional<bool> desktopSwitch)
{
    if (!serverPresent)
        return SetupNotificationState::notAsked;
    if (desktopSwitch == false)
        return SetupNotificationState::refused;
    return SetupNotificationState::allowed;
}

void LinuxSetupSystem::serverPresent(std::function<void(bool)> done)
{
    // ask sends one org.freedesktop.DBus method without blocking; only NameHasOwner takes the
    // service name as its argument. The watcher schedules its own deletion, then hands its reply
    // to handle.
    auto ask = [this](const QString &method, auto handle) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), method);
        if (method == QLatin1String("NameHasOwner"))
            call << kNotificationsService;
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, handle](QDBusPendingCallWatcher *) {
            watcher->deleteLater();
            handle(watcher->reply());
        });
    };
    // A server that D-Bus would start on the first notification counts as present too.
    ask(QStringLiteral("NameHasOwner"), [ask, done](const QDBusMessage &reply) {
        // An error reply or a false answer moves on to the second query.
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool())
            return done(true);
        ask(QStringLiteral("ListActivatableNames"), [done](const QDBusMessage &names) {
            done(names.type() == QDBusMessage::ReplyMessage
                 && names.arguments().value(0).toStringList().contains(kNotificationsService));
        });
    });
}

void LinuxSetupSystem::desktopSwitch(std::function<void(std::optional<bool>)> done)
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    // Outside GNOME-like desktops, or without gsettings, there is no switch to read, and the
    // answer is nullopt.
    if (!isGnomeLike(m_options.currentDesktop) || gsettings.isEmpty())
        return later([done] { done(std::nullopt); });
    auto *process = new QProcess(this);
    connect(process, &QProcess::finished, this, [process, done](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        const QByteArray out = process->readAllStandardOutput().trimmed();
        // A failed run, or output other than true or false, gives nullopt, which
        // notificationStateFrom treats as allowed.
        if (status != QProcess::NormalExit || code != 0 || (out != "true" && out != "false"))
            return done(std::nullopt);   // no such schema: this GNOME has no per-application switch
        done(out == "true");
    });
    connect(process, &QProcess::errorOccurred, this, [process, done](QProcess::ProcessError error) {
        // After FailedToStart, finished is never emitted, so the answer is given here; other
        // errors leave it to finished.
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            done(std::nullopt);
        }
    });
    // Runs gsettings get with the relocatable schema and path, which prints true or false for this
    // application's switch.
    process->start(gsettings, {QStringLiteral("get"), kGnomeNotificationSwitch, QStringLiteral("enable")});
}

void LinuxSetupSystem::notificationState(std::function<void(SetupNotificationState)> done)
{
    if (m_options.disabledUnderTests)
        return later([done] { done(SetupNotificationState::notAsked); });
    // The switch is read only once a server is known to be present.
    serverPresent([this, done](bool present) {
        if (!present)
            return done(notificationStateFrom(false, std::nullopt));
        desktopSwitch([done](std::optional<bool> on) { done(notificationStateFrom(true, on)); });
    });
}

void LinuxSetupSystem::requestNotificationPermission(std::function<void(bool granted)> done)
{
    if (m_options.disabledUnderTests)
        return later([done] { done(false); });
    // There is no permission to ask for: one notification shows the person where Kelvora's notices appear.
    notificationState([this, done](SetupNotificationState state) {
        if (state == SetupNotificationState::notAsked) {
            qCInfo(lcSetup, "[SetupChecklist] Notification request failed: no notification server is running");
            return done(false);
        }
        // Only the allowed state shows a notification; refused answers false without showing one.
        if (state == SetupNotificationState::allowed)
            m_notifier.notify(QStringLiteral("Kelvora"), QStringLiteral("Kelvora's notices will appear here."));
        done(state == SetupNotificationState::allowed);
    });
}

QStringList LinuxSetupSystem::settingsCommand(SettingsPane pane, const QString &desktop)
{
    // Only GNOME-like and KDE desktops have known panes. Any other desktop, and the Accessibility
    // pane, gives an empty list, which openSettings turns into false.
    const bool gnome = isGnomeLike(desktop);
    const bool kde = desktopIs(desktop, {"KDE"});
    switch (pane) {
    case SettingsPane::Notifications:
        if (gnome)
            return {QStringLiteral("gnome-control-center"), QStringLiteral("notifications")};
        if (kde)
            return {QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications")};
        break;
    case SettingsPane::LoginItems:
        if (gnome)
            return {QStringLiteral("gnome-control-center"), QStringLiteral("applications")};
        if (kde)
            return {QStringLiteral("systemsettings"), QStringLiteral("kcm_autostart")};
        break;
    case SettingsPane::Accessibility:
        // Reading windows depends on the session type, not on a switch in any settings application.
        break;
    }
    return {};
}

bool LinuxSetupSystem::openSettings(SettingsPane pane)
{
    const QStringList command = settingsCommand(pane, m_options.currentDesktop);
    if (m_options.disabledUnderTests || command.isEmpty())
        return false;
    // The program is looked up in PATH first, so a desktop without it gives false rather than a
    // failed start.
    const QString program = QStandardPaths::findExecutable(command.first());
    return !program.isEmpty() && QProcess::startDetached(program, command.mid(1));
}

void LinuxSetupSystem::startObservingFrontmostApp(std::function<void(std::optional<QString>)> handler)
{
    // Only one observation runs at a time: while m_frontmost holds a connection, later calls are
    // ignored, their handler included.
    if (m_options.disabledUnderTests || m_frontmost)
        return;
    m_frontmost = connect(&m_windows, &WindowSystem::applicationActivated, this, [this, handler] {
        const auto app = m_windows.frontmostApplication();
        // No frontmost application, or one without a bundle identifier, reaches the handler as
        // nullopt.
        handler(app ? app->bundleIdentifier : std::nullopt);
    });
}

void LinuxSetupSystem::stopObservingFrontmostApp()
{
    disconnect(m_frontmost);
    // Clearing the handle lets startObservingFrontmostApp connect again.
    m_frontmost = {};
}

QString LinuxSetupSystem::homeDirectory() const { return QDir::homePath(); }
