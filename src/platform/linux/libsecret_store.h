#pragma once
// The session token in the Secret Service (org.freedesktop.secrets) through libsecret: schema "com.kelvora.Token",
// string attributes "service" and "account". Nothing here ever prompts: a locked keyring is reported as locked and
// read again when the service says a collection changed (unlocking does that) or when the service (re)appears.
#include "secret_store.h"

#include <QDBusConnection>

class LibsecretStore final : public SecretStore
{
    Q_OBJECT
public:
    explicit LibsecretStore(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    SecretRead read(const QString &service, const QString &account) override;
    QString store(const QString &service, const QString &account, const QString &value) override;
    QString clear(const QString &service, const QString &account) override;
    // libsecret's calls wait on the keyring's process; they keep no state here, so any thread may make them.
    [[nodiscard]] bool mayBlock() const override { return true; }

private Q_SLOTS:
    void onCollectionChanged();
};
