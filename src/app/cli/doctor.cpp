#include "cli/doctor.h"

#include "config.h"
#include "title_redaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStorageInfo>
#include <memory>
#include <sys/stat.h>

namespace {

QString sessionName(const DesktopSession &s)
{
    const QString type = s.type == DesktopSession::Type::X11       ? QStringLiteral("X11")
                         : s.type == DesktopSession::Type::Wayland ? QStringLiteral("Wayland")
                                                                   : QStringLiteral("none");
    return s.desktop.isEmpty() ? type : QStringLiteral("%1 (%2)").arg(type, s.desktop);
}

// Folders must be 0700 and history files 0600: anything more open is listed.
QStringList tooOpenBelow(const QString &folder)
{
    QStringList found;
    auto check = [&](const QString &path, bool isDir) {
        struct stat st{};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 077) != 0)
            found << QStringLiteral("%1 (%2, want %3)")
                         .arg(path, QString::number(st.st_mode & 0777, 8), isDir ? QStringLiteral("700")
                                                                                  : QStringLiteral("600"));
    };
    check(folder, true);
    QDirIterator it(folder, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() || path.endsWith(QLatin1String(".jsonl")))
            check(path, info.isDir());
    }
    return found;
}

std::optional<QString> reach(const QString &base)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(base + u'/')};
    request.setTransferTimeout(5000);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Any HTTP answer, even an error status, means the service is there.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return std::nullopt;
    return reply->errorString();
}

} // namespace

DoctorFacts Doctor::gather()
{
    DoctorFacts f;
    f.session = detectDesktopSession();
    const auto probe = createDesktopProbe(f.session);
    const TrayHosts tray = probe->trayHosts();
    f.trayWatcher = tray.statusNotifierWatcher;
    f.trayHostRegistered = tray.statusNotifierHost;
    f.xembedTray = tray.xembed;

    const auto windows = createWindowSystem(f.session);
    f.windowBackend = windows->backendName();
    f.windowTrusted = windows->isTrusted(false);
    f.windowReason = windows->untrustedReason();
    f.windowEvents = windows->reportsWindowChanges();
    const auto idle = createIdleSource(f.session);
    f.idleBackend = idle->backendName();
    f.idleEvents = idle->canWatch();
    f.secretService = probe->sessionBusOffers(QStringLiteral("org.freedesktop.secrets"));
    f.notificationServer = probe->sessionBusOffers(QStringLiteral("org.freedesktop.Notifications"));
    const auto notifier = createNotifier();
    f.autostart = createSetupSystem(f.session, *windows, *notifier)->loginItemState();

    QProcess mime;
    mime.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                           QStringLiteral("x-scheme-handler/kelvora")});
    if (mime.waitForFinished(5000) && mime.exitCode() == 0)
        f.schemeHandler = QString::fromUtf8(mime.readAllStandardOutput()).trimmed();

    f.dataFolder = Config::appSupportBaseDirectory();
    f.dataFolderExists = QFileInfo(f.dataFolder).isDir();
    if (f.dataFolderExists)
        f.tooOpen = tooOpenBelow(f.dataFolder);
    QString existing = f.dataFolder;
    while (!QFileInfo(existing).exists() && existing != QLatin1String("/"))
        existing = QFileInfo(existing).path();
    const QStorageInfo storage(existing);
    f.freeBytes = storage.isValid() ? storage.bytesAvailable() : -1;

    f.apiBase = Config::apiBaseURL();
    if (!f.apiBase.isEmpty())
        f.serviceError = reach(f.apiBase);
    f.privacyFile = PrivacyRules::defaultPath();
    const PrivacyRules privacy = PrivacyRules::load(f.privacyFile);
    f.privacyMasks = static_cast<int>(privacy.masks.size());
    f.privacyHiddenApps = static_cast<int>(privacy.hiddenApps.size());
    f.privacyError = privacy.error;
    return f;
}

QList<DoctorCheck> Doctor::evaluate(const DoctorFacts &f)
{
    QList<DoctorCheck> checks;
    auto add = [&](const QString &name, bool ok, const QString &detail, const QString &whatToDo) {
        checks.append({name, ok, detail, ok ? QString() : whatToDo});
    };
    const bool gnome = desktopIs(f.session.desktop, {"GNOME", "ubuntu"});

    add(QStringLiteral("session"), f.session.type != DesktopSession::Type::None, sessionName(f.session),
        QStringLiteral("Start Kelvora from your desktop session (DISPLAY or WAYLAND_DISPLAY must be set)."));

    const bool sni = f.trayWatcher && f.trayHostRegistered;
    add(QStringLiteral("tray"), sni || f.xembedTray,
        sni ? QStringLiteral("StatusNotifierItem host") : f.xembedTray ? QStringLiteral("XEmbed system tray")
                                                                     : QStringLiteral("no tray host found"),
        gnome ? QStringLiteral("Install and enable the AppIndicator extension (Debian: "
                               "gnome-shell-extension-appindicator), then log out and back in.")
              : QStringLiteral("Add a system tray (notification area) to your panel."));

    add(QStringLiteral("windows"), f.windowTrusted,
        f.windowTrusted ? QStringLiteral("%1 backend, can read windows").arg(f.windowBackend)
                        : QStringLiteral("%1 backend, cannot read windows").arg(f.windowBackend),
        f.windowReason);

    add(QStringLiteral("idle"), f.idleBackend != QLatin1String("none"),
        QStringLiteral("%1 idle clock").arg(f.idleBackend),
        QStringLiteral("No idle clock on this desktop: time away from the keyboard is recorded as work."));

    // Both ways record the same; events cost nothing while nothing happens.
    add(QStringLiteral("capture"), true,
        QStringLiteral("windows %1, idle %2")
            .arg(f.windowEvents ? QStringLiteral("by events") : QStringLiteral("polled every 2 s"),
                 f.idleEvents ? QStringLiteral("by events") : QStringLiteral("sampled every second")),
        {});

    add(QStringLiteral("secret service"), f.secretService,
        f.secretService ? QStringLiteral("available") : QStringLiteral("no org.freedesktop.secrets on the session bus"),
        QStringLiteral("Install and start a Secret Service keyring (Debian: gnome-keyring) so Kelvora can keep you "
                       "signed in."));

    add(QStringLiteral("notifications"), f.notificationServer,
        f.notificationServer ? QStringLiteral("notification server present")
                             : QStringLiteral("no notification server"),
        QStringLiteral("Install a notification daemon (for example dunst or xfce4-notifyd) to see Kelvora's notices."));

    const bool autostartOn = f.autostart == SetupLoginItemState::on;
    add(QStringLiteral("autostart"), true,
        autostartOn ? QStringLiteral("on") : QStringLiteral("off (turn it on in Kelvora's setup checklist)"), {});

    const bool schemeOk = f.schemeHandler == QLatin1String(kDesktopId);
    add(QStringLiteral("sign-in links"), schemeOk,
        f.schemeHandler.isEmpty() ? QStringLiteral("no handler for kelvora:// links")
                                  : QStringLiteral("kelvora:// opens %1").arg(f.schemeHandler),
        QStringLiteral("Run: xdg-mime default %1 x-scheme-handler/kelvora").arg(QLatin1String(kDesktopId)));

    add(QStringLiteral("data folder"), f.tooOpen.isEmpty(),
        f.dataFolderExists ? f.dataFolder : QStringLiteral("%1 (created at first sign-in)").arg(f.dataFolder),
        QStringLiteral("Others can read your history: chmod 700 the folders and 600 the files: ")
            + f.tooOpen.mid(0, 5).join(QStringLiteral("; ")));

    add(QStringLiteral("privacy rules"), f.privacyError.isEmpty(),
        f.privacyError.isEmpty()
            ? QStringLiteral("%1: %2 masks, titles of %3 applications never stored")
                  .arg(f.privacyFile).arg(f.privacyMasks).arg(f.privacyHiddenApps)
            : QStringLiteral("%1 %2").arg(f.privacyFile, f.privacyError),
        QStringLiteral("Mend the rule: until then Kelvora keeps no window titles. Each line is \"mask = PATTERN\" "
                       "or \"hide-titles = APPLICATION\"."));

    add(QStringLiteral("saving history"), f.saveError.isEmpty(),
        f.saveError.isEmpty() ? QStringLiteral("the history is being saved") : f.saveError,
        QStringLiteral("Free some disk space or make the folder writable again; Kelvora keeps what it records and "
                       "writes it all as soon as it can."));

    add(QStringLiteral("disk space"), f.freeBytes < 0 || f.freeBytes >= kLowDiskBytes,
        f.freeBytes < 0 ? QStringLiteral("unknown")
                        : QStringLiteral("%1 MB free").arg(f.freeBytes / (1024 * 1024)),
        QStringLiteral("Free some space: history is saved there and cannot be written on a full disk."));

    add(QStringLiteral("service"), !f.apiBase.isEmpty() && !f.serviceError,
        f.apiBase.isEmpty() ? QStringLiteral("not configured")
        : f.serviceError    ? QStringLiteral("%1 not reachable: %2").arg(f.apiBase, *f.serviceError)
                            : QStringLiteral("%1 reachable").arg(f.apiBase),
        f.apiBase.isEmpty() ? Config::notConfiguredMessage(QStringLiteral("web service address"))
                            : QStringLiteral("Check your network connection and the configured address."));
    return checks;
}

QString Doctor::format(const QList<DoctorCheck> &checks)
{
    QString out;
    for (const DoctorCheck &c : checks) {
        out += QStringLiteral("%1  %2: %3\n").arg(c.ok ? QStringLiteral("ok") : QStringLiteral("!!"), c.name, c.detail);
        if (!c.ok && !c.whatToDo.isEmpty())
            out += QStringLiteral("    %1\n").arg(c.whatToDo);
    }
    return out;
}
