#include "cli/history_target.h"

#include "account.h"
#include "clock.h"
#include "config.h"
#include "cli/command.h"

#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>

std::optional<QString> resolveDay(const QString &given, QString *error)
{
    static const QRegularExpression dayPattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (given == QLatin1String("today"))
        return Config::todayString();
    if (given == QLatin1String("yesterday"))
        return Config::dayKey(Clock::now().addDays(-1));
    if (!dayPattern.match(given).hasMatch())
        *error = QStringLiteral("'%1' is not a day (today, yesterday or yyyy-MM-dd)").arg(given);
    else if (!Config::parseDayKey(given))
        *error = QStringLiteral("%1 is not a calendar day").arg(given);
    else
        return given;
    return std::nullopt;
}

std::optional<QString> signedInUserId()
{
    // Whoever the running Kelvora records for; this process's own reading of the keyring when none runs or it
    // cannot be asked.
    const auto here = [](const QString &) {
        const Account account = openAccount();
        return ControlAnswer::success(
            {{QStringLiteral("userId"), account.auth->isLoggedIn() ? account.auth->userId() : QString()}});
    };
    ControlAnswer answer = Cli::askRunningElse({ControlProtocol::kStatus}, here);
    if (!answer.ok)
        answer = here({});
    const QString user = answer.result.value(QStringLiteral("userId")).toString();
    return user.isEmpty() ? std::nullopt : Config::safeUserId(user);
}

std::variant<HistoryTarget, QString> resolveHistoryTarget(const QString &given, const std::optional<QString> &user)
{
    static const QRegularExpression fileNamePattern(QStringLiteral("^processes-(\\d{4}-\\d{2}-\\d{2})\\.jsonl$"));
    QString dayError;
    if (const std::optional<QString> key = resolveDay(given, &dayError)) {
        const std::optional<QString> folder = user ? Config::safeUserId(*user) : signedInUserId();
        if (user && !folder)
            return QStringLiteral("the user id is not a safe folder name");
        return HistoryTarget{Config::dataDirectory(folder) + QStringLiteral("/processes-") + *key + QStringLiteral(".jsonl"), *key};
    }
    // Anything that is not a day must name an existing file: a mistyped day must not read as an empty one. Only
    // "nothing there" counts as missing; a path that exists but cannot be looked at (a symlink loop, a folder that
    // cannot be entered) goes on to be read, and fails there with its reason.
    struct stat st;
    if (::stat(QFile::encodeName(given).constData(), &st) != 0 && errno == ENOENT) {
        const bool looksLikeADay = !given.contains(QLatin1Char('/')) && !given.endsWith(QLatin1String(".jsonl"));
        return looksLikeADay ? dayError : QStringLiteral("%1: no such file").arg(given);
    }
    if (user)
        return QStringLiteral("--user goes with a day, not with a file");
    HistoryTarget target{given, std::nullopt};
    const QRegularExpressionMatch m = fileNamePattern.match(QFileInfo(given).fileName());
    if (m.hasMatch() && Config::parseDayKey(m.captured(1)))
        target.dayKey = m.captured(1);
    return target;
}
