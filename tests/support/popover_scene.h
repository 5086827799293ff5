#pragma once
// The popover's view model wired as the application wires it, for tests and benchmarks that need a day on screen
// without the network: a real segment store in a temporary folder, the real process and idle trackers over fake
// desktop services, and an account nobody is signed in to (so no sync or calendar request goes out). Header only:
// link kelvora_popover and kelvora_platform_fake.
#include "auth_state.h"
#include "fake_idle_source.h"
#include "fake_power_events.h"
#include "fake_url_opener.h"
#include "fake_window_system.h"
#include "idle_tracker.h"
#include "live_popover_view_model.h"
#include "live_updates.h"
#include "logs_service.h"
#include "popover_account.h"
#include "process_tracker.h"
#include "segment_store.h"
#include "session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace TestSupport {

struct PopoverScene
{
    class Account final : public PopoverAccount
    {
    public:
        bool isLoggedIn() const override { return false; }
        QString userEmail() const override { return {}; }
        QString displayName() const override { return {}; }
        QString jobTitle() const override { return {}; }
        int workDayLengthMinutes() const override { return 480; }
        void startBrowserSignIn() override {}
        void logout(const QString &) override {}
    };
    class Live final : public LiveUpdates
    {
    public:
        bool isConnected() const override { return false; }
        QString connectionStatus() const override { return {}; }
        void popoverDidShow() override {}
        void popoverDidClose() override {}
    };

    // The day's history is written for dayKey (today on the clock), loaded, and then liveApp's liveTitle is being
    // recorded when liveApp is given.
    PopoverScene(const QList<Segment> &day, const QString &dayKey, const QString &liveApp = {},
                 const QString &liveTitle = {})
    {
        const QString path = store.segmentsFilePath(dayKey);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(SegmentStore::historyFileContent(day));
        file.close();
        store.loadToday();
        if (!liveApp.isEmpty())
            store.startSegment(liveApp, liveTitle, SegmentType::process);
        LivePopoverViewModel::Options options;
        options.checkForUpdates = false;
        vm = std::make_unique<LivePopoverViewModel>(
            LivePopoverViewModel::Collaborators{account, store, tracker, live, logs, session, windows, urls, [] {}},
            options);
        QCoreApplication::processEvents();   // the view model's first deliveries
    }

    QTemporaryDir dir;
    StaticAuthState auth{true, QStringLiteral("tester")};
    Account account;
    Live live;
    FakeWindowSystem windows;
    FakeIdleSource idleSource;
    FakePowerEvents power;
    FakeUrlOpener urls;
    SegmentStore store{dir.path(), [] { return true; }};
    IdleTracker idle{store, idleSource, power};
    ProcessTracker tracker{store, auth, windows, idle, &power};
    APIClient api{nullptr};
    LogsService logs{api, auth};
    Session session{{auth, store, logs, &tracker, &windows}};
    std::unique_ptr<LivePopoverViewModel> vm;
};

} // namespace TestSupport
