#pragma once
// `kelvora doctor`: one line for each thing on this desktop that can keep Kelvora from working, with what to do
// about it. The facts are gathered from the live system (D-Bus, the X server, files: no GUI library); the verdicts
// are a pure function of them.
#include "platform_services.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct DoctorCheck
{
    QString name;
    bool ok = false;
    QString detail;
    QString whatToDo;   // "" when ok
};

struct DoctorFacts
{
    DesktopSession session;
    bool trayWatcher = false;           // org.kde.StatusNotifierWatcher on the session bus
    bool trayHostRegistered = false;    // … and a host registered with it
    bool xembedTray = false;
    QString windowBackend;
    bool windowTrusted = false;
    QString windowReason;
    QString idleBackend;
    bool windowEvents = false;          // window changes arrive as events (else titles are polled)
    bool idleEvents = false;            // the idle clock posts its marks (else it is sampled)
    bool secretService = false;
    bool notificationServer = false;
    SetupLoginItemState autostart = SetupLoginItemState::off;
    QString schemeHandler;              // desktop id xdg-mime names for kelvora:// ("" when none)
    QString dataFolder;
    bool dataFolderExists = false;
    QStringList tooOpen;                // folders not 0700 and history files not 0600 below the data folder
    qint64 freeBytes = -1;              // -1 when unknown
    QString saveError;                  // the running Kelvora's: why it cannot save the history ("" when it can)
    QString apiBase;                    // "" when not configured
    std::optional<QString> serviceError;   // nullopt when the service answered
    QString privacyFile;                // the person's own masking rules (privacy.conf)
    int privacyMasks = 0;
    int privacyHiddenApps = 0;
    QString privacyError;               // "" when the rules hold
};

namespace Doctor {
inline constexpr qint64 kLowDiskBytes = 100LL * 1024 * 1024;
inline constexpr auto kDesktopId = "com.kelvora.Kelvora.desktop";

[[nodiscard]] QList<DoctorCheck> evaluate(const DoctorFacts &facts);
// Reads this session (D-Bus, X11, xdg-mime, the data folder, the configured service; at most ~5 s).
[[nodiscard]] DoctorFacts gather();
// What `kelvora doctor` prints: "ok  name: detail" or "!!  name: detail" with the advice on the next line.
[[nodiscard]] QString format(const QList<DoctorCheck> &checks);
}
