/*
 * Sends a desktop notification by one asynchronous D-Bus call to the standard notification
 * service. The reply is never awaited.
 */
#include "dbus_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace {
constexpr auto kDesktopEntry = "com.kelvora.Kelvora";
constexpr int kDefaultTimeout = -1;   // the server's own choice
} // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, QObject *parent) : Notifier(parent), m_bus(std::move(bus)) {}

void DBusNotifier::notify(const QString &title, const QString &body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry)}};
    // Notify's arguments in order: application name, replaces-id 0 for a new notification, icon,
    // summary, body, no actions, hints and timeout.
    call << QStringLiteral("Kelvora") << 0u << QString::fromLatin1(kDesktopEntry) << title << body << QStringList()
         << hints << kDefaultTimeout;
    // Asynchronous: a missing or slow notification server must never hold up the caller.
    m_bus.asyncCall(call);
}
