/*
 * Turns an SVG from the resources into a tinted image at device resolution, and keeps the last
 * result so that repeated paints only copy it. The cache is keyed by name, size, colour and pixel
 * ratio. A failed render yields a null image, which is cached too and draws nothing until one of
 * those values changes.
 */
#include "ui/material_icon.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace lumora {

QString materialIconPath(const QString& name) { return QStringLiteral(":/lumora/icons/%1.svg").arg(name); }

bool materialIconExists(const QString& name) { return !name.isEmpty() && QFile::exists(materialIconPath(name)); }

QImage renderMaterialIcon(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio)
{
    if (!materialIconExists(name) || logicalSize <= 0)
        return {};
    QSvgRenderer renderer(materialIconPath(name));
    if (!renderer.isValid())
        return {};
    // Rounded up so a fractional ratio never loses an edge: 18 at 1.25 is 22.5, giving 23 pixels.
    const int device = int(std::ceil(logicalSize * devicePixelRatio));
    QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, device, device));
        // The icons are single-colour shapes: recolour whatever they cover.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    // Set only after painting, since the drawing above works in device pixels; a ratio set earlier
    // would scale its coordinates again.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void IconImage::paint(QPainter& painter, const QRectF& target, const QString& name, int logicalSize,
                      const QColor& color)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (name != m_name || logicalSize != m_size || color.rgba() != m_color || dpr != m_dpr) {
        m_image = renderMaterialIcon(name, logicalSize, color, dpr);
        m_name = name;
        m_size = logicalSize;
        m_color = color.rgba();
        m_dpr = dpr;
    }
    if (m_image.isNull())
        return;
    // Centred on the target at logicalSize, whatever size the target has.
    const QPointF topLeft(target.center().x() - logicalSize / 2.0, target.center().y() - logicalSize / 2.0);
    painter.drawImage(QRectF(topLeft, QSizeF(logicalSize, logicalSize)), m_image);
}

} // namespace lumora
