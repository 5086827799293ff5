#include "secret_calls.h"

#include <QPromise>
#include <QThread>

#include <qcoro/qcorofuture.h>

SecretCalls::SecretCalls(SecretStore &store) : m_store(store)
{
    if (!m_store.mayBlock())
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("keyring"));
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

SecretCalls::~SecretCalls()
{
    if (!m_thread)
        return;
    m_thread->quit();
    // A call stuck in a hung keyring would hold the exit up until the bus gives up on it: the thread is left to end
    // with the process instead.
    if (m_thread->wait(QDeadlineTimer(2000)))
        delete m_thread;
}

template <typename R>
QCoro::Task<R> SecretCalls::run(std::function<R(SecretStore &)> call, R unanswered)
{
    if (!m_thread)
        co_return call(m_store);
    // Every call gets an answer, also one the worker never made because it was stopped first.
    std::shared_ptr<QPromise<R>> promise(new QPromise<R>, [unanswered](QPromise<R> *p) {
        if (p->future().resultCount() == 0)
            p->addResult(unanswered);
        p->finish();
        delete p;
    });
    QFuture<R> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(m_worker, [promise, call = std::move(call), &store = m_store] {
        promise->addResult(call(store));
    });
    promise.reset();
    co_return co_await future;
}

namespace {
QString closing() { return QStringLiteral("Kelvora is closing"); }
} // namespace

QCoro::Task<SecretRead> SecretCalls::read(QString service, QString account)
{
    return run<SecretRead>([service, account](SecretStore &s) { return s.read(service, account); },
                           {SecretRead::State::unavailable, {}, closing()});
}

QCoro::Task<QString> SecretCalls::store(QString service, QString account, QString value)
{
    return run<QString>([service, account, value](SecretStore &s) { return s.store(service, account, value); },
                        closing());
}

QCoro::Task<QString> SecretCalls::clear(QString service, QString account)
{
    return run<QString>([service, account](SecretStore &s) { return s.clear(service, account); }, closing());
}
