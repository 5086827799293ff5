// The tray mark's pixels: ring, hole, bar and the recording dot at the tray's sizes and scales, on light and dark
// panels.
#include "menu_bar_icon.h"

#include <QTest>

Q_DECLARE_METATYPE(QColor)

class TestMenuBarIcon : public QObject
{
    Q_OBJECT

    // The pixel under a point of the 22-point design square.
    static QColor at(const QImage &image, qreal x, qreal y)
    {
        const qreal scale = image.width() / MenuBarIcon::kDesignSize;
        return image.pixelColor(int(x * scale), int(y * scale));
    }

    // Solid enough to read as the colour: edges of antialiased shapes lose a little alpha.
    static bool solid(const QColor &pixel, const QColor &colour)
    {
        return pixel.alpha() >= 230 && std::abs(pixel.red() - colour.red()) <= 3
            && std::abs(pixel.green() - colour.green()) <= 3 && std::abs(pixel.blue() - colour.blue()) <= 3;
    }

private Q_SLOTS:
    void pixels_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QColor>("panel");
        for (int size : {16, 22, 24})
            for (qreal ratio : {1.0, 2.0})
                for (const auto &[name, panel] : {std::pair{"dark", QColor(0x20, 0x20, 0x28)},
                                                  std::pair{"light", QColor(0xee, 0xee, 0xee)}})
                    QTest::addRow("%d@%gx %s", size, ratio, name) << size << ratio << panel;
    }
    void pixels()
    {
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        QFETCH(QColor, panel);
        const QColor mark = MenuBarIcon::markColor(panel);
        QVERIFY(MenuBarIcon::contrastRatio(mark, panel) >= 3.0);

        for (bool recording : {false, true}) {
            const QImage image = MenuBarIcon::render(size, ratio, recording, mark);
            QCOMPARE(image.width(), qRound(size * ratio));
            QCOMPARE(image.devicePixelRatio(), ratio);
            QVERIFY(solid(at(image, 10.94, 8.0 + 4.6), mark));   // the ring, below the hole
            QVERIFY(solid(at(image, 10.94 - 4.2, 8.0), mark));   // the ring's left side
            QVERIFY(solid(at(image, 11.0, 18.0), mark));         // the bar
            QCOMPARE(at(image, 1.0, 1.0).alpha(), 0);            // outside the mark
            QCOMPARE(at(image, 2.0, 18.0).alpha(), 0);           // left of the bar
            const QColor centre = at(image, 10.94, 8.0);         // the ring's hole
            if (recording)
                QVERIFY(solid(centre, MenuBarIcon::kRecordingEllipseColor));
            else
                QCOMPARE(centre.alpha(), 0);
        }
    }

    // Every panel grey gets a mark of at least 3:1, the middle greys included.
    void markReadsOnEveryGrey()
    {
        for (int grey = 0; grey <= 255; grey += 5) {
            const QColor panel(grey, grey, grey);
            QVERIFY2(MenuBarIcon::contrastRatio(MenuBarIcon::markColor(panel), panel) >= 3.0, qPrintable(panel.name()));
        }
        QCOMPARE(MenuBarIcon::contrastRatio(Qt::black, Qt::white), 21.0);
    }

    void iconAndNames()
    {
        QCOMPARE(MenuBarIcon::accessibleName(false), QStringLiteral("Kelvora"));
        QCOMPARE(MenuBarIcon::accessibleName(true), QStringLiteral("Kelvora, recording"));
        const QIcon icon = MenuBarIcon::icon(true, Qt::black);
        QVERIFY(icon.availableSizes().contains(QSize(22, 22)));
        QVERIFY(icon.availableSizes().contains(QSize(48, 48)));
    }
};

QTEST_MAIN(TestMenuBarIcon)
#include "tst_menu_bar_icon.moc"
