/*
 * Serves image requests by splitting the id into an asset name and an optional tint, drawing that
 * asset's SVG resource onto a transparent image at the asked size, then repainting every drawn
 * pixel in the tint; assetPath checks the name before it becomes a resource path.
 */
#include "icon_image_provider.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcIcons, "kelvora.ui.icons")

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString IconImageProvider::assetPath(const QString &name)
{
    // Only letters, digits, '.', '_' and '-' match, and at least one is needed, so an empty name
    // or one holding '/' never becomes a path.
    static const QRegularExpression valid(u"^[A-Za-z0-9._-]+$"_s);
    if (!valid.match(name).hasMatch())
        return {};
    const QString path = u":/kelvora/assets/%1.svg"_s.arg(name);
    return QFile::exists(path) ? path : QString();
}

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype slash = id.lastIndexOf(u'/');
    const QString name = slash < 0 ? id : id.left(slash);
    // With no slash the tint is white; hex that QColor cannot parse gives an invalid colour, and
    // the artwork then keeps its own colours.
    const QColor tint = slash < 0 ? QColor(Qt::white) : QColor(u'#' + id.mid(slash + 1));

    const QString path = assetPath(name);
    QSvgRenderer renderer(path);
    if (path.isEmpty() || !renderer.isValid()) {
        qCWarning(lcIcons).noquote() << "No icon named" << name;
        return {};
    }
    QSize target = renderer.defaultSize();
    // One given side scales the SVG's default size with its aspect kept: a 24x16 default asked at
    // width 48 becomes 48x32.
    if (requestedSize.width() > 0 && requestedSize.height() > 0)
        target = requestedSize;
    else if (requestedSize.width() > 0)
        target = target.scaled(requestedSize.width(), INT_MAX, Qt::KeepAspectRatio);
    else if (requestedSize.height() > 0)
        target = target.scaled(INT_MAX, requestedSize.height(), Qt::KeepAspectRatio);

    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    if (tint.isValid()) {
        // SourceIn keeps the alpha already drawn and takes the colour from the fill, so only the
        // artwork's shape is tinted.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    painter.end();
    if (size)
        *size = target;
    return image;
}
