#pragma once
// The popover's view model wired as the application wires it: a real segment store in a temporary folder, the real
// process and idle trackers over fake desktop services, the real API client and logs service talking HTTP to the
// stand-in, and fakes for the account, the live channel and the setup checklist. Time is frozen in the middle of
// kDay (UTC); tests write that day's history before they build the view model. show() puts the popover's root over
// it in the tray's popover window.
#include "api_client.h"
#include "auth_state.h"
#include "clock.h"
#include "config.h"
#include "fake_idle_source.h"
#include "fake_power_events.h"
#include "fake_url_opener.h"
#include "fake_window_system.h"
#include "idle_tracker.h"
#include "kelvora_ui.h"
#include "live_popover_view_model.h"
#include "live_updates.h"
#include "logs_service.h"
#include "popover_account.h"
#include "popover_window.h"
#include "process_tracker.h"
#include "segment_store.h"
#include "service_fixture.h"
#include "session.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

void qml_register_types_Kelvora_Popover();

namespace PopoverTest {

// Test-mode data folders under a test organisation, named after the test program.
inline void useTestFolders()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvora-tests"));
    QCoreApplication::setApplicationName(QFileInfo(QCoreApplication::applicationFilePath()).baseName());
}

// Runs a task without a result to its end (the service fixture's await wants a value).
inline void run(QCoro::Task<> task)
{
    ServiceTest::await([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await t;
        co_return true;
    }(std::move(task)));
}

inline const QString kDay = QStringLiteral("2026-12-11");
inline qint64 at(const QString &hhmm, const QString &day = kDay)
{
    return QDateTime::fromString(day + QLatin1Char('T') + hhmm, Qt::ISODate).toMSecsSinceEpoch();
}

inline Segment segment(const QString &app, const QString &from, const QString &to, bool synced = false,
                       SegmentType type = SegmentType::process, const QString &day = kDay)
{
    Segment s;
    s.id = QUuid::createUuid();
    s.date = day;
    s.appName = app;
    s.windowTitle = app + QStringLiteral(" window");
    s.startTime = at(from, day);
    s.endTime = at(to, day);
    s.type = type;
    if (synced)
        s.syncedAt = s.endTime;
    return s;
}

class FakeAccount final : public PopoverAccount
{
    Q_OBJECT
public:
    explicit FakeAccount(StaticAuthState &auth) : m_auth(auth) {}
    bool isLoggedIn() const override { return m_auth.isLoggedIn(); }
    QString userEmail() const override { return QStringLiteral("tester@example.org"); }
    QString displayName() const override { return QStringLiteral("Tess Tester"); }
    QString jobTitle() const override { return QStringLiteral("Engineer"); }
    int workDayLengthMinutes() const override { return workDayMinutes; }
    QString keyringNotice() const override { return keyring; }
    void startBrowserSignIn() override { ++signInStarts; }
    void logout(const QString &reason) override
    {
        logoutReasons.append(reason);
        setLoggedIn(false);
    }
    void setLoggedIn(bool loggedIn)
    {
        m_auth.set(loggedIn, loggedIn ? QStringLiteral("user-1") : QString());
        Q_EMIT isLoggedInChanged();
    }

    int workDayMinutes = 480;
    QString keyring;
    int signInStarts = 0;
    QStringList logoutReasons;

private:
    StaticAuthState &m_auth;
};

class FakeLiveUpdates final : public LiveUpdates
{
    Q_OBJECT
public:
    using LiveUpdates::LiveUpdates;
    bool isConnected() const override { return false; }
    QString connectionStatus() const override { return {}; }
    void popoverDidShow() override { ++shows; }
    void popoverDidClose() override { ++closes; }
    void added(const QJsonObject &payload = {}) { Q_EMIT logAdded(payload); }
    void deleted(const QJsonObject &payload = {}) { Q_EMIT logDeleted(payload); }
    int shows = 0;
    int closes = 0;
};

// Collects the always-on log lines while it lives.
class LogCapture
{
public:
    LogCapture() { s_lines.clear(); s_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    [[nodiscard]] static QStringList lines() { return s_lines; }
    [[nodiscard]] static qsizetype count(const QString &part)
    {
        qsizetype n = 0;
        for (const QString &line : std::as_const(s_lines))
            n += line.contains(part) ? 1 : 0;
        return n;
    }
    static void clear() { s_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtInfoMsg)
            s_lines.append(message);
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// The popover's root over a view model, in the tray's popover window (Escape closes it once nothing inside took it).
class Window final : public PopoverWindow
{
public:
    Window() { KelvoraUi::prepareEngine(m_engine); qml_register_types_Kelvora_Popover(); }
    ~Window() override { delete root; }   // before the engine it came from

    // Makes the root over vm and shows it; null (and a failed check) when the root does not load.
    QQuickItem *show(LivePopoverViewModel &vm, int height)
    {
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Kelvora/Popover/PopoverRoot.qml")));
        root = qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&vm)}}));
        if (!root) {
            QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
            return nullptr;
        }
        root->setParent(this);
        root->setParentItem(contentItem());
        resize(500, height);
        QQuickWindow::show();
        requestActivate();
        if (!QTest::qWaitForWindowActive(this)) {
            QTest::qFail("the popover window did not become active", __FILE__, __LINE__);
            return nullptr;
        }
        return root;
    }

    QQuickItem *root = nullptr;

private:
    QQmlEngine m_engine;
};

struct Rig
{
    Rig() : clock(at(QStringLiteral("15:00:00")))
    {
        Config::enableFlag(Config::kApiSyncFlag);
        Config::enableFlag(Config::kProcessTrackingFlag);
        Config::enableFlag(Config::kIdleTrackingFlag);
        windows.setFrontmost(QStringLiteral("Editor"), QStringLiteral("editor"), QStringLiteral("notes.txt"));
    }

    // History of a day as the store reads it back.
    void writeDay(const QList<Segment> &segments, const QString &day = kDay)
    {
        const QString path = store.segmentsFilePath(day);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(SegmentStore::historyFileContent(segments));
    }

    LivePopoverViewModel &make(LivePopoverViewModel::Options options = {})
    {
        store.loadToday();
        options.checkForUpdates = false;
        vm = std::make_unique<LivePopoverViewModel>(
            LivePopoverViewModel::Collaborators{account, store, tracker, live, logs, session, windows, urls,
                                                [this] { ++quitRequests; }},
            std::move(options));
        return *vm;
    }

    // The root over a new view model, shown in a window of that height and settled; null when it does not load.
    QQuickItem *show(LivePopoverViewModel::Options options = {}, int height = 900)
    {
        window = std::make_unique<Window>();
        root = window->show(make(std::move(options)), height);
        settle();
        return root;
    }
    // The screen the root shows.
    [[nodiscard]] QObject *screen() const { return root->property("screen").value<QObject *>(); }
    [[nodiscard]] QQuickItem *find(const char *name) const
    {
        return root->findChild<QQuickItem *>(QLatin1StringView(name));
    }

    // The first item made from the QML type of that name.
    [[nodiscard]] QQuickItem *findType(const char *qmlType) const
    {
        for (QQuickItem *item : root->findChildren<QQuickItem *>())
            if (QByteArray(item->metaObject()->className()).startsWith(qmlType))
                return item;
        return nullptr;
    }

    // Lets the queued deliveries and the syncs they start finish.
    void settle(int ms = 300) { QTest::qWait(ms); }

    TestSupport::FixedClock clock;
    QTemporaryDir dir;
    StaticAuthState auth{true, QStringLiteral("user-1")};
    FakeAccount account{auth};
    FakeLiveUpdates live;
    FakeWindowSystem windows;
    FakeIdleSource idleSource;
    FakePowerEvents power;
    FakeUrlOpener urls;
    SegmentStore store{dir.path(), [this] { return auth.isLoggedIn(); }};
    IdleTracker idle{store, idleSource, power};
    ProcessTracker tracker{store, auth, windows, idle, &power};
    ServiceTest::FakeTokenProvider tokens;
    APIClient api{&tokens};
    LogsService logs{api, auth};
    int quitRequests = 0;
    int logSuccesses = 0;
    Session session{{auth, store, logs, &tracker, &windows,
                     [this] {
                         account.startBrowserSignIn();
                         return std::optional<QUrl>(QUrl(QStringLiteral("http://127.0.0.1:9/desktop-auth?nonce=N")));
                     },
                     [this] { account.logout(QStringLiteral("userInitiated")); }, [this] { ++logSuccesses; }}};
    std::unique_ptr<LivePopoverViewModel> vm;
    std::unique_ptr<Window> window;   // after the view model: it goes first
    QQuickItem *root = nullptr;
};

} // namespace PopoverTest
