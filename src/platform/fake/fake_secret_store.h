#pragma once
// A SecretStore for tests: items in memory, and a switch that makes it locked or unreachable. As a store that may
// block, it is called off the main thread and can be made to hang, as a stopped keyring does, until released.
#include "secret_store.h"

#include <QMap>
#include <QMutex>
#include <QWaitCondition>
#include <utility>

class FakeSecretStore final : public SecretStore
{
    Q_OBJECT
public:
    using SecretStore::SecretStore;

    SecretRead read(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        waitWhileHeld();
        ++m_reads;
        if (m_blocked != SecretRead::State::found)
            return {m_blocked, {}, m_reason};
        const auto it = m_items.constFind({service, account});
        if (it == m_items.cend())
            return {SecretRead::State::missing, {}, {}};
        return {SecretRead::State::found, *it, {}};
    }
    QString store(const QString &service, const QString &account, const QString &value) override
    {
        QMutexLocker lock(&m_mutex);
        waitWhileHeld();
        if (m_blocked != SecretRead::State::found)
            return m_reason;
        m_items.insert({service, account}, value);
        return {};
    }
    QString clear(const QString &service, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        waitWhileHeld();
        if (m_blocked != SecretRead::State::found)
            return m_reason;
        m_items.remove({service, account});
        return {};
    }

    [[nodiscard]] bool mayBlock() const override { return m_mayBlock; }
    // Before the store's users are made: whether they call it off their thread.
    void setMayBlock(bool mayBlock) { m_mayBlock = mayBlock; }
    // Calls wait from now until release(), as with a keyring whose process is stopped.
    void hold()
    {
        QMutexLocker lock(&m_mutex);
        m_held = true;
    }
    void release()
    {
        QMutexLocker lock(&m_mutex);
        m_held = false;
        m_released.wakeAll();
    }

    // locked or unavailable with a reason; found means "works".
    void block(SecretRead::State state, QString reason)
    {
        QMutexLocker lock(&m_mutex);
        m_blocked = state;
        m_reason = std::move(reason);
    }
    void unblock()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_blocked = SecretRead::State::found;
        }
        Q_EMIT mayHaveChanged();
    }

    void put(const QString &service, const QString &account, const QString &value)
    {
        QMutexLocker lock(&m_mutex);
        m_items.insert({service, account}, value);
    }
    [[nodiscard]] bool has(const QString &service, const QString &account) const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.contains({service, account});
    }
    [[nodiscard]] QString value(const QString &service, const QString &account) const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.value({service, account});
    }
    [[nodiscard]] int reads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }

private:
    void waitWhileHeld()
    {
        while (m_held)
            m_released.wait(&m_mutex);
    }

    mutable QMutex m_mutex;
    QWaitCondition m_released;
    bool m_held = false;
    bool m_mayBlock = false;
    QMap<std::pair<QString, QString>, QString> m_items;
    SecretRead::State m_blocked = SecretRead::State::found;
    QString m_reason;
    int m_reads = 0;
};
