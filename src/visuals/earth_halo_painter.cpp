/*
 * Computes three glow rings from the pulse and blends them into a single radial profile, which is
 * then drawn once around the centre of the box. The pulse passes through the easing curve first,
 * so the glow slows down at both ends of its swing.
 */
#include "visuals/earth_halo_painter.h"

#include "visuals/ease_in_out.h"
#include "visuals/radial_profile.h"

#include <QColor>
#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
// The three rings are concentric, so together they are one radial profile:
// composited once per sample instead of once per pixel.
constexpr int kProfileSamples = 80;
} // namespace

EarthHaloPainter::EarthHaloPainter(double pulseValue, double radius) : m_pulseValue(pulseValue), m_radius(radius) {}

std::array<HaloRing, 3> EarthHaloPainter::rings() const
{
    const double e = easeInOut(m_pulseValue);
    const double r = m_radius;
    // As e goes from 0 to 1 the first ring brightens from 0.2 to 0.3, while the second fades from
    // 0.13 to 0.075 as it widens from 1.18 to 1.4 radii.
    return {{
        {0xFF00E5FF, 0.2 + 0.1 * e, 54.0, (1.0 + 0.04 * e) * r},
        {0xFF00D9FF, 0.13 - 0.055 * e, 68.0, (1.18 + 0.22 * e) * r},
        {0xFFFF00F5, 0.045 + 0.025 * e, 96.0, (1.38 + 0.16 * e) * r},
    }};
}

void EarthHaloPainter::paint(QPainter& canvas, QSizeF size) const
{
    if (m_radius <= 0.0)
        return;
    const auto all = rings();
    double extent = 0.0;
    // The widest blurred ring sets the extent for all three, so equal sample indices mean equal
    // distances when the profiles are composited.
    for (const HaloRing& ring : all)
        extent = std::max(extent, RadialProfile::blurredCircleExtent(ring.radius, ring.sigma));
    RadialProfile profile(extent, kProfileSamples);
    for (const HaloRing& ring : all) {
        QColor color = QColor::fromRgba(ring.color);
        color.setAlphaF(static_cast<float>(ring.alpha));
        profile.compositeOver(RadialProfile::blurredCircle(color, ring.radius, ring.sigma, extent, kProfileSamples));
    }
    fillRadialProfile(canvas, QPointF(size.width() / 2.0, size.height() / 2.0), profile);
}

bool EarthHaloPainter::shouldRepaint(const EarthHaloPainter& old) const
{
    return m_pulseValue != old.m_pulseValue || m_radius != old.m_radius;
}

} // namespace lumora
