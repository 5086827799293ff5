#include "account_region.h"

#include "config.h"
#include "live_updates.h"
#include "log.h"

#include <QStringList>

AccountRegion::AccountRegion(const LiveUpdates &liveUpdates, QString appVersion, QObject *parent)
    : QObject(parent), m_liveUpdates(liveUpdates), m_appVersion(std::move(appVersion))
{
}

bool AccountRegion::setLoggedIn(bool loggedIn)
{
    if (loggedIn == m_isLoggedIn)
        return false;
    m_isLoggedIn = loggedIn;
    Q_EMIT isLoggedInChanged();
    return true;
}

void AccountRegion::setProfile(QString email, QString displayName, QString jobTitle)
{
    m_userEmail = std::move(email);
    m_userDisplayName = std::move(displayName);
    m_userJobTitle = std::move(jobTitle);
    Q_EMIT profileChanged();
}

void AccountRegion::setSigningOut(bool signingOut)
{
    if (signingOut == m_isSigningOut)
        return;
    m_isSigningOut = signingOut;
    Q_EMIT isSigningOutChanged();
}

void AccountRegion::setKeyringNotice(const QString &notice)
{
    if (notice == m_keyringNotice)
        return;
    m_keyringNotice = notice;
    Q_EMIT noticesChanged();
}

void AccountRegion::setSignInAddress(const QString &address)
{
    if (address == m_signInAddress)
        return;
    m_signInAddress = address;
    Q_EMIT noticesChanged();
}

bool AccountRegion::isRealtimeConnected() const
{
    return m_liveUpdates.isConnected();
}

QString AccountRegion::realtimeStatus() const
{
    return m_liveUpdates.connectionStatus();
}

QString AccountRegion::buildNumber() const { return Config::buildNumber(); }

void AccountRegion::setUpdateFlags(bool available, bool required)
{
    m_isUpdateRequired = required;
    m_isUpdateAvailable = available;
    Q_EMIT updateChanged();
}

void AccountRegion::resetUpdateFlags()
{
    setUpdateFlags(false, false);
}

qint64 AccountRegion::getMajorVersion(const QString &version)
{
    const QStringList pieces = version.trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return 0;
    const QString first = pieces.first().trimmed();
    bool ok = false;
    const qint64 major = first.toLongLong(&ok, 10);
    return ok ? major : 0;
}

bool AccountRegion::applyVersionAnswer(const QString &latestText, const QString &download, const QString &notes)
{
    m_latestVersion = latestText;
    m_updateDownloadUrl = download;
    m_updateReleaseNotes = notes;
    const QString current = m_appVersion.trimmed();
    const QString latest = latestText.trimmed();
    if (current == latest) {
        qCInfo(lcPopover, "[LivePopoverViewModel] ✅ App is up to date (current == latest: %s)", qUtf8Printable(current));
        resetUpdateFlags();
        return false;
    }
    const qint64 cm = getMajorVersion(current);
    const qint64 lm = getMajorVersion(latest);
    qCInfo(lcPopover, "[LivePopoverViewModel] Version check: current=%s (major=%lld), latest=%s (major=%lld)",
           qUtf8Printable(current), static_cast<long long>(cm), qUtf8Printable(latest), static_cast<long long>(lm));
    if (cm < lm) {
        qCInfo(lcPopover, "[LivePopoverViewModel] 🚨 Mandatory update required: major %lld < %lld", static_cast<long long>(cm),
               static_cast<long long>(lm));
        setUpdateFlags(true, true);
        return true;
    }
    qCInfo(lcPopover, "[LivePopoverViewModel] ✅ App is up to date (major %lld >= %lld)", static_cast<long long>(cm),
           static_cast<long long>(lm));
    resetUpdateFlags();
    return false;
}

bool AccountRegion::dismissUpdate()
{
    if (m_isUpdateRequired) {
        qCInfo(lcPopover, "[LivePopoverViewModel] Cannot dismiss required update");
        return false;
    }
    qCInfo(lcPopover, "[LivePopoverViewModel] Update dismissed for this session");
    m_updateDismissedForSession = true;
    Q_EMIT updateChanged();
    return true;
}
