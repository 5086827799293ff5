#pragma once
// A SecretStore's calls as tasks. A store whose calls may wait on another process (the desktop's keyring, which
// can hang) is called on a worker thread of its own, one call at a time and in the order asked, and each result is
// handed back on the thread that asked: the main thread, which records windows, never waits on the keyring.
#include "secret_store.h"

#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class QThread;

class SecretCalls
{
public:
    // store must outlive these calls.
    explicit SecretCalls(SecretStore &store);
    ~SecretCalls();
    SecretCalls(const SecretCalls &) = delete;
    SecretCalls &operator=(const SecretCalls &) = delete;

    [[nodiscard]] QCoro::Task<SecretRead> read(QString service, QString account);
    [[nodiscard]] QCoro::Task<QString> store(QString service, QString account, QString value);
    [[nodiscard]] QCoro::Task<QString> clear(QString service, QString account);

private:
    template <typename R>
    QCoro::Task<R> run(std::function<R(SecretStore &)> call, R unanswered);

    SecretStore &m_store;
    QThread *m_thread = nullptr;   // only for a store that may block
    QObject *m_worker = nullptr;   // lives on m_thread
};
