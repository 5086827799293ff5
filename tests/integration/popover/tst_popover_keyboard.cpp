// The popover from the keyboard alone, over the real view model and the stand-in service: Tab reaches every control
// in reading order, Space and Return press them, the activity list moves, ticks and expands with the arrows and
// Space, Escape closes the user menu before the popover.
#include "popover_rig.h"

#include <QAccessible>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace PopoverTest;

namespace {

LivePopoverViewModel::Options quick()
{
    LivePopoverViewModel::Options options;
    options.minimumLoggingDuration = std::chrono::nanoseconds(0);
    return options;
}

const QStringList kMenuControls{u"userMenuClose"_s, u"Go To Dashboard"_s, u"Profile Settings"_s, u"Log Out"_s,
                                u"Close App"_s};

} // namespace

class TestPopoverKeyboard : public QObject
{
    Q_OBJECT

    ServiceTest::DevService m_dev;
    std::unique_ptr<Rig> m_rig;

    Rig &rig() { return *m_rig; }
    void show() { QVERIFY(rig().show(quick())); }
    [[nodiscard]] QQuickWindow *window() const { return m_rig->window.get(); }

    // The focused control's name: the focus item's, or its nearest named ancestor's (the activity list's current
    // row holds the focus inside the list, a day the focus inside the month grid).
    [[nodiscard]] QString focused() const
    {
        for (const QQuickItem *item = window()->activeFocusItem(); item; item = item->parentItem())
            if (!item->objectName().isEmpty())
                return item->objectName();
        return {};
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(window(), k, modifiers); }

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
    [[nodiscard]] QQuickItem *find(const char *name) const { return m_rig->find(name); }
    [[nodiscard]] QObject *screen() const { return m_rig->screen(); }
    [[nodiscard]] QQuickItem *menuTransition() const { return m_rig->findType("MaterialMenuTransition"); }
    // Waits until the user menu is open and has grown out of the avatar.
    void menuOpened()
    {
        QTRY_VERIFY(screen()->property("isUserMenuVisible").toBool());
        QVERIFY(menuTransition());
        QTRY_COMPARE(menuTransition()->property("progress").toReal(), 1.0);
    }
    void openMonth()
    {
        QVERIFY(tabTo(u"monthTab"_s));
        key(Qt::Key_Space);
        QCOMPARE(m_rig->findType("CalendarSectionView")->property("calendarMode").toString(), u"month"_s);
        QTRY_VERIFY(m_rig->findType("MonthCalendarView") && m_rig->findType("MonthCalendarView")->isVisible());
    }

private Q_SLOTS:
    void initTestCase()
    {
        useTestFolders();
        QVERIFY(m_dev.start());
    }

    void init()
    {
        QVERIFY(m_dev.reset());
        m_rig = std::make_unique<Rig>();
        rig().tokens.token = m_dev.issueToken();
    }

    void cleanup() { m_rig.reset(); }

    // Start recording, tick an application, log it, open the month, open and close the menu, close the popover.
    void wholeDayFromTheKeyboard()
    {
        rig().writeDay({segment(u"Editor"_s, u"09:00:00"_s, u"10:00:00"_s),
                        segment(u"Browser"_s, u"10:00:00"_s, u"10:30:00"_s)});
        show();
        LivePopoverViewModel &vm = *rig().vm;
        QVERIFY2(rig().root->hasActiveFocus(), "the popover takes the keys when it opens");

        QVERIFY(tabTo(u"startMyDayButton"_s));
        key(Qt::Key_Space);
        QTRY_VERIFY(vm.isRecording());

        QVERIFY(tabTo(u"seeActivitiesLink"_s));
        key(Qt::Key_Return);
        QTRY_VERIFY(vm.isActivitiesListVisible());
        QTRY_VERIFY(find("activitiesList") && find("activitiesList")->isVisible());   // it has slid open

        // The list is one stop: the first row is current; Right expands it, then moves to its first window; Left
        // goes back to the application, then folds it; Space ticks it.
        QVERIFY(tabTo(u"activitiesList"_s));
        QQuickItem *list = find("activitiesList");
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        const int rows = list->property("count").toInt();
        key(Qt::Key_Right);
        QTRY_VERIFY(list->property("count").toInt() > rows);
        const int expanded = list->property("count").toInt();
        key(Qt::Key_Right);
        QCOMPARE(list->property("currentIndex").toInt(), 1);
        QCOMPARE(list->property("currentItem").value<QQuickItem *>()->property("depth").toInt(), 1);
        key(Qt::Key_Left);
        QCOMPARE(list->property("currentIndex").toInt(), 0);
        QCOMPARE(list->property("count").toInt(), expanded);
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

        openMonth();

        // The menu takes the focus; Escape closes it and gives the focus back, a second Escape closes the popover.
        QVERIFY(tabTo(u"avatar"_s));
        key(Qt::Key_Return);
        menuOpened();
        QCOMPARE(focused(), u"userMenuClose"_s);
        QCOMPARE(tabRound({u"userMenuClose"_s, u"Go To Dashboard"_s, u"Log Out"_s, u"startMyDayButton"_s}),
                 QStringList({u"Go To Dashboard"_s, u"Log Out"_s, u"userMenuClose"_s}));   // Tab stays inside
        key(Qt::Key_Escape);
        QVERIFY(!screen()->property("isUserMenuVisible").toBool());
        QVERIFY(window()->isVisible());
        QTRY_COMPARE(focused(), u"avatar"_s);
        key(Qt::Key_Escape);
        QVERIFY(!window()->isVisible());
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

    // The month's days are one Tab stop, entered on the selected day; the arrows move a day or a week (into the
    // month before, never into the future) and Return picks the day.
    void monthGridIsOneTabStop_data()
    {
        QTest::addColumn<QString>("arrows");   // L, R, U, D
        QTest::addColumn<QDate>("picked");
        QTest::addRow("the selected day") << u""_s << QDate(2026, 12, 11);
        QTest::addRow("a day back") << u"L"_s << QDate(2026, 12, 10);
        QTest::addRow("a week back") << u"U"_s << QDate(2026, 12, 4);
        QTest::addRow("not into the future") << u"RD"_s << QDate(2026, 12, 11);
        QTest::addRow("a week back and forth") << u"UD"_s << QDate(2026, 12, 11);
        QTest::addRow("into the month before") << u"UU"_s << QDate(2026, 11, 27);
    }
    void monthGridIsOneTabStop()
    {
        QFETCH(QString, arrows);
        QFETCH(QDate, picked);
        show();
        openMonth();
        // The focused day as a screen reader hears it: "Friday 11 December, …".
        const auto focusedDay = [this] {
            const QAccessibleInterface *day = QAccessible::queryAccessibleInterface(window()->activeFocusItem());
            return day ? day->text(QAccessible::Name).section(u',', 0, 0) : QString();
        };
        const auto spoken = [](const QDate &day) { return QLocale().toString(day, u"dddd d MMMM"_s); };
        QVERIFY(tabTo(u"monthGrid"_s));
        QCOMPARE(focusedDay(), spoken(QDate(2026, 12, 11)));
        const QHash<QChar, Qt::Key> keys{{u'L', Qt::Key_Left}, {u'R', Qt::Key_Right}, {u'U', Qt::Key_Up},
                                         {u'D', Qt::Key_Down}};
        for (const QChar arrow : arrows)
            key(keys[arrow]);
        QCOMPARE(focused(), u"monthGrid"_s);
        QCOMPARE(focusedDay(), spoken(picked));
        QVERIFY(window()->activeFocusItem()->property("visualFocus").toBool());   // the ring shows
        key(Qt::Key_Return);
        QTRY_COMPARE(rig().vm->calendarRegion()->selectedDate().date(), picked);

        // One Tab leaves the grid; Shift+Tab comes back on the picked day.
        key(Qt::Key_Tab);
        QVERIFY(focused() != u"monthGrid");
        key(Qt::Key_Backtab);
        QCOMPARE(focused(), u"monthGrid"_s);
        QCOMPARE(focusedDay(), spoken(picked));
    }

    // Keys pressed while the menu grows or shrinks: the focus stays inside the opening menu, and a closing menu
    // hands it back to the avatar at once and takes no more of it.
    void menuKeepsTheFocusWhileItMoves_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::addRow("opening") << false;
        QTest::addRow("closing") << true;
    }
    void menuKeepsTheFocusWhileItMoves()
    {
        QFETCH(bool, closing);
        show();
        QVERIFY(tabTo(u"avatar"_s));
        key(Qt::Key_Return);
        if (closing) {
            menuOpened();
            key(Qt::Key_Escape);
            QCOMPARE(focused(), u"avatar"_s);
        }
        QStringList seen;
        // Closing: from the avatar back past the first control, round to the last one.
        for (const Qt::Key k : {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab, Qt::Key_Backtab, Qt::Key_Backtab}) {
            key(k);
            const QQuickItem *item = window()->activeFocusItem();
            QVERIFY2(item && item->isVisible() && item != window()->contentItem() && item != rig().root,
                     qPrintable(seen.join(u", "_s)));
            seen.append(focused());
            QVERIFY2(kMenuControls.contains(seen.last()) != closing, qPrintable(seen.join(u", "_s)));
        }
        const qreal progress = menuTransition()->property("progress").toReal();
        QVERIFY2(closing ? progress > 0 : progress < 1, "the keys came while the menu moved");
        QTRY_COMPARE(menuTransition()->property("progress").toReal(), closing ? 0.0 : 1.0);
        QVERIFY(kMenuControls.contains(focused()) != closing);
    }
};

QTEST_MAIN(TestPopoverKeyboard)
#include "tst_popover_keyboard.moc"
