/*
 * Draws a centred disc with an off-centre radial gradient whose highlight alpha follows the pulse.
 * The painter's state is saved and restored around the drawing.
 */
#include "visuals/earth_loading_painter.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

namespace lumora {

EarthLoadingPainter::EarthLoadingPainter(double pulseValue) : m_pulseValue(pulseValue) {}

QColor EarthLoadingPainter::highlightColor() const
{
    QColor c = QColor::fromRgba(0xFF14365F);
    c.setAlphaF(static_cast<float>(0.45 + 0.08 * m_pulseValue));
    return c;
}

void EarthLoadingPainter::paint(QPainter& canvas, QSizeF size) const
{
    const double s = std::min(size.width(), size.height());
    if (s <= 0.0)
        return;
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    // Alignment (-0.35, -0.35) in the square of edge s around c; radius 1 x s.
    QRadialGradient gradient(c + QPointF(-0.35 * s / 2.0, -0.35 * s / 2.0), s);
    gradient.setColorAt(0.0, highlightColor());
    gradient.setColorAt(0.5, QColor::fromRgba(0xFF020715));
    // The gradient radius is s but the disc's is s / 2, so the farthest rim point lies about 0.75
    // s from the gradient centre and the disc never reaches full black.
    gradient.setColorAt(1.0, Qt::black);
    canvas.save();
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(gradient);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.drawEllipse(c, s / 2.0, s / 2.0);
    canvas.restore();
}

} // namespace lumora
