/*
 * Draws the SVG artwork into square images and assembles them into icons for the program and the
 * notification area. renderAppIcon makes one picture, and both icon builders go through it:
 * lumoraAppIcon directly, trayIcon by way of renderTrayImage, which greys the picture or adds a
 * corner badge. The program icon is built on first use and then kept, while trayIcon renders its
 * sizes anew on each call.
 */
#include "ui/app_icon.h"

#include "ui/theme.h"

#include <QPainter>
#include <QSvgRenderer>

namespace lumora {

namespace {
const QString kArtwork = QStringLiteral(":/lumora/app/lumora_app_icon.svg");
const int kTraySizes[] = {16, 20, 24, 32, 48, 64};
} // namespace

QImage renderAppIcon(int size)
{
    QSvgRenderer renderer(kArtwork);
    if (!renderer.isValid() || size <= 0)
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, size, size));
    return image;
}

QIcon lumoraAppIcon()
{
    // Rendered here rather than by Qt's SVG icon plugin, which a deployment may lack.
    static const QIcon icon = [] {
        QIcon built;
        for (int size : appIconSizes)
            built.addPixmap(QPixmap::fromImage(renderAppIcon(size)));
        return built;
    }();
    return icon;
}

QImage renderTrayImage(TrayLook look, int size)
{
    QImage image = renderAppIcon(size);
    if (image.isNull())
        return image;
    if (look == TrayLook::Disconnected) {
        // Greyed, keeping the alpha, so that "not protected" reads at a glance.
        QImage grey = image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Grayscale8 holds no alpha, so the grey copy comes back opaque. DestinationIn scales it
        // by the original's alpha, which restores the transparent surround.
        QPainter p(&grey);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, image);
        p.end();
        return grey;
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 32, d is 13.44, so the badge spans 18.56 to 32 on both axes and edge is 2; at 16
    // pixels and below edge stays at 1.
    const qreal d = size * 0.42;
    const QRectF badge(size - d, size - d, d, d);
    const qreal edge = qMax<qreal>(1.0, size / 16.0);
    p.setPen(QPen(QColor(theme::windowBackground), edge));
    if (look == TrayLook::Connected) {
        p.setBrush(QColor(theme::cyan));
        p.drawEllipse(badge.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2));
    } else {
        p.setBrush(QColor(theme::windowBackground));
        p.drawEllipse(badge.adjusted(edge / 2, edge / 2, -edge / 2, -edge / 2));
        p.setPen(QPen(QColor(theme::paleCyan), edge * 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(badge.adjusted(edge * 1.6, edge * 1.6, -edge * 1.6, -edge * 1.6));
    }
    p.end();
    return image;
}

QIcon trayIcon(TrayLook look)
{
    QIcon icon;
    for (int size : kTraySizes)
        icon.addPixmap(QPixmap::fromImage(renderTrayImage(look, size)));
    return icon;
}

} // namespace lumora
