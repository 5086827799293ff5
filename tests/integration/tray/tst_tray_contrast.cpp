// The tray mark on a real XEmbed tray whose panel is tinted (KELVORA_TRAYER_OPTIONS gives trayer its tint): it reads
// at 3:1 or better against the panel the screen shows, a tray that names its icons' colour
// (_NET_SYSTEM_TRAY_COLORS) gets the mark in that colour, and the red recording dot stays. Run inside
// scripts/desktop-session.sh.
#include "menu_bar_icon.h"
#include "tray_fixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {
QColor screenPixel(QPoint at)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

// A point of the 22-point design square on the screen, where the tray shows the icon.
QPoint onScreen(const QRect &icon, QPointF design)
{
    return icon.topLeft() + QPoint(qRound(design.x() / MenuBarIcon::kDesignSize * icon.width()),
                                   qRound(design.y() / MenuBarIcon::kDesignSize * icon.height()));
}

// Sets the tray manager's _NET_SYSTEM_TRAY_COLORS: the normal colour, and the same for error, warning, success.
bool setTrayColours(const QColor &normal)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    if (!owner)
        return false;
    const QRgba64 rgb = normal.rgba64();
    uint32_t values[12];
    for (int i = 0; i < 4; ++i) {
        values[3 * i] = rgb.red();
        values[3 * i + 1] = rgb.green();
        values[3 * i + 2] = rgb.blue();
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner->owner, atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32,
                        12, values);
    free(owner);
    xcb_flush(c);
    return true;
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 && std::abs(a.blue() - b.blue()) <= 24;
}
} // namespace

class TestTrayContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("needs the X desktop of scripts/desktop-session.sh");
        QVERIFY2(TrayTest::hostPresent(), "the session's tray (trayer) is not running");
    }

    void markReadsOnThePanelAndTakesTheTraysColour()
    {
        TrayFixture t;
        t.create();
        QRect icon;
        QTRY_VERIFY_WITH_TIMEOUT((icon = t.controller->trayIcon()->geometry()).left() > 0 && !icon.isEmpty(), 10000);

        // The panel as the screen shows it (the icon's corner, which the mark leaves clear) against the ring.
        const QPoint ring = onScreen(icon, {10.94, 12.6});
        const QPoint corner = icon.topLeft() + QPoint(1, 1);
        QColor panel;
        QColor mark;
        QTRY_VERIFY2_WITH_TIMEOUT(MenuBarIcon::contrastRatio(mark = screenPixel(ring), panel = screenPixel(corner)) >= 3.0,
                                  qPrintable(u"mark %1 on panel %2"_s.arg(mark.name(), panel.name())), 8000);
        qInfo("mark %s on panel %s: %.1f:1", qPrintable(mark.name()), qPrintable(panel.name()),
              MenuBarIcon::contrastRatio(mark, panel));

        // The tray names its icons' colour: the mark takes it, and the recording dot stays red.
        const QColor named(0xff, 0x88, 0x00);
        QVERIFY(setTrayColours(named));
        t.controller->setRecording(true);
        QTRY_VERIFY2(near(screenPixel(ring), named), qPrintable(screenPixel(ring).name()));
        const QColor dot = screenPixel(onScreen(icon, MenuBarIcon::recordingDotRect().center()));
        QVERIFY2(dot.red() > 180 && dot.green() < 90 && dot.blue() < 120, qPrintable(dot.name()));
    }
};

QTEST_MAIN(TestTrayContrast)
#include "tst_tray_contrast.moc"
