/*
 * Draws the tray mark as a vector path in a 22-point design square and rasterises it at the pixel
 * size a tray needs, with a recording dot painted over it on demand. The path comes from markPath,
 * render scales it into an image of the asked size and scale, and icon bundles those images for
 * the common panel sizes and caches them per colour and recording state. markColor picks a light
 * or a dark mark by the contrast ratio against a panel colour.
 */
#include "menu_bar_icon.h"

#include <QHash>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

// The mark's own units are 1/16 point.
constexpr qreal kUnit = 0.0625;
const QPointF kRingCentre(175.006, 128.0);
constexpr qreal kOuterRadius = 96.0;
constexpr qreal kInnerRadiusX = 38.4;
constexpr qreal kInnerRadiusY = 128.0 - 81.5048;

// A closed elliptical contour of `curves` cubic segments starting at the top; clockwise on screen (y down) runs
// top, right, bottom, left, counter-clockwise the other way round.
void appendContour(QPainterPath &path, qreal rx, qreal ry, int curves, bool clockwise)
{
    // A negative step makes the same loop run counter-clockwise. The factor k is the usual cubic
    // handle length for an arc of one step: with 12 curves the step is 30°, so k = 4/3·tan(7.5°) ≈
    // 0.1755.
    const qreal step = 2 * M_PI / curves * (clockwise ? 1 : -1);
    const qreal k = 4.0 / 3.0 * std::tan(step / 4);
    // Angle 0 is the top of the ellipse, and y grows downward, hence the minus. tangent is point's
    // derivative by the angle, so point ± k·tangent puts each handle along the curve.
    auto point = [&](qreal a) { return QPointF(kRingCentre.x() + rx * std::sin(a), kRingCentre.y() - ry * std::cos(a)); };
    auto tangent = [&](qreal a) { return QPointF(rx * std::cos(a), ry * std::sin(a)); };
    path.moveTo(point(0) * kUnit);
    for (int i = 0; i < curves; ++i) {
        const qreal a0 = step * i;
        const qreal a1 = step * (i + 1);
        path.cubicTo((point(a0) + k * tangent(a0)) * kUnit, (point(a1) - k * tangent(a1)) * kUnit, point(a1) * kUnit);
    }
    path.closeSubpath();
}

} // namespace

QPainterPath MenuBarIcon::markPath()
{
    QPainterPath path;
    // The outer contour runs clockwise and the inner one counter-clockwise, so the inner area has
    // winding 0 and stays a hole.
    path.setFillRule(Qt::WindingFill);
    appendContour(path, kOuterRadius, kOuterRadius, 12, true);
    appendContour(path, kInnerRadiusX, kInnerRadiusY, 8, false);
    path.addRect(QRectF(4.875, 16.1916375, 12.25, 3.56935));
    return path;
}

QRectF MenuBarIcon::recordingDotRect() { return {7.8125, 4.3125, 6.25, 7.375}; }

double MenuBarIcon::contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        // Each channel in 0–1 is linearised: the low range is divided by 12.92, the rest raised to
        // the power 2.4.
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        const QColor rgb = c.toRgb();
        return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The +0.05 keeps black from dividing by zero: white against black gives 1.05 / 0.05 = 21, and
    // equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor MenuBarIcon::markColor(const QColor &panelBackground)
{
    const QColor light(0xf2, 0xf2, 0xf2);
    const QColor dark(0x1e, 0x1e, 0x1e);
    // On a tie the light mark wins.
    return contrastRatio(light, panelBackground) >= contrastRatio(dark, panelBackground) ? light : dark;
}

QImage MenuBarIcon::render(int size, qreal devicePixelRatio, bool recording, const QColor &mark)
{
    const int pixels = qRound(size * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // For size 22 at ratio 2 the image is 44 pixels wide and the scale is 2, so the mark fills it
    // exactly.
    painter.scale(pixels / kDesignSize, pixels / kDesignSize);
    painter.fillPath(markPath(), mark);
    if (recording) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kRecordingEllipseColor);
        painter.drawEllipse(recordingDotRect());
    }
    painter.end();
    // The ratio lets QIcon treat a 44-pixel image as a 22-point one.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QIcon MenuBarIcon::icon(bool recording, const QColor &mark)
{
    // Recording turns on and off far more often than the panel changes colour: each pair is drawn once.
    static QHash<quint64, QIcon> drawn;
    // The recording flag sits above the 32-bit RGBA, so both states of one colour have distinct
    // keys.
    const quint64 key = (quint64(recording) << 32) | mark.rgba();
    if (const auto it = drawn.constFind(key); it != drawn.cend())
        return *it;
    QIcon icon;
    // Five sizes at two ratios give ten pixmaps per icon.
    for (int size : {16, 22, 24, 32, 48})
        for (qreal ratio : {1.0, 2.0})
            icon.addPixmap(QPixmap::fromImage(render(size, ratio, recording, mark)));
    // Clearing everything once eight pairs are cached bounds memory.
    if (drawn.size() >= 8)   // a panel whose colour keeps changing
        drawn.clear();
    drawn.insert(key, icon);
    return icon;
}

QString MenuBarIcon::symbolicName(bool recording)
{
    return recording ? QStringLiteral("kelvora-tray-recording-symbolic") : QStringLiteral("kelvora-tray-symbolic");
}

QString MenuBarIcon::accessibleName(bool recording)
{
    return recording ? QStringLiteral("Kelvora, recording") : QStringLiteral("Kelvora");
}
