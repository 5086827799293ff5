// The tray mark on a real XEmbed tray whose panel is tinted (KELVORA_TRAYER_OPTIONS gives trayer its tint): it reads
// at 3:1 or better against the panel the screen shows, a tray that names its icons' colour
// (_NET_SYSTEM_TRAY_COLORS) gets the mark in that colour, and the red recording dot stays. Run inside
// scripts/desktop-session.sh.
#include "menu_bar_icon.h"
#include "tray_fixture.h"

#include <QFile>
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

// A point on the ring of the mark, in the design square.
constexpr QPointF kRing{10.94, 12.6};

// The tint the session gave the tray's panel (--tint 0xRRGGBB in KELVORA_TRAYER_OPTIONS).
QColor panelTint()
{
    const QStringList options = qEnvironmentVariable("KELVORA_TRAYER_OPTIONS").split(u' ', Qt::SkipEmptyParts);
    const qsizetype at = options.indexOf(u"--tint"_s);
    return at >= 0 && at + 1 < options.size() ? QColor(u'#' + options.at(at + 1).mid(2)) : QColor();
}

// The tray's own account of itself, for a failure message.
QString trayLog()
{
    QFile log(qEnvironmentVariable("KELVORA_SESSION_SCRATCH") + u"/trayer.log"_s);
    return log.open(QIODevice::ReadOnly) ? u"trayer said: "_s + QString::fromLocal8Bit(log.readAll()).trimmed()
                                         : u"no trayer log"_s;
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
        QVERIFY2(panelTint().isValid(), "KELVORA_TRAYER_OPTIONS gives the panel no --tint");
    }

    void markReadsOnThePanelAndTakesTheTraysColour()
    {
        TrayFixture t;
        t.create();

        // Each try asks again where the icon is: the tray moves and resizes its panel as icons arrive, so a place
        // read once can end up on the bare root window. The panel must show its tint at the icon's corner (which
        // the mark leaves clear) before the mark is judged against it.
        const QColor tint = panelTint();
        QRect icon;
        QColor panel;
        QColor mark;
        const auto look = [&] {
            icon = t.controller->trayIcon()->geometry();
            if (icon.isEmpty() || !QGuiApplication::primaryScreen()->geometry().contains(icon))
                return false;
            panel = screenPixel(icon.topLeft() + QPoint(1, 1));
            mark = screenPixel(onScreen(icon, kRing));
            return near(panel, tint);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(look(), qPrintable(u"icon at %1,%2 %3x%4 shows %5 where the panel's %6 was expected; %7"_s
                                                         .arg(icon.x()).arg(icon.y()).arg(icon.width()).arg(icon.height())
                                                         .arg(panel.name(), tint.name(), trayLog())),
                                  20000);
        QTRY_VERIFY2_WITH_TIMEOUT(look() && MenuBarIcon::contrastRatio(mark, panel) >= 3.0,
                                  qPrintable(u"mark %1 on panel %2"_s.arg(mark.name(), panel.name())), 8000);
        qInfo("mark %s on panel %s: %.1f:1", qPrintable(mark.name()), qPrintable(panel.name()),
              MenuBarIcon::contrastRatio(mark, panel));

        // The tray names its icons' colour: the mark takes it, and the recording dot stays red.
        const QColor named(0xff, 0x88, 0x00);
        QVERIFY(setTrayColours(named));
        t.controller->setRecording(true);
        QTRY_VERIFY2(look() && near(mark, named), qPrintable(mark.name()));
        const QColor dot = screenPixel(onScreen(icon, MenuBarIcon::recordingDotRect().center()));
        QVERIFY2(dot.red() > 180 && dot.green() < 90 && dot.blue() < 120, qPrintable(dot.name()));
    }
};

QTEST_MAIN(TestTrayContrast)
#include "tst_tray_contrast.moc"
