#pragma once
// Notifications through org.freedesktop.Notifications on the session bus, as application "Kelvora" with our
// desktop entry and icon, so the desktop files them under Kelvora (not under an anonymous sender).
#include "notifier.h"

#include <QDBusConnection>

class DBusNotifier final : public Notifier
{
    Q_OBJECT
public:
    explicit DBusNotifier(QDBusConnection bus, QObject *parent = nullptr);
    void notify(const QString &title, const QString &body) override;

private:
    QDBusConnection m_bus;
};
