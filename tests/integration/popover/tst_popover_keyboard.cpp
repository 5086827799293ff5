// The popover from the keyboard alone, over the real view model and the stand-in service: Tab reaches every control
// in reading order, Space and Return press them, the activity list moves, ticks and expands with the arrows and
// Space, Escape closes the user menu before the popover.
#include "popover_rig.h"

#include "popover_window.h"

#include <QSignalSpy>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
using namespace PopoverTest;

namespace {

LivePopoverViewModel::Options quick()
{
    LivePopoverViewModel::Options options;
    options.minimumLoggingDuration = std::chrono::nanoseconds(0);
    return options;
}

} // namespace

class TestPopoverKeyboard : public QObject
{
    Q_OBJECT

    ServiceTest::DevService m_dev;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<PopoverWindow> m_window;
    QQuickItem *m_root = nullptr;

    Rig &rig() { return *m_rig; }

    void show()
    {
        m_window = std::make_unique<PopoverWindow>();
        m_root = m_window->show(rig().make(quick()));
        QVERIFY(m_root);
        rig().settle();
    }

    // The focused control's name: the focus item's, or its nearest named ancestor's (the activity list's current
    // row holds the focus inside the list).
    [[nodiscard]] QString focused() const
    {
        for (const QQuickItem *item = m_window->activeFocusItem(); item; item = item->parentItem())
            if (!item->objectName().isEmpty())
                return item->objectName();
        return {};
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(m_window.get(), k, modifiers); }

    // Presses Tab until the control named so has the focus; false when a whole round never reaches it.
    [[nodiscard]] bool tabTo(const QString &name)
    {
        for (int i = 0; i < 80; ++i) {
            key(Qt::Key_Tab);
            if (focused() == name)
                return true;
        }
        return false;
    }
    // The named controls in the order one round of Tab visits them.
    [[nodiscard]] QStringList tabRound(const QStringList &names)
    {
        QStringList seen;
        for (int i = 0; i < 80; ++i) {
            key(Qt::Key_Tab);
            const QString name = focused();
            if (names.contains(name)) {
                if (seen.contains(name))
                    break;
                seen.append(name);
            }
        }
        return seen;
    }
    [[nodiscard]] QQuickItem *find(const char *name) const
    {
        return m_root->findChild<QQuickItem *>(QLatin1StringView(name));
    }
    [[nodiscard]] QObject *screen() const { return m_root->property("screen").value<QObject *>(); }
    // Waits until the user menu is open and has grown out of the avatar.
    void menuOpened()
    {
        QTRY_VERIFY(screen()->property("isUserMenuVisible").toBool());
        QQuickItem *menu = nullptr;
        for (QQuickItem *item : m_root->findChildren<QQuickItem *>())
            if (QByteArray(item->metaObject()->className()).startsWith("MaterialMenuTransition"))
                menu = item;
        QVERIFY(menu);
        QTRY_COMPARE(menu->property("progress").toReal(), 1.0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(u"Kelvora-tests"_s);
        QCoreApplication::setApplicationName(u"tst_popover_keyboard"_s);
        QVERIFY(m_dev.start());
    }

    void init()
    {
        QVERIFY(m_dev.reset());
        m_rig = std::make_unique<Rig>();
        rig().tokens.token = m_dev.issueToken();
    }

    void cleanup()
    {
        m_window.reset();
        m_root = nullptr;
        m_rig.reset();
    }

    // Start recording, tick an application, log it, open the month, open and close the menu, close the popover.
    void wholeDayFromTheKeyboard()
    {
        rig().writeDay({segment(u"Editor"_s, u"09:00:00"_s, u"10:00:00"_s),
                        segment(u"Browser"_s, u"10:00:00"_s, u"10:30:00"_s)});
        show();
        LivePopoverViewModel &vm = *rig().vm;
        QVERIFY2(m_root->hasActiveFocus(), "the popover takes the keys when it opens");

        QVERIFY(tabTo(u"startMyDayButton"_s));
        key(Qt::Key_Space);
        QTRY_VERIFY(vm.isRecording());

        QVERIFY(tabTo(u"seeActivitiesLink"_s));
        key(Qt::Key_Return);
        QTRY_VERIFY(vm.isActivitiesListVisible());
        QTRY_VERIFY(find("activitiesList") && find("activitiesList")->isVisible());   // it has slid open

        // The list is one stop: the first row is current; Right expands it, Left folds it, Space ticks it.
        QVERIFY(tabTo(u"activitiesList"_s));
        QQuickItem *list = find("activitiesList");
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        const int rows = list->property("count").toInt();
        key(Qt::Key_Right);
        QTRY_VERIFY(list->property("count").toInt() > rows);
        key(Qt::Key_Left);
        QTRY_COMPARE(list->property("count").toInt(), rows);
        key(Qt::Key_Down);
        QCOMPARE(list->property("currentIndex").toInt(), 1);
        key(Qt::Key_Up);
        key(Qt::Key_Space);
        QTRY_VERIFY(vm.selectedSegments().size() == 1);
        const QString current = list->property("currentItem").value<QQuickItem *>()->property("name").toString();
        QVERIFY(current == u"Editor" || current == u"Browser");

        QVERIFY(tabTo(u"logSelectedButton"_s));
        key(Qt::Key_Return);
        QTRY_COMPARE(rig().logSuccesses, 1);
        QTRY_VERIFY(vm.selectedSegments().isEmpty());

        QVERIFY(tabTo(u"monthTab"_s));
        key(Qt::Key_Space);
        QQuickItem *section = nullptr;
        for (QQuickItem *item : m_root->findChildren<QQuickItem *>())
            if (QByteArray(item->metaObject()->className()).startsWith("CalendarSectionView"))
                section = item;
        QVERIFY(section);
        QCOMPARE(section->property("calendarMode").toString(), u"month"_s);

        // The menu takes the focus; Escape closes it and gives the focus back, a second Escape closes the popover.
        QVERIFY(tabTo(u"avatar"_s));
        key(Qt::Key_Return);
        menuOpened();
        QCOMPARE(focused(), u"userMenuClose"_s);
        QCOMPARE(tabRound({u"userMenuClose"_s, u"Go To Dashboard"_s, u"Log Out"_s, u"startMyDayButton"_s}),
                 QStringList({u"Go To Dashboard"_s, u"Log Out"_s, u"userMenuClose"_s}));   // Tab stays inside
        key(Qt::Key_Escape);
        QVERIFY(!screen()->property("isUserMenuVisible").toBool());
        QVERIFY(m_window->isVisible());
        QTRY_COMPARE(focused(), u"avatar"_s);
        key(Qt::Key_Escape);
        QVERIFY(!m_window->isVisible());
    }

    // One round of Tab visits the day screen's controls top to bottom, left to right.
    void tabFollowsReadingOrder()
    {
        rig().writeDay({segment(u"Editor"_s, u"09:00:00"_s, u"10:00:00"_s)});
        show();
        rig().vm->setActivitiesListVisible(true);
        QTRY_VERIFY(find("activitiesList") && find("activitiesList")->isVisible());
        const QStringList order{u"startMyDayButton"_s, u"homeButton"_s,       u"avatar"_s,
                                u"weekTab"_s,          u"monthTab"_s,         u"logEverythingButton"_s,
                                u"activitiesList"_s};
        QCOMPARE(tabRound(order), order);
        // Shift+Tab walks it back.
        QVERIFY(tabTo(u"activitiesList"_s));
        key(Qt::Key_Backtab);
        QCOMPARE(focused(), u"logEverythingButton"_s);

        // A menu entry chosen with Return closes the menu and does its work.
        QVERIFY(tabTo(u"avatar"_s));
        key(Qt::Key_Return);
        menuOpened();
        QSignalSpy dashboard(screen(), SIGNAL(dashboard()));
        QVERIFY(tabTo(u"Go To Dashboard"_s));
        key(Qt::Key_Return);
        QVERIFY(!screen()->property("isUserMenuVisible").toBool());
        QCOMPARE(dashboard.size(), 1);
    }
};

QTEST_MAIN(TestPopoverKeyboard)
#include "tst_popover_keyboard.moc"
