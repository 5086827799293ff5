// `kelvora status [--json]`: the account, recording, the history folder, today's time and the desktop backends,
// from the running Kelvora, or as far as this command can tell on its own when none runs.
#include "cli/command.h"

#include "account.h"
#include "config.h"
#include "platform_services.h"
#include "segment_store.h"
#include "status_report.h"

#include <QJsonDocument>

namespace {

const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Print one JSON object."));

void setup(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Shows whether Kelvora runs and records, who is signed in, where the history is kept, today's\n"
        "tracked, logged and pending time from that history, whether the Secret Service (the keyring\n"
        "holding your sign-in) can be read, and how windows and idle time are read on this desktop.\n"
        "Exit status: 0, also when Kelvora is not running; 1 when the running Kelvora does not answer."));
    parser.addOption(jsonOption);
}

QJsonObject localStatus()
{
    const Account account = openAccount();
    StatusFacts facts;
    const AuthManager &auth = *account.auth;
    facts.signedIn = auth.isLoggedIn();
    const std::optional<QString> user = facts.signedIn ? Config::safeUserId(auth.userId()) : std::nullopt;
    facts.userId = user.value_or(QString());
    facts.email = facts.signedIn ? auth.userEmail() : QString();
    facts.dataFolder = Config::dataDirectory(user);
    facts.secretService = AuthManager::stateText(auth.secretServiceState());
    const DesktopSession session = detectDesktopSession();
    facts.windowBackend = createWindowSystem(session)->backendName();
    facts.idleBackend = createIdleSource(session)->backendName();
    const QString today = facts.dataFolder + QStringLiteral("/processes-") + Config::todayString() +
                          QStringLiteral(".jsonl");
    const SegmentStore::HistoryRead read = SegmentStore::readHistory(today);
    if (read.status == SegmentStore::HistoryRead::Status::unreadable)
        facts.todayReadError = QStringLiteral("cannot read %1: %2").arg(today, read.error);
    // Nothing records while Kelvora is not running, so no stretch is open for real.
    return StatusReport::build(facts, read.history.segments, std::nullopt);
}

int run(const QCommandLineParser &parser)
{
    if (!parser.positionalArguments().isEmpty())
        return Cli::usageError(CliCommands::status, QStringLiteral("no arguments expected"));
    // Read-only: a Kelvora that may run but cannot be reached is worth a line, not the answer.
    const ControlAnswer answer = Cli::askRunningElse({ControlProtocol::kStatus}, [](const QString &unreachable) {
        if (!unreachable.isEmpty())
            Cli::err(QStringLiteral("kelvora status: %1\n").arg(unreachable));
        return ControlAnswer::success(localStatus());
    });
    if (!answer.ok) {
        Cli::err(QStringLiteral("kelvora status: %1\n").arg(answer.error));
        return 1;
    }
    const QJsonObject &status = answer.result;
    Cli::out(parser.isSet(jsonOption)
                 ? QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Compact)) + QLatin1Char('\n')
                 : StatusReport::text(status));
    return 0;
}

} // namespace

const CliCommand CliCommands::status{"status", "[--json]", "show what Kelvora is doing and today's time", setup, run};
