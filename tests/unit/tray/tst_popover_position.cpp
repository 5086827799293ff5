// Where the popover goes: against the icon, on the side of the panel, inside the screen's available area.
#include "menu_bar_controller.h"

#include <QTest>

// Table-driven checks of the static MenuBarController helpers popoverPosition and popoverRoom.
class TestPopoverPosition : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void position_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        const QRect screen(0, 0, 1280, 800);
        // Every expected point below sits 4 pixels off the icon's panel-facing side. It is centred
        // on the icon along the panel and clamped to the available area.
        const QSize popover(500, 160);
        // The icon in the corner is as near the right edge as the top: the panel along the top wins.
        QTest::addRow("top panel, icon in the corner") << QRect(1257, 1, 22, 22) << popover << screen << screen
                                                       << QPoint(780, 27);
        // Centring uses QRect::center, so a 24-wide icon at x 600 centres on 611. The popover then
        // starts at 611 - 250 = 361, and y = 24 + 4 = 28.
        QTest::addRow("top panel reserving its space")
            << QRect(600, 0, 24, 24) << popover << screen << QRect(0, 24, 1280, 776) << QPoint(361, 28);
        // The popover goes above the icon: y = 776 - 4 - 160 = 612 and x = 1011 - 250 = 761.
        QTest::addRow("bottom panel reserving its space")
            << QRect(1000, 776, 24, 24) << popover << screen << QRect(0, 0, 1280, 776) << QPoint(761, 612);
        // A side panel puts the popover to the right of the icon: x = 24 + 4 = 28 and y = 311 - 80
        // = 231.
        QTest::addRow("left panel reserving its space")
            << QRect(0, 300, 24, 24) << popover << screen << QRect(24, 0, 1256, 800) << QPoint(28, 231);
        // A 1-pixel anchor nearest the right edge is treated like a right panel: x = 1270 - 4 -
        // 500 = 766 and y = 400 - 80 = 320.
        QTest::addRow("pointer at the right edge") << QRect(1270, 400, 1, 1) << popover << screen << screen
                                                   << QPoint(766, 320);
        // A popover bigger than the area is pinned to the area's top-left corner.
        QTest::addRow("larger than the screen") << QRect(10, 10, 1, 1) << QSize(1400, 900) << screen << screen
                                                << QPoint(0, 0);
        // Coordinates are global. Centring would give 3181 - 250 = 2931, but the clamp to the
        // right edge, 3200 - 500 = 2700, wins.
        QTest::addRow("second screen") << QRect(3170, 0, 24, 24) << popover << QRect(1280, 0, 1920, 1080)
                                       << QRect(1280, 0, 1920, 1080) << QPoint(2700, 28);
    }
    void position()
    {
        QFETCH(QRect, anchor);
        QFETCH(QSize, size);
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        QCOMPARE(MenuBarController::popoverPosition(anchor, size, screen, available), expected);
    }

    // The tallest popover there, placed: inside the available area and off the icon, on every panel edge, on a
    // second screen and on small screens.
    void tallestPopoverFitsBesideTheIcon_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("available");
        // The expected height popoverRoom allows between the icon's 4-pixel gap and the far edge
        // of the available area.
        QTest::addColumn<int>("room");
        const QRect screen(0, 0, 1280, 800);
        // The room is 800 - (1 + 22 + 4) = 773.
        QTest::addRow("top panel, icon in the corner") << QRect(1257, 1, 22, 22) << screen << screen << 773;
        QTest::addRow("top panel reserving its space") << QRect(600, 0, 24, 24) << screen << QRect(0, 24, 1280, 776)
                                                       << 772;
        QTest::addRow("bottom panel reserving its space")
            << QRect(1000, 776, 24, 24) << screen << QRect(0, 0, 1280, 776) << 772;
        // For a side panel the room is the whole available height, 800.
        QTest::addRow("left panel reserving its space") << QRect(0, 300, 24, 24) << screen << QRect(24, 0, 1256, 800)
                                                        << 800;
        QTest::addRow("right panel on a 720 screen") << QRect(1256, 690, 24, 24) << QRect(0, 0, 1280, 720)
                                                     << QRect(0, 0, 1256, 720) << 720;
        QTest::addRow("1280x720, top panel") << QRect(1250, 0, 24, 24) << QRect(0, 0, 1280, 720)
                                             << QRect(0, 24, 1280, 696) << 692;
        QTest::addRow("1366x768, bottom panel") << QRect(1330, 736, 32, 32) << QRect(0, 0, 1366, 768)
                                                << QRect(0, 0, 1366, 736) << 732;
        // The room is 2160 - (1086 + 22 + 4) = 1048, measured in the second screen's global
        // coordinates.
        QTest::addRow("second screen below the first") << QRect(1890, 1086, 22, 22) << QRect(0, 1080, 1920, 1080)
                                                       << QRect(0, 1080, 1920, 1080) << 1048;
    }
    void tallestPopoverFitsBesideTheIcon()
    {
        QFETCH(QRect, anchor);
        QFETCH(QRect, screen);
        QFETCH(QRect, available);
        QFETCH(int, room);
        QCOMPARE(MenuBarController::popoverRoom(anchor, screen, available), room);
        const QSize size(500, room);
        // A popover of exactly the reported height must still be placed inside the available area,
        // so popoverRoom and popoverPosition have to agree.
        const QRect popover(MenuBarController::popoverPosition(anchor, size, screen, available), size);
        // On failure the message gives the placed rectangle as x,y widthxheight.
        QVERIFY2(available.contains(popover), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(popover.x())
                                                             .arg(popover.y()).arg(popover.width()).arg(popover.height())));
        // Even when the popover uses all the room, it must not overlap the icon.
        QVERIFY(!popover.intersects(anchor));
    }
};

// No application object is created, so the static helpers run without a display or real screens.
QTEST_APPLESS_MAIN(TestPopoverPosition)
#include "tst_popover_position.moc"
