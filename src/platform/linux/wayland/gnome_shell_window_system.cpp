#include "gnome_shell_window_system.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {
const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kPath = QStringLiteral("/com/kelvora/FocusedWindow");
const QString kInterface = QStringLiteral("com.kelvora.FocusedWindow");
constexpr int kDBusTimeoutMs = 1000;
} // namespace

GnomeShellWindowSystem::GnomeShellWindowSystem(QDBusConnection bus, DesktopEntryIndex index, QObject *parent)
    : WindowSystem(parent), m_bus(std::move(bus)), m_focus(std::move(index)),
      m_watcher(kShell, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    m_bus.connect(kShell, kPath, kInterface, QStringLiteral("Changed"), this,
                  SLOT(changed(QString, QString, uint)));
    // GNOME Shell restarted (or left): what it said before no longer holds.
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &GnomeShellWindowSystem::ask);
    ask();
}

void GnomeShellWindowSystem::ask()
{
    m_trusted = false;
    (void)m_focus.report(std::nullopt);
    const QDBusMessage reply =
        m_bus.call(QDBusMessage::createMethodCall(kShell, kPath, kInterface, QStringLiteral("Get")), QDBus::Block,
                   kDBusTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 3) {
        const QVariantList a = reply.arguments();
        changed(a[0].toString(), a[1].toString(), a[2].toUInt());
        return;
    }
    const QDBusError::ErrorType error = QDBusError(reply).type();
    if (!m_bus.isConnected() || error == QDBusError::ServiceUnknown || error == QDBusError::NoReply
        || error == QDBusError::Timeout) {
        m_reason = QStringLiteral("Kelvora cannot reach GNOME Shell on the session bus, so it cannot see which "
                                  "window is in front. It will try again when GNOME Shell is back.");
        return;
    }
    m_reason = extensionReason();
}

QString GnomeShellWindowSystem::extensionReason() const
{
    QDBusMessage versionCall = QDBusMessage::createMethodCall(kShell, QStringLiteral("/org/gnome/Shell"),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
    versionCall << kShell << QStringLiteral("ShellVersion");
    const QDBusMessage version = m_bus.call(versionCall, QDBus::Block, kDBusTimeoutMs);
    const QString shellVersion = version.arguments().value(0).value<QDBusVariant>().variant().toString();
    // The extension comes in the two formats GNOME Shell has loaded since 42; older Shells load neither.
    if (const int major = shellVersion.section(u'.', 0, 0).toInt(); major > 0 && major < 42) {
        return QStringLiteral("Kelvora's GNOME Shell extension needs GNOME 42 or later, and this is GNOME %1: to "
                              "record windows, log out and choose the \"GNOME on Xorg\" session on the login screen "
                              "(the gear button under your name).")
            .arg(shellVersion);
    }
    const QString uuid = QLatin1String(kExtensionUuid);
    QDBusMessage infoCall = QDBusMessage::createMethodCall(kShell, QStringLiteral("/org/gnome/Shell"),
                                                           QStringLiteral("org.gnome.Shell.Extensions"),
                                                           QStringLiteral("GetExtensionInfo"));
    infoCall << uuid;
    const QDBusMessage reply = m_bus.call(infoCall, QDBus::Block, kDBusTimeoutMs);
    const QVariantMap info = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    // GNOME Shell's extension states: 1 enabled, 2 disabled, 3 error, 4 out of date, 6 initialized.
    switch (info.value(QStringLiteral("state")).toInt()) {
    case 2:
    case 6:
        return QStringLiteral("GNOME shows other windows only to its extensions. Turn on Kelvora's GNOME Shell "
                              "extension with this command: gnome-extensions enable %1")
            .arg(uuid);
    case 3:
        return QStringLiteral("GNOME Shell could not start Kelvora's extension (%1). Reinstall Kelvora, then log "
                              "out and in again.")
            .arg(info.value(QStringLiteral("error")).toString());
    case 4:
        return QStringLiteral("The Kelvora GNOME Shell extension installed here is made for another GNOME version "
                              "than this GNOME %1. Install the Kelvora package made for this system, then log out "
                              "and in again.")
            .arg(shellVersion);
    default:   // unknown to this session: installed (or turned on) after it started
        return QStringLiteral("GNOME shows other windows only to its extensions. Turn on Kelvora's GNOME Shell "
                              "extension with this command, then log out and in again (GNOME finds newly installed "
                              "extensions when you log in): gnome-extensions enable %1")
            .arg(uuid);
    }
}

bool GnomeShellWindowSystem::isTrusted(bool /*prompt: GNOME has no permission prompt for this*/)
{
    if (!m_trusted)
        ask();
    return m_trusted;
}

void GnomeShellWindowSystem::changed(const QString &appId, const QString &title, uint pid)
{
    // Hearing from the extension proves it is on, also when it was turned on after we asked.
    m_trusted = true;
    m_reason.clear();
    std::optional<ReportedFocus::Window> window;
    if (!appId.isEmpty())   // empty: no window has the focus
        window = ReportedFocus::Window{appId, {}, title, static_cast<qint64>(pid)};
    if (m_focus.report(std::move(window)))
        Q_EMIT applicationActivated();
    else if (m_focus.takeWindowChange())
        Q_EMIT focusedWindowChanged();
}

std::optional<FrontmostApplication> GnomeShellWindowSystem::frontmostApplication()
{
    return m_focus.frontmostApplication();
}

std::optional<QString> GnomeShellWindowSystem::focusedWindowTitle(qint64 processIdentifier)
{
    return m_focus.focusedWindowTitle(processIdentifier);
}
