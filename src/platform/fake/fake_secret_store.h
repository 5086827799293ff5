#pragma once
// A SecretStore for tests: items in memory, and a switch that makes it locked or unreachable.
#include "secret_store.h"

#include <QMap>
#include <utility>

class FakeSecretStore final : public SecretStore
{
    Q_OBJECT
public:
    using SecretStore::SecretStore;

    SecretRead read(const QString &service, const QString &account) override
    {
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
        if (m_blocked != SecretRead::State::found)
            return m_reason;
        m_items.insert({service, account}, value);
        return {};
    }
    QString clear(const QString &service, const QString &account) override
    {
        if (m_blocked != SecretRead::State::found)
            return m_reason;
        m_items.remove({service, account});
        return {};
    }

    // locked or unavailable with a reason; found means "works".
    void block(SecretRead::State state, QString reason)
    {
        m_blocked = state;
        m_reason = std::move(reason);
    }
    void unblock()
    {
        m_blocked = SecretRead::State::found;
        Q_EMIT mayHaveChanged();
    }

    void put(const QString &service, const QString &account, const QString &value) { m_items.insert({service, account}, value); }
    [[nodiscard]] bool has(const QString &service, const QString &account) const { return m_items.contains({service, account}); }
    [[nodiscard]] QString value(const QString &service, const QString &account) const { return m_items.value({service, account}); }
    [[nodiscard]] int reads() const { return m_reads; }

private:
    QMap<std::pair<QString, QString>, QString> m_items;
    SecretRead::State m_blocked = SecretRead::State::found;
    QString m_reason;
    int m_reads = 0;
};
