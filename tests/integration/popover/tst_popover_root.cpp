// The popover's root over the real view model: the screen follows the view model's state, and the screens' buttons
// reach the view model's operations (a misnamed operation would only print a warning at the click).
#include "popover_rig.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace PopoverTest;

class TestPopoverRoot : public QObject
{
    Q_OBJECT

    std::unique_ptr<Rig> m_rig;

    Rig &rig() { return *m_rig; }

    // QVERIFY inside a helper returns only from the helper, so a failed show records the failure
    // while the calling test goes on.
    void show() { QVERIFY(rig().show({}, 700)); }

    [[nodiscard]] QObject *screen() const { return m_rig->screen(); }
    // Screens are told apart by whether the loaded screen declares a given signal, for example
    // login() for sign-in and backup() for recording. No screen counts as not having it.
    [[nodiscard]] bool screenHas(const char *member) const
    {
        return screen() && screen()->metaObject()->indexOfSignal(member) >= 0;
    }

    // path: object names from the root down, "/" between them.
    void click(const QString &path)
    {
        // findChild searches recursively, so each name only has to be a descendant of the item
        // before it. A missing name fails the test and reports the whole path.
        QQuickItem *item = rig().root;
        for (const QString &name : path.split(u'/')) {
            item = item->findChild<QQuickItem *>(name);
            QVERIFY2(item, qPrintable(u"no "_s + path));
        }
        // Waits until the item is visible and laid out, because a click at the centre of a
        // zero-width item would land beside it.
        QTRY_VERIFY(item->isVisible() && item->width() > 0);
        // The centre is mapped to scene coordinates, which are the window coordinates the mouse
        // click expects.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(rig().window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        useTestFolders();
        // Fixed hosts make the opened addresses predictable. reloadDeployment makes the
        // configuration read them again.
        qputenv("KELVORA_WEB_APP_HOST", "https://app.example.org");
        qputenv("KELVORA_MARKETING_HOST", "https://www.example.org");
        Config::reloadDeployment();
    }

    void init()
    {
        m_rig = std::make_unique<Rig>();
    }

    void cleanup() { m_rig.reset(); }

    void screenFollowsTheState()
    {
        rig().account.setLoggedIn(false);
        show();
        QVERIFY(screenHas("login()"));

        // Signing in while untrusted must replace the sign-in screen with the accessibility one.
        rig().windows.setTrusted(false);
        rig().account.setLoggedIn(true);
        QTRY_VERIFY(screenHas("enableAccessibility()"));

        rig().windows.setTrusted(true);   // the view model's poll notices within a second
        QTRY_VERIFY_WITH_TIMEOUT(screenHas("calendarDateTapped(QDateTime)") && !screenHas("backup()"), 3000);

        // Recording moves the screen to the one with backup(), and the root then reports a
        // positive implicit height.
        rig().vm->startRecording();
        QTRY_VERIFY(screenHas("backup()"));
        QVERIFY(rig().root->property("implicitHeight").toReal() > 0);
    }

    void buttonsReachTheViewModel_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("button");
        // Each row sets sign-in and trust so that the screen holding the button is the one shown.
        // Rows that need the recording screen also start recording.
        QTest::addRow("log in") << false << true << false << u"loginButton"_s;
        QTest::addRow("sign up") << false << true << false << u"signupLink"_s;
        QTest::addRow("enable accessibility") << true << false << false << u"enableAccessibilityButton"_s;
        QTest::addRow("what we track") << true << false << false << u"whatWeTrackLink"_s;
        QTest::addRow("start my day") << true << true << false << u"startMyDayButton"_s;
        QTest::addRow("see the activities") << true << true << true << u"seeActivitiesLink"_s;
        QTest::addRow("dismiss the error") << true << true << true << u"errorBanner/dismissErrorButton"_s;
    }
    void buttonsReachTheViewModel()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, trusted);
        QFETCH(bool, recording);
        QFETCH(QString, button);
        rig().account.setLoggedIn(signedIn);
        rig().windows.setTrusted(trusted);
        show();
        LivePopoverViewModel &vm = *rig().vm;
        if (recording) {
            vm.startRecording();
            QTRY_VERIFY(screenHas("backup()"));
        }
        vm.dismissError();   // the sync has no service to reach
        if (button.endsWith(u"dismissErrorButton"))
            vm.showError(u"Sync failed – check your network connection"_s, ErrorSource::Sync);
        QSignalSpy checklist(&vm, &LivePopoverViewModel::openSetupChecklistRequested);

        // The click goes through the window at the item's centre, so the button's handler must
        // reach a real view model operation.
        click(button);

        const QList<QUrl> opened = rig().urls.opened();
        // Each button is checked by its effect on the view model or the rig: a sign-in start on
        // the account, an address opened through the rig's opener, the checklist signal,
        // recording, the activities list, or a cleared error.
        if (button == u"loginButton")
            QCOMPARE(rig().account.signInStarts, 1);
        else if (button == u"signupLink")
            QCOMPARE(opened, QList<QUrl>{QUrl(u"https://app.example.org/signup"_s)});
        else if (button == u"enableAccessibilityButton")
            QCOMPARE(checklist.size(), 1);
        else if (button == u"whatWeTrackLink")
            QCOMPARE(opened, QList<QUrl>{QUrl(u"https://www.example.org/help/where-is-my-data-stored"_s)});
        else if (button == u"startMyDayButton")
            QTRY_VERIFY(vm.isRecording());
        else if (button == u"seeActivitiesLink")
            QVERIFY(vm.isActivitiesListVisible());
        else if (button.endsWith(u"dismissErrorButton"))
            QVERIFY(vm.errorMessage().isEmpty());
    }
};

// A full GUI application is needed because the root is shown in a real window.
QTEST_MAIN(TestPopoverRoot)
#include "tst_popover_root.moc"
