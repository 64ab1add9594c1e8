/*
 * Paints a black-to-violet gradient with a star field over it, and keeps the result as an image
 * for reuse. SpaceBackgroundLayer::paint takes the pixel ratio from the canvas's device and asks
 * image() for a matching picture. That runs SpaceBackground, and through it SpacePainter, when the
 * pixel size or ratio has changed. The stars come from a fixed seed, so a rebuild at the same size
 * gives the same sky.
 */
#include "visuals/space_background.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <random>

namespace lumora {

namespace {
// Uniform in [0, 1) from 53 random bits (two Mersenne Twister draws).
double uniform(std::mt19937& generator)
{
    // The shifts keep the top 27 and 26 bits. a * 2^26 + b is then a 53-bit integer, and dividing
    // by 2^53 keeps the result below 1.
    const double a = static_cast<double>(generator() >> 5);
    const double b = static_cast<double>(generator() >> 6);
    return (a * 67108864.0 + b) / 9007199254740992.0;
}
} // namespace

std::vector<Star> SpacePainter::stars(QSizeF size)
{
    std::mt19937 generator(seed);
    std::vector<Star> out;
    out.reserve(starCount);
    for (int i = 0; i < starCount; ++i) {
        // The order of these four draws fixes the sky: swapping them, or adding one, moves the
        // stars. Positions scale with the area, while radius (0.18 to 1.28) and alpha (0.1 to
        // 0.34) do not.
        const double u1 = uniform(generator), u2 = uniform(generator), u3 = uniform(generator),
                     u4 = uniform(generator);
        out.push_back({QPointF(u1 * size.width(), u2 * size.height()), 0.18 + 1.1 * u3, 0.1 + 0.24 * u4});
    }
    return out;
}

void SpacePainter::paint(QPainter& canvas, QSizeF size) const
{
    canvas.save();
    canvas.setPen(Qt::NoPen);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    for (const Star& star : stars(size)) {
        QColor white(Qt::white);
        white.setAlphaF(static_cast<float>(star.alpha));
        canvas.setBrush(white);
        canvas.drawEllipse(star.center, star.radius, star.radius);
    }
    canvas.restore();
}

void SpaceBackground::paint(QPainter& canvas, QSizeF size) const
{
    const double shorter = std::min(size.width(), size.height());
    // Centred on the top edge. A 400 by 800 area gets radius 472, and below that the last stop's
    // black continues. The lower bound keeps the radius positive for an empty area.
    QRadialGradient gradient(QPointF(size.width() / 2.0, 0.0), std::max(1.18 * shorter, 1e-6));
    gradient.setColorAt(0.0, QColor::fromRgba(0xFF07000D));
    gradient.setColorAt(0.5, QColor::fromRgba(0xFF020006));
    gradient.setColorAt(1.0, Qt::black);
    canvas.fillRect(QRectF(QPointF(0, 0), size), gradient);
    SpacePainter().paint(canvas, size);
}

const QImage& SpaceBackgroundLayer::image(QSize size, double devicePixelRatio)
{
    // Rounded up so that a fractional edge is still covered: 101 units at ratio 1.5 need 152
    // pixels.
    const QSize pixels(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                       static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
    if (m_image.size() != pixels || m_image.devicePixelRatio() != devicePixelRatio) {
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(devicePixelRatio);
        QPainter p(&m_image);
        SpaceBackground().paint(p, QSizeF(size));
    }
    return m_image;
}

void SpaceBackgroundLayer::paint(QPainter& canvas, QSizeF size)
{
    const double dpr = canvas.device() ? canvas.device()->devicePixelRatioF() : 1.0;
    canvas.drawImage(QPointF(0, 0), image(size.toSize(), dpr));
}

} // namespace lumora
