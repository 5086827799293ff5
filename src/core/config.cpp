/*
 * Gathers the app's settings: deployment hosts and the publishable key, data folders, local-time
 * day keys, version strings, web addresses and feature flags. Hosts are loaded once and cached
 * behind a mutex until reloadDeployment runs again. When KELVORA_TEST_HOST is set, the folders
 * move under a temporary root owned by this process and deployment.conf is ignored. Web addresses
 * exist only when their host is non-empty. Day keys read "now" through Clock, so a frozen test
 * clock also fixes the day.
 */
#include "config.h"

#include "clock.h"
#include "log.h"
#include "version.h"
#include "web_address.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QtGlobal>
#include <mutex>

namespace {

// An empty variable counts as unset, so KELVORA_API_HOST= keeps the fallback rather than clearing
// the host.
QString envOr(const char *name, const QString &fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : QString::fromUtf8(value);
}

// Each key is layered: the compiled default, then deployment.conf, then the environment, with the
// later one winning. Under tests the file is skipped, so only the defaults and the environment
// apply.
Config::Deployment loadDeployment()
{
    Config::Deployment d{QStringLiteral(KELVORA_DEFAULT_API_HOST), QStringLiteral(KELVORA_DEFAULT_WEB_APP_HOST),
                         QStringLiteral(KELVORA_DEFAULT_MARKETING_HOST), QStringLiteral(KELVORA_DEFAULT_REALTIME_HOST),
                         QStringLiteral(KELVORA_DEFAULT_PUBLISHABLE_KEY)};
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString file = configHome + QStringLiteral("/Kelvora/deployment.conf");
    if (!Config::isRunningTests() && QFile::exists(file)) {
        QSettings conf(file, QSettings::IniFormat);
        d.apiHost = conf.value(QStringLiteral("api_host"), d.apiHost).toString();
        d.webAppHost = conf.value(QStringLiteral("web_app_host"), d.webAppHost).toString();
        d.marketingHost = conf.value(QStringLiteral("marketing_host"), d.marketingHost).toString();
        d.realtimeHost = conf.value(QStringLiteral("realtime_host"), d.realtimeHost).toString();
        d.publishableKey = conf.value(QStringLiteral("publishable_key"), d.publishableKey).toString();
    }
    d.apiHost = envOr("KELVORA_API_HOST", d.apiHost);
    d.webAppHost = envOr("KELVORA_WEB_APP_HOST", d.webAppHost);
    d.marketingHost = envOr("KELVORA_MARKETING_HOST", d.marketingHost);
    d.realtimeHost = envOr("KELVORA_REALTIME_HOST", d.realtimeHost);
    d.publishableKey = envOr("KELVORA_PUBLISHABLE_KEY", d.publishableKey);
    for (QString *host : {&d.apiHost, &d.webAppHost, &d.marketingHost, &d.realtimeHost})
        while (host->endsWith(QLatin1Char('/')))
            host->chop(1);
    return d;
}

// Filled lazily by the first deployment() call and replaced by reloadDeployment(); both lock
// deploymentMutex.
std::mutex deploymentMutex;
std::optional<Config::Deployment> deploymentValue;

// Returns nullopt for an empty host, so callers can tell an unconfigured site apart and show
// notConfiguredMessage.
std::optional<QUrl> siteURL(const QString &host, const QString &path, const WebAddress::Query &query = {})
{
    if (host.isEmpty())
        return std::nullopt;
    return WebAddress::build(host, path, query);
}

std::optional<QUrl> webAppURL(const QString &path, const WebAddress::Query &query = {})
{
    return siteURL(Config::deployment().webAppHost, path, query);
}

// Reads the application's default QSettings; a key that is absent counts as off.
bool flag(const char *key) { return QSettings().value(QLatin1String(key), false).toBool(); }

} // namespace

bool Config::isRunningTests()
{
    // The environment is read once per process, so setting KELVORA_TEST_HOST afterwards changes
    // nothing.
    static const bool value = qEnvironmentVariableIsSet("KELVORA_TEST_HOST");
    return value;
}

QString Config::testHostRootDirectory()
{
    // The process id in the folder name keeps test processes running side by side out of each
    // other's files.
    static const QString value =
        QDir(QDir::tempPath()).filePath(QStringLiteral("Kelvora-tests-%1").arg(QCoreApplication::applicationPid()));
    return value;
}

QString Config::legacyBaseDirectory()
{
    if (isRunningTests())
        return testHostRootDirectory() + QStringLiteral("/legacy");
    return QDir::homePath() + QStringLiteral("/.kelvora");
}

QString Config::appSupportBaseDirectory()
{
    if (isRunningTests())
        return testHostRootDirectory() + QStringLiteral("/Kelvora");
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // qFatal ends the process when the platform has no data location.
    if (base.isEmpty())
        qFatal("Application Support directory not found");
    return base + QStringLiteral("/Kelvora");
}

// Returns nullopt for an empty id and for ".", "..", any id with a slash or NUL, or more than 255
// UTF-16 units. The warning logs only the length, never the id itself.
std::optional<QString> Config::safeUserId(const QString &raw)
{
    if (raw.isEmpty())
        return std::nullopt;
    if (raw == QLatin1String(".") || raw == QLatin1String("..") || raw.contains(QLatin1Char('/'))
        || raw.contains(QChar(u'\0')) || raw.size() > 255) {
        qCWarning(lcApp, "[Kelvora] Ignoring a user id that is not a safe folder name (length %lld)",
                  static_cast<long long>(raw.size()));
        return std::nullopt;
    }
    return raw;
}

QString Config::dataDirectory(const std::optional<QString> &userId)
{
    const QString base = appSupportBaseDirectory();
    // A missing or rejected id falls back to the base folder itself, not to a per-user subfolder.
    const std::optional<QString> safe = userId ? safeUserId(*userId) : std::nullopt;
    return safe ? base + QLatin1Char('/') + *safe : base;
}

// Converts to local time first, so the same instant can get different keys in different time
// zones.
QString Config::dayKey(const QDateTime &instant) { return instant.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")); }
QString Config::dayKeyForMs(qint64 epochMs) { return dayKey(QDateTime::fromMSecsSinceEpoch(epochMs)); }

std::optional<QDate> Config::parseDayKey(const QString &key)
{
    // The key must be exactly ten characters before it is parsed; a key such as one with month 13
    // then fails isValid and also gives nullopt.
    if (key.size() != 10)
        return std::nullopt;
    const QDate date = QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString Config::todayString() { return dayKey(Clock::now()); }

QString Config::appVersion()
{
    // An empty version macro falls back to "1.0"; an empty build number falls back to "1".
    const QString v = QStringLiteral(KELVORA_APP_VERSION);
    return v.isEmpty() ? QStringLiteral("1.0") : v;
}

QString Config::buildNumber()
{
    const QString v = QStringLiteral(KELVORA_BUILD_NUMBER);
    return v.isEmpty() ? QStringLiteral("1") : v;
}

QString Config::environmentName() { return QStringLiteral("Kelvora App"); }
QString Config::displayVersion() { return QStringLiteral("Kelvora App v.") + appVersion(); }

const Config::Deployment &Config::deployment()
{
    // Holding the lock during the first load makes concurrent first callers share one
    // loadDeployment result.
    std::lock_guard lock(deploymentMutex);
    if (!deploymentValue)
        deploymentValue = loadDeployment();
    return *deploymentValue;
}

void Config::reloadDeployment()
{
    std::lock_guard lock(deploymentMutex);
    deploymentValue = loadDeployment();
}

QString Config::notConfiguredMessage(const QString &what)
{
    return QStringLiteral("The %1 is not configured. Set it in ~/.config/Kelvora/deployment.conf or with the "
                          "KELVORA_* environment variables (./scripts/run.sh points Kelvora at a local stand-in).")
        .arg(what);
}

QString Config::apiBaseURL() { return deployment().apiHost; }
std::optional<QUrl> Config::loginURL(const QString &nonce)
{
    return webAppURL(QStringLiteral("/desktop-auth"),
                     {{QStringLiteral("redirect"), QStringLiteral("kelvora://auth")}, {QStringLiteral("nonce"), nonce}});
}
std::optional<QUrl> Config::signupURL() { return webAppURL(QStringLiteral("/signup")); }
std::optional<QUrl> Config::dashboardURL() { return webAppURL(QStringLiteral("/dashboard")); }
std::optional<QUrl> Config::profileSettingsURL() { return webAppURL(QStringLiteral("/settings/profile")); }
std::optional<QUrl> Config::dataStorageHelpURL()
{
    return siteURL(deployment().marketingHost, QStringLiteral("/help/where-is-my-data-stored"));
}

bool Config::processTrackingEnabled() { return flag(kProcessTrackingFlag); }
bool Config::idleTrackingEnabled() { return flag(kIdleTrackingFlag); }
bool Config::apiSyncEnabled() { return flag(kApiSyncFlag); }
bool Config::authFlowEnabled() { return flag(kAuthFlowFlag); }
bool Config::realtimeSyncEnabled() { return flag(kRealtimeSyncFlag); }
void Config::enableFlag(const char *key) { QSettings().setValue(QLatin1String(key), true); }

// Only the integer value 1 turns verbose logging on; a value such as "true" reads as 0, and "2" is
// not 1.
bool Config::verboseLogging() { return qEnvironmentVariableIntValue("KELVORA_VERBOSE") == 1; }
