#pragma once
// Keeps small secrets (the session token) in the desktop's secret store, one item per service and account. A store
// that is locked or cannot be reached is never reported as "no item": the caller must not take it for signed out.
#include <QObject>
#include <QString>

struct SecretRead
{
    enum class State { found, missing, locked, unavailable };
    State state = State::missing;
    QString value;    // found
    QString reason;   // locked, unavailable: one line a person can act on

    [[nodiscard]] bool readable() const { return state == State::found || state == State::missing; }
};

class SecretStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual SecretRead read(const QString &service, const QString &account) = 0;
    // Replaces any item with the same service and account. "" on success, otherwise why not.
    [[nodiscard]] virtual QString store(const QString &service, const QString &account, const QString &value) = 0;
    // "" when no item is left (also when there was none), otherwise why not.
    [[nodiscard]] virtual QString clear(const QString &service, const QString &account) = 0;
    // Whether a call may wait on another process (a keyring that hangs): then it is made off the main thread, and
    // the three calls above must be safe to make from another thread than the store's.
    [[nodiscard]] virtual bool mayBlock() const { return false; }

Q_SIGNALS:
    // The store may have become readable (a collection was unlocked or changed, the service started): read again.
    void mayHaveChanged();
};
