// The setup checklist's window on the private test desktop (Xvfb, openbox): one window however often it is
// shown, polling exactly while it is visible, and every way of closing it hides it and stops the polling.
#include "fake_url_opener.h"
#include "kelvora_ui.h"
#include "repeating_timer.h"
#include "setup_checklist_fixture.h"
#include "setup_checklist_window_controller.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

class TestSetupChecklistWindow : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;
    // The fixture owns the model; init resets it so each test starts from the same checklist
    // state.
    ChecklistFixture m_fixture;
    FakeUrlOpener m_urls;

    [[nodiscard]] SetupChecklistModel &model() const { return *m_fixture.model(); }
    // The count is of RepeatingTimer children of the model, so the tests see whether polling left
    // a timer behind or started a second one.
    [[nodiscard]] qsizetype pollTimers() const { return model().findChildren<RepeatingTimer *>().size(); }
    [[nodiscard]] static qsizetype checklistWindows()
    {
        // Windows are counted by title across the whole application, so a second window made by
        // show() would be counted even if the controller kept only one.
        const auto windows = QGuiApplication::topLevelWindows();
        return std::count_if(windows.begin(), windows.end(), [](QWindow *w) {
            return w->title() == QLatin1String("Kelvora Setup");
        });
    }
    SetupChecklistWindowController::Options options()
    {
        // Without showUnderTestHost, show() creates no window at all, as
        // showsNothingUnderTestHostByDefault checks.
        return {.showUnderTestHost = true, .urls = &m_urls, .privacyUrl = QUrl(QStringLiteral("https://kelvora.test/p"))};
    }
    static void showAndWait(SetupChecklistWindowController &checklist)
    {
        checklist.show();
        QVERIFY(checklist.window());
        // It waits until the window is active, so the key presses and clicks that follow reach it.
        QVERIFY(QTest::qWaitForWindowActive(checklist.window()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipped on every platform except xcb.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the test desktop (scripts/desktop-session.sh)");
        KelvoraUi::prepareEngine(m_engine);
    }
    void init() { m_fixture.reset(); }

    void showsNothingUnderTestHostByDefault()
    {
        SetupChecklistWindowController checklist(model(), m_engine);
        checklist.show();
        QVERIFY(!checklist.window());
        QVERIFY(!model().isPolling());
    }

    void showingTwiceKeepsOneWindowAndOneTimer()
    {
        SetupChecklistWindowController checklist(model(), m_engine, options());
        showAndWait(checklist);
        QQuickView *window = checklist.window();
        QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
        // The width is fixed at 761, and the height follows the root item's implicit height
        // rounded up.
        QCOMPARE(window->width(), 761);
        QCOMPARE(window->height(), qCeil(window->rootObject()->implicitHeight()));
        QVERIFY(model().isPolling());
        QCOMPARE(pollTimers(), 1);
        // The test desktop does not composite: the window is cut to its rounded shape instead of see-through.
        QCOMPARE(window->color().alpha(), 255);
        // The corner point (1, 1) lies outside the mask because of the rounded shape, while the
        // top edge's midpoint and the centre lie inside.
        QVERIFY(!window->mask().contains(QPoint(1, 1)));
        QVERIFY(window->mask().contains(QPoint(window->width() / 2, 1)));
        QVERIFY(window->mask().contains(QPoint(window->width() / 2, window->height() / 2)));

        // Moved by the person: showing it again leaves it there.
        const QPoint moved = window->position() + QPoint(40, 30);
        window->setPosition(moved);
        // Polled, because the window manager applies the move some time later.
        QTRY_COMPARE(window->position(), moved);
        checklist.show();
        QCOMPARE(checklist.window(), window);
        QCOMPARE(checklistWindows(), 1);
        QCOMPARE(pollTimers(), 1);
        // The short wait gives a late reposition time to show up before the position is compared.
        QTest::qWait(100);
        QCOMPARE(window->position(), moved);
    }

    void closingHidesAndStopsPolling_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close button") << QStringLiteral("closeButton");
        QTest::newRow("window manager") << QStringLiteral("windowManager");
        QTest::newRow("Let’s go") << QStringLiteral("done");
    }
    void closingHidesAndStopsPolling()
    {
        QFETCH(QString, how);
        // This sets the checklist state in which the test expects the button it clicks to be
        // visible.
        m_fixture.set({{QStringLiteral("signedIn"), true}, {QStringLiteral("trusted"), true}});
        SetupChecklistWindowController checklist(model(), m_engine, options());
        showAndWait(checklist);
        QQuickView *window = checklist.window();
        if (how == QLatin1String("escape")) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else if (how == QLatin1String("windowManager")) {
            window->close();
        } else {
            // The buttons are found by object name in the QML tree.
            auto *button = window->rootObject()->findChild<QQuickItem *>(
                how == QLatin1String("done") ? QStringLiteral("letsGoButton") : QStringLiteral("closeButton"));
            QVERIFY(button && button->isVisible());
            // The click lands on the button's centre, mapped into window coordinates.
            QTest::mouseClick(window, Qt::LeftButton, {},
                              button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        }
        QTRY_VERIFY(!checklist.isVisible());
        QVERIFY(!model().isPolling());
        QCOMPARE(pollTimers(), 0);

        // Showing it again reuses the same window and starts polling once more.
        showAndWait(checklist);
        QCOMPARE(checklist.window(), window);
        QVERIFY(model().isPolling());
    }

    void privacyLinkOpensOnTheDesktop()
    {
        SetupChecklistWindowController checklist(model(), m_engine, options());
        showAndWait(checklist);
        QQuickItem *root = checklist.window()->rootObject();
        QCOMPARE(root->property("privacyUrl").toString(), QStringLiteral("https://kelvora.test/p"));
        // The method is invoked by name with a string argument, the way the QML side calls it.
        QMetaObject::invokeMethod(root, "openLink", Q_ARG(QString, QStringLiteral("https://kelvora.test/p")));
        QCOMPARE(m_urls.opened(), QList<QUrl>{QUrl(QStringLiteral("https://kelvora.test/p"))});
        // Opening the link leaves the checklist visible.
        QVERIFY(checklist.isVisible());
    }

    void cleanupTestCase() { Clock::reset(); }
};

QTEST_MAIN(TestSetupChecklistWindow)
#include "tst_setup_checklist_window.moc"
