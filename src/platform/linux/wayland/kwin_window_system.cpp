#include "kwin_window_system.h"

#include "kwin_script.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcKWin, "kelvora.platform.kwin", QtWarningMsg)

namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");
const QString kPluginName = QStringLiteral("kelvora-window-report");
const QString kReportPath = QStringLiteral("/com/kelvora/Kelvora/KWinWindowReport");
constexpr int kDBusTimeoutMs = 1000;
// After KWin (re)appears on the bus, its scripting answers within ~0.1 s: try for this long, this often.
constexpr int kLoadPatienceMs = 5000;
constexpr int kLoadRetryMs = 100;

// The object the script calls.
class ReportAdaptor final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kelvora.Kelvora.KWinWindowReport")
public:
    explicit ReportAdaptor(KWinWindowSystem *owner) : QObject(owner), m_owner(owner) {}

public Q_SLOTS:
    Q_SCRIPTABLE void WindowChanged(const QString &desktopFileName, const QString &resourceClass,
                                    const QString &caption, const QString &pid)
    {
        m_owner->windowChanged(desktopFileName, resourceClass, caption, pid);
    }

private:
    KWinWindowSystem *m_owner;
};

QDBusMessage callKWin(const QDBusConnection &bus, const QString &path, const QString &interface,
                      const QString &method, const QVariantList &args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kKWin, path, interface, method);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, kDBusTimeoutMs);
}

} // namespace

QString KWinWindowSystem::bundledScript() { return QString::fromUtf8(kKWinWindowReportScript); }

KWinWindowSystem::KWinWindowSystem(QDBusConnection bus, QString script, DesktopEntryIndex index, QObject *parent)
    : WindowSystem(parent), m_bus(std::move(bus)), m_script(std::move(script)), m_focus(std::move(index)),
      m_watcher(kKWin, m_bus, QDBusServiceWatcher::WatchForOwnerChange)
{
    if (!m_bus.isConnected()) {
        m_reason = QStringLiteral("Kelvora cannot reach the session bus, so it cannot ask KWin which window is "
                                  "active. Start Kelvora from your Plasma session.");
        return;
    }
    m_bus.registerObject(kReportPath, new ReportAdaptor(this), QDBusConnection::ExportScriptableSlots);
    // The person's private runtime folder (Qt makes one, mode 0700, where XDG_RUNTIME_DIR is unset).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        m_reason = QStringLiteral("Kelvora has no private runtime folder to hand KWin its window script from. Set "
                                  "XDG_RUNTIME_DIR (your login normally does), then restart Kelvora.");
        return;
    }
    m_scriptPath = QDir(runtime).filePath(
        QStringLiteral("kelvora-kwin-window-report-%1.js").arg(QCoreApplication::applicationPid()));
    m_retry.setSingleShot(true);
    m_retry.setInterval(kLoadRetryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] { loadScriptSoon(m_retryDeadline); });
    connect(&m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                kwinGone();
                if (!newOwner.isEmpty())
                    loadScriptSoon(QDeadlineTimer(kLoadPatienceMs));
            });
    // The screen locker (ksmserver's) says when it locks; KWin's scripts are not told on every version.
    for (const QString &path : {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")})
        m_bus.connect(QStringLiteral("org.freedesktop.ScreenSaver"), path, QStringLiteral("org.freedesktop.ScreenSaver"),
                      QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActive(bool)));
    loadScriptSoon(QDeadlineTimer(kLoadPatienceMs));
}

KWinWindowSystem::~KWinWindowSystem()
{
    // Waited for: at quit, a message only queued would never leave.
    if (m_loaded)
        callKWin(m_bus, QStringLiteral("/Scripting"), kScripting, QStringLiteral("unloadScript"), {kPluginName});
    if (!m_scriptPath.isEmpty())
        QFile::remove(m_scriptPath);
    m_bus.unregisterObject(kReportPath);
}

void KWinWindowSystem::loadScriptSoon(QDeadlineTimer deadline)
{
    m_retry.stop();
    if (loadScript() || !m_bus.interface()->isServiceRegistered(kKWin))
        return;
    if (deadline.hasExpired()) {
        qCWarning(lcKWin) << "KWin did not run the window script:" << m_reason;
        return;
    }
    m_retryDeadline = deadline;
    m_retry.start();
}

bool KWinWindowSystem::loadScript()
{
    if (!m_bus.interface()->isServiceRegistered(kKWin)) {
        kwinGone();
        return false;
    }
    QFile file(m_scriptPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QString(m_script).replace(QStringLiteral("@KELVORA_BUS_NAME@"), m_bus.baseService()).toUtf8())
            < 0) {
        m_reason = QStringLiteral("Kelvora cannot write its KWin script to %1 (%2).")
                       .arg(m_scriptPath, file.errorString());
        return false;
    }
    file.close();
    // A script of ours left over from a Kelvora that did not quit cleanly would keep the name taken.
    callKWin(m_bus, QStringLiteral("/Scripting"), kScripting, QStringLiteral("unloadScript"), {kPluginName});
    const QDBusMessage loaded = callKWin(m_bus, QStringLiteral("/Scripting"), kScripting,
                                         QStringLiteral("loadScript"), {m_scriptPath, kPluginName});
    const int id = loaded.type() == QDBusMessage::ReplyMessage && !loaded.arguments().isEmpty()
        ? loaded.arguments().constFirst().toInt()
        : -1;
    QDBusMessage ran;
    if (id >= 0) {
        // KWin 5.27 puts the loaded script at /<id>, other versions at /Scripting/Script<id>.
        for (const QString &path : {QStringLiteral("/%1").arg(id), QStringLiteral("/Scripting/Script%1").arg(id)}) {
            ran = callKWin(m_bus, path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
            if (ran.type() == QDBusMessage::ReplyMessage)
                break;
        }
    }
    if (id < 0 || ran.type() != QDBusMessage::ReplyMessage) {
        const QString why = id < 0 ? loaded.errorMessage() : ran.errorMessage();
        m_reason = QStringLiteral("KWin did not run Kelvora's window script (%1). Make sure KWin scripts are "
                                  "allowed, then restart Kelvora.")
                       .arg(why.isEmpty() ? QStringLiteral("no answer") : why);
        return false;
    }
    m_loaded = true;
    m_reason.clear();
    return true;
}

void KWinWindowSystem::kwinGone()
{
    m_loaded = false;
    m_window.reset();
    (void)m_focus.report(std::nullopt);
    m_reason = QStringLiteral("Kelvora cannot reach KWin (org.kde.KWin is not on the session bus), so it cannot "
                              "see which window is active. It will try again when KWin is back.");
}

void KWinWindowSystem::windowChanged(const QString &desktopFileName, const QString &resourceClass,
                                     const QString &caption, const QString &pid)
{
    if (!m_loaded)
        return;
    m_window.reset();
    if (!desktopFileName.isEmpty() || !resourceClass.isEmpty())
        m_window = ReportedFocus::Window{desktopFileName, resourceClass, caption, qMax<qint64>(0, pid.toLongLong())};
    publish();
}

void KWinWindowSystem::screenSaverActive(bool active)
{
    m_locked = active;
    if (m_loaded)
        publish();
}

void KWinWindowSystem::publish()
{
    // The locker's own name, which the recorder never records, as on X11.
    const QString locker = QStringLiteral("kscreenlocker_greet");
    if (m_focus.report(m_locked ? std::optional(ReportedFocus::Window{locker, locker, {}, 0}) : m_window))
        Q_EMIT applicationActivated();
    else if (m_focus.takeWindowChange())
        Q_EMIT focusedWindowChanged();
}

bool KWinWindowSystem::isTrusted(bool /*prompt: KWin has no permission prompt*/) { return m_loaded; }

std::optional<FrontmostApplication> KWinWindowSystem::frontmostApplication() { return m_focus.frontmostApplication(); }

std::optional<QString> KWinWindowSystem::focusedWindowTitle(qint64 processIdentifier)
{
    return m_focus.focusedWindowTitle(processIdentifier);
}

#include "kwin_window_system.moc"
