// The setup checklist's rules, its launch decision and its actions, over a fake system and a private settings file.
#include "fake_setup_account.h"
#include "fake_setup_system.h"
#include "setup_checklist_model.h"
#include "setup_launch_sequence.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

namespace {

using Default = SetupLoginDefault;
using Access = SetupAccessibilityState;
// A fixed starting time. The table rows and the fake clock count from it in milliseconds.
constexpr qint64 kT0 = 1'760'000'000'000;

} // namespace

// Lets the data tables below hold optional timestamps and optional stored defaults as columns.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<SetupLoginDefault>)

class TestSetupChecklistModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // A new settings file is created for each test function and each data row, so flags written by
    // one test never reach another.
    std::unique_ptr<QSettings> m_defaults;
    // Held through unique_ptr so that growing the vector doesn't move traces that earlier models
    // still refer to.
    std::vector<std::unique_ptr<SetupInstallTrace>> m_traces;   // one per launch, alive as long as its model
    // Numbers the settings files so each init() gets a file name that no earlier test used.
    int m_files = 0;
    std::unique_ptr<FakeSetupSystem> m_system;
    std::unique_ptr<FakeSetupAccount> m_account;

    // A model over the current settings file, as a new launch would build it.
    std::unique_ptr<SetupChecklistModel> launchModel()
    {
        // The trace reads the settings before this launch writes its own flag, so it records only
        // what earlier launches left. The second launch in launch() therefore sees the first
        // launch's flag.
        auto &trace = *m_traces.emplace_back(std::make_unique<SetupInstallTrace>(*m_defaults));
        trace.takeBeforeThisRunWrites();
        m_defaults->setValue(QStringLiteral("DESKTOP_PROCESS_TRACKING"), true);   // this run's own trace
        return std::make_unique<SetupChecklistModel>(*m_system, *m_account, *m_defaults, trace);
    }
    // Returns an empty string when nothing is stored.
    QString storedDefault() const { return m_defaults->value(QStringLiteral("setup.openAtLoginDefault")).toString(); }

private Q_SLOTS:
    // Runs before every test function and every data row, and replaces the settings file and both
    // fakes.
    void init()
    {
        m_defaults = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("defaults-%1.ini").arg(++m_files)),
                                                 QSettings::IniFormat);
        m_system = std::make_unique<FakeSetupSystem>();
        m_account = std::make_unique<FakeSetupAccount>();
    }

    void accessibilityState_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<std::optional<qint64>>("pressed");
        QTest::addColumn<std::optional<qint64>>("returned");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<Access>("expected");
        const std::optional<qint64> none;
        // Once trust is reported, the timestamps no longer matter.
        QTest::addRow("trusted wins") << true << std::optional(kT0) << std::optional(kT0) << kT0 + 9000 << Access::granted;
        QTest::addRow("never pressed") << false << none << none << kT0 << Access::notGranted;
        QTest::addRow("pressed, not back") << false << std::optional(kT0) << none << kT0 + 9000 << Access::notGranted;
        // A return stamped before the press counts as no return.
        QTest::addRow("back before press") << false << std::optional(kT0) << std::optional(kT0 - 1) << kT0 + 9000
                                           << Access::notGranted;
        // The 3 s are measured from the return, not the press. Return at kT0+1000 and now at
        // kT0+3999 is 2999 ms: not granted. At kT0+4000 it is 3000 ms: stale, so the bound is
        // inclusive.
        QTest::addRow("back 2.999 s") << false << std::optional(kT0) << std::optional(kT0 + 1000) << kT0 + 3999
                                      << Access::notGranted;
        QTest::addRow("back 3 s") << false << std::optional(kT0) << std::optional(kT0 + 1000) << kT0 + 4000
                                  << Access::staleSuspected;
    }
    void accessibilityState()
    {
        QFETCH(bool, trusted);
        QFETCH(std::optional<qint64>, pressed);
        QFETCH(std::optional<qint64>, returned);
        QFETCH(qint64, now);
        QFETCH(Access, expected);
        QCOMPARE(SetupChecklistModel::accessibilityState(trusted, pressed, returned, now), expected);
    }

    void launchAndClickRules_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("opensAtLaunch");
        QTest::addColumn<bool>("clickOpensChecklist");
        // The checklist is skipped at launch only when signed in and trusted. A click on the icon
        // opens the checklist only when signed in but untrusted.
        QTest::addRow("signed out, untrusted") << false << false << true << false;
        QTest::addRow("signed out, trusted") << false << true << true << false;
        QTest::addRow("signed in, untrusted") << true << false << true << true;
        QTest::addRow("signed in, trusted") << true << true << false << false;
    }
    void launchAndClickRules()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, trusted);
        QFETCH(bool, opensAtLaunch);
        QFETCH(bool, clickOpensChecklist);
        QCOMPARE(SetupChecklistModel::shouldOpenAtLaunch(signedIn, trusted), opensAtLaunch);
        QCOMPARE(SetupChecklistModel::iconClickOpensChecklist(signedIn, trusted), clickOpensChecklist);
        // Passing staleSuspected for the untrusted case checks that a suspected-stale permission
        // doesn't make Done available.
        QCOMPARE(SetupChecklistModel::isDoneAvailable(signedIn, trusted ? Access::granted : Access::staleSuspected),
                 signedIn && trusted);
    }

    void loginDefaultAtLaunch_data()
    {
        QTest::addColumn<bool>("firstRunSeen");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("earlierRun");
        QTest::addColumn<std::optional<Default>>("stored");
        QTest::addColumn<Default>("expected");
        const std::optional<Default> none;
        // Only a new install owes the default: first run not seen, signed out and no earlier run.
        // Any one of these gives notApplicable, and a stored value overrides all of them.
        QTest::addRow("new install") << false << false << false << none << Default::owed;
        QTest::addRow("stored wins") << true << true << true << std::optional(Default::owed) << Default::owed;
        QTest::addRow("first run seen") << true << false << false << none << Default::notApplicable;
        QTest::addRow("earlier run") << false << false << true << none << Default::notApplicable;
        QTest::addRow("signed in") << false << true << false << none << Default::notApplicable;
    }
    void loginDefaultAtLaunch()
    {
        QFETCH(bool, firstRunSeen);
        QFETCH(bool, signedIn);
        QFETCH(bool, earlierRun);
        QFETCH(std::optional<Default>, stored);
        QFETCH(Default, expected);
        QCOMPARE(SetupChecklistModel::loginDefaultAtLaunch(firstRunSeen, signedIn, earlierRun, stored), expected);
    }

    void isInstalledLocation_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("installed");
        QTest::addRow("/usr/bin") << "/usr/bin/kelvora" << true;
        QTest::addRow("/usr/local/bin") << "/usr/local/bin/kelvora" << true;
        QTest::addRow("/opt") << "/opt/kelvora/bin/kelvora" << true;
        QTest::addRow("~/.local") << "/home/ada/.local/bin/kelvora" << true;
        QTest::addRow("flatpak") << "/app/bin/kelvora" << true;
        QTest::addRow("AppImage mount") << "/tmp/.mount_KelvoraXb12/usr/bin/kelvora" << false;
        QTest::addRow("removable media") << "/media/ada/USB/usr/bin/kelvora" << false;
        QTest::addRow("udisks media") << "/run/media/ada/USB/opt/kelvora" << false;
        QTest::addRow("build folder") << "/home/ada/src/kelvora/build/bin/kelvora" << false;
        // A path that starts with "/usr" in text but leaves it through ".." is refused, so a text
        // prefix alone is not enough.
        QTest::addRow("dot-dot out of /usr") << "/usr/../home/ada/kelvora" << false;
        // The home's ".local" has to end at a folder boundary.
        QTest::addRow("look-alike of ~/.local") << "/home/ada/.localstuff/kelvora" << false;
        // Only the home passed as the second argument counts, not any other home folder.
        QTest::addRow("another home's .local") << "/home/bob/.local/bin/kelvora" << false;
    }
    void isInstalledLocation()
    {
        QFETCH(QString, path);
        QFETCH(bool, installed);
        // The home is given with a trailing slash.
        QCOMPARE(SetupChecklistModel::isInstalledLocation(path, QStringLiteral("/home/ada/")), installed);
    }

    // Two launches over one settings file, as a person installing and upgrading would see them.
    void launch_data()
    {
        // When set, an earlier version's flag is written before the first launch, so that launch
        // sees an earlier run.
        QTest::addColumn<bool>("upgrade");          // an earlier version's flags are there before the first launch
        QTest::addColumn<QString>("firstPath");
        QTest::addColumn<QString>("secondPath");
        QTest::addColumn<int>("registrationsAfterFirst");
        QTest::addColumn<QString>("defaultAfterFirst");
        QTest::addColumn<int>("registrationsAfterSecond");
        QTest::addColumn<QString>("defaultAfterSecond");
        // A fresh install registers and settles on the first launch. From a mounted image the
        // first launch can't register, so the default stays owed until the installed second launch
        // settles it. An upgrade never owes.
        QTest::addRow("fresh install") << false << "/usr/bin/kelvora" << "/usr/bin/kelvora" << 1 << "settled" << 1
                                       << "settled";
        QTest::addRow("fresh from a mounted image, then installed")
            << false << "/tmp/.mount_Kel42/usr/bin/kelvora" << "/home/ada/.local/bin/kelvora" << 0 << "owed" << 1
            << "settled";
        QTest::addRow("upgrade") << true << "/usr/bin/kelvora" << "/usr/bin/kelvora" << 0 << "notApplicable" << 0
                                 << "notApplicable";
    }
    void launch()
    {
        QFETCH(bool, upgrade);
        QFETCH(QString, firstPath);
        QFETCH(QString, secondPath);
        QFETCH(int, registrationsAfterFirst);
        QFETCH(QString, defaultAfterFirst);
        QFETCH(int, registrationsAfterSecond);
        QFETCH(QString, defaultAfterSecond);
        if (upgrade)
            m_defaults->setValue(QStringLiteral("DESKTOP_API_SYNC"), true);

        QStringList calls;
        m_system->executable = firstPath;
        auto model = launchModel();
        // The sequence takes a show callback and an announce callback. The expected list checks
        // that show comes first and that announce reports the checklist as opened.
        SetupLaunchSequence::run(
            *model, [&] { calls << QStringLiteral("show"); },
            [&](bool opened) { calls << QStringLiteral("announce %1").arg(opened); });
        QCOMPARE(calls, QStringList({QStringLiteral("show"), QStringLiteral("announce 1")}));   // signed out
        QCOMPARE(m_system->registrations, registrationsAfterFirst);
        QCOMPARE(storedDefault(), defaultAfterFirst);
        // Open at login reads as on exactly when the first launch registered.
        QCOMPARE(model->isOpenAtLoginOn(), registrationsAfterFirst == 1);
        QVERIFY(m_defaults->value(QStringLiteral("setup.firstRunSeen")).toBool());

        m_system->executable = secondPath;
        QVERIFY(launchModel()->handleLaunch());
        QCOMPARE(m_system->registrations, registrationsAfterSecond);
        QCOMPARE(storedDefault(), defaultAfterSecond);
    }

    void launchSignedInAndTrustedSkipsTheChecklist()
    {
        m_account->signedIn = true;
        bool shown = false;
        std::optional<bool> announced;
        SetupLaunchSequence::run(*launchModel(), [&] { shown = true; }, [&](bool opened) { announced = opened; });
        QVERIFY(!shown);
        QCOMPARE(announced, std::optional(false));
        QCOMPARE(m_system->registrations, 0);   // someone signed in already ran Kelvora: no new-install default
        // The stored notApplicable replaces the empty value, so later launches read the decision
        // from the settings.
        QCOMPARE(storedDefault(), QStringLiteral("notApplicable"));
    }

    void launchRegistrationFailureStaysOwed()
    {
        m_system->registerError = QStringLiteral("disk full");
        m_defaults->setValue(QStringLiteral("setup.openAtLoginDefault"), QStringLiteral("garbage"));   // counts as none
        auto model = launchModel();
        // A failed registration leaves the default owed rather than settled, and the reason is
        // reported after a fixed prefix.
        QVERIFY(model->handleLaunch());
        QCOMPARE(storedDefault(), QStringLiteral("owed"));
        QCOMPARE(model->loginItemError(), std::optional(QStringLiteral("Couldn't turn on Open at login: disk full")));
    }

    void accessibilityPressTwiceThenStale()
    {
        // Fixes the clock at kT0. Clock::advanceMs moves it forward.
        TestSupport::FixedClock clock(kT0);
        m_system->trusted = false;
        auto model = launchModel();
        model->start();
        QVERIFY(model->isPolling());

        // The first press asks through a prompting trust query. The second opens the Accessibility
        // settings pane instead of prompting again.
        model->performAccessibilityAction();
        model->performAccessibilityAction();
        QCOMPARE(m_system->trustQueries.count(true), 1);   // the prompt once, then the settings place
        QCOMPARE(m_system->opened, QList({SetupSystem::SettingsPane::Accessibility}));

        // Back without visiting the settings: not a stale permission.
        Clock::advanceMs(500);
        // Returning 500 ms after the press and waiting 5000 ms more still reads as not granted,
        // because no settings application came to the front.
        model->noteReturnedToApp();
        Clock::advanceMs(5000);
        model->refresh();
        QCOMPARE(model->accessibility(), Access::notGranted);

        QVERIFY(m_system->frontmostHandler);
        // The fake reports an application other than a settings one as frontmost, which does not
        // arm the stale check.
        m_system->frontmostHandler(QStringLiteral("org.kde.konsole"));   // not a settings application
        model->noteReturnedToApp();
        Clock::advanceMs(5000);
        model->refresh();
        QCOMPARE(model->accessibility(), Access::notGranted);

        // Once a settings application has been in front, the return at +1000 starts the 3 s wait:
        // 2999 ms later it is not granted, and 1 ms more makes it stale.
        m_system->frontmostHandler(QStringLiteral("gnome-control-center"));
        Clock::advanceMs(1000);
        model->noteReturnedToApp();
        Clock::advanceMs(2999);
        model->refresh();
        QCOMPARE(model->accessibility(), Access::notGranted);
        Clock::advanceMs(1);
        model->refresh();
        QCOMPARE(model->accessibility(), Access::staleSuspected);
        QVERIFY(!model->isDoneAvailable());

        // Real trust replaces the stale suspicion at the next refresh.
        m_system->trusted = true;
        model->refresh();
        QCOMPARE(model->accessibility(), Access::granted);
        model->stop();
        // Stopping ends the polling and removes the frontmost handler from the fake.
        QVERIFY(!model->isPolling() && !m_system->frontmostHandler);
    }

    void openAtLoginSwitch()
    {
        auto model = launchModel();
        QVERIFY(model->handleLaunch());
        QCOMPARE(m_system->registrations, 1);   // the new-install default

        // Marks the default owed again to show that a person's own switch settles it.
        m_defaults->setValue(QStringLiteral("setup.openAtLoginDefault"), QStringLiteral("owed"));
        model->performLoginItemAction();   // on: switch off
        QCOMPARE(m_system->unregistrations, 1);
        QCOMPARE(model->loginItemError(), std::nullopt);
        QCOMPARE(storedDefault(), QStringLiteral("settled"));   // the person chose

        m_defaults->setValue(QStringLiteral("setup.openAtLoginDefault"), QStringLiteral("owed"));
        m_system->executable = QStringLiteral("/home/ada/Downloads/kelvora");
        QSignalSpy changes(model.get(), &SetupChecklistModel::stateChanged);
        model->refresh();
        // Lets any answer queued on the event loop arrive before the count of changes is checked.
        QTest::qWait(10);
        QCOMPARE(changes.size(), 0);   // polling without news stays quiet
        model->performLoginItemAction();   // off: switch on, refused from outside an installed prefix
        QCOMPARE(changes.size(), 1);
        QCOMPARE(m_system->registrations, 1);
        QCOMPARE(model->loginItemError(), std::optional(SetupChecklistModel::kNotInstalledMessage));
        QVERIFY(!model->isOpenAtLoginOn());
        QCOMPARE(storedDefault(), QStringLiteral("owed"));   // untouched

        m_system->executable = QStringLiteral("/usr/bin/kelvora");
        m_system->registerError = QStringLiteral("read-only folder");
        // The path is installed now, so the refusal comes from the system, and its reason is shown
        // after the same prefix as at launch.
        model->performLoginItemAction();
        QCOMPARE(model->loginItemError(),
                 std::optional(QStringLiteral("Couldn't turn on Open at login: read-only folder")));
        QVERIFY(!model->isOpenAtLoginOn());

        // When approval is required, the action opens the Login Items pane instead of registering.
        m_system->loginItem = SetupLoginItemState::requiresApproval;
        model->refresh();
        model->performLoginItemAction();
        QCOMPARE(m_system->opened, QList({SetupSystem::SettingsPane::LoginItems}));
    }

    void notificationAction()
    {
        auto model = launchModel();
        // Building the model asks once for the notification state. The answer arrives on the event
        // loop, hence the retrying compare.
        QTRY_COMPARE(m_system->stateQueries, 1);
        model->performNotificationAction();   // notAsked: ask
        QCOMPARE(m_system->permissionRequests, 1);
        // The state updates only once the request's answer is delivered, so the compare retries.
        QTRY_COMPARE(model->notifications(), SetupNotificationState::allowed);
        model->performNotificationAction();   // allowed: nothing
        QCOMPARE(m_system->permissionRequests, 1);
        QVERIFY(m_system->opened.isEmpty());

        // A refused state makes the action open the Notifications pane instead of asking again.
        m_system->notifications = SetupNotificationState::refused;
        model->refresh();
        QTRY_COMPARE(model->notifications(), SetupNotificationState::refused);
        model->performNotificationAction();
        QCOMPARE(m_system->opened, QList({SetupSystem::SettingsPane::Notifications}));
    }

    void afterLogAsksOnceAndOnlyWhenNotAsked_data()
    {
        QTest::addColumn<SetupNotificationState>("state");
        QTest::addColumn<int>("requests");
        QTest::addRow("not asked") << SetupNotificationState::notAsked << 1;
        QTest::addRow("refused") << SetupNotificationState::refused << 0;
        QTest::addRow("allowed") << SetupNotificationState::allowed << 0;
    }
    void afterLogAsksOnceAndOnlyWhenNotAsked()
    {
        QFETCH(SetupNotificationState, state);
        QFETCH(int, requests);
        m_system->notifications = state;
        auto model = launchModel();
        // Lets the query made at construction finish before the baseline count is taken.
        QTest::qWait(0);
        const int queriesBefore = m_system->stateQueries;
        model->noteLogSucceeded();
        model->noteLogSucceeded();   // while the first check is in flight
        QTRY_VERIFY(m_defaults->value(QStringLiteral("setup.notificationsAfterLogHandled")).toBool());
        QTest::qWait(10);
        // Not asked: one state query, plus one more after the request refreshes, makes 2, with 1
        // request. Refused or allowed: 1 query and no request.
        QCOMPARE(m_system->stateQueries - queriesBefore, 1 + requests);   // the request refreshes
        QCOMPARE(m_system->permissionRequests, requests);

        // Later Logs, and later launches over the same settings, never ask again.
        model->noteLogSucceeded();
        // A new launch over the same settings reads the stored handled flag and doesn't ask.
        launchModel()->noteLogSucceeded();
        QTest::qWait(10);
        QCOMPARE(m_system->permissionRequests, requests);
    }

    void afterLogSkippedWhereNotificationsAreUnusable()
    {
        // When notifications are unusable, nothing is queried, no handled flag is stored and the
        // state stays notAsked.
        m_system->notificationsUsable = false;
        auto model = launchModel();
        model->noteLogSucceeded();
        QTest::qWait(10);
        QCOMPARE(m_system->stateQueries, 0);
        QVERIFY(!m_defaults->contains(QStringLiteral("setup.notificationsAfterLogHandled")));
        QCOMPARE(model->notifications(), SetupNotificationState::notAsked);
    }
};

QTEST_GUILESS_MAIN(TestSetupChecklistModel)
#include "tst_setup_checklist_model.moc"
