#include "cli/command.h"

#include "control/running_instance.h"

namespace {
ControlAnswer request(ControlClient &client, const Cli::Ask &ask)
{
    if (auto answer = client.request(QString::fromLatin1(ask.request), ask.args, ask.progress, ask.timeoutMs))
        return *answer;
    QString error = QStringLiteral("the running Kelvora did not answer (%1).").arg(client.error());
    if (!ask.unansweredNote.isEmpty())
        error += QLatin1Char(' ') + ask.unansweredNote;
    return ControlAnswer::failure(error);
}
} // namespace

ControlAnswer Cli::askRunningElse(const Ask &ask, const Here &here)
{
    QString unreachable;
    if (auto client = RunningInstance::find(&unreachable))
        return request(*client, ask);
    return here(unreachable);
}

Cli::Here Cli::startAndAsk(const Ask &ask)
{
    return [ask](const QString &unreachable) {
        if (!unreachable.isEmpty())
            return ControlAnswer::failure(unreachable);
        QString error;
        auto client = RunningInstance::start(&error);
        return client ? request(*client, ask) : ControlAnswer::failure(error);
    };
}
