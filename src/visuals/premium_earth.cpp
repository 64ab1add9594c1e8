/*
 * Composes the globe inside a square: the halo first, then the sphere, shrunk by sphereScale and
 * centred over it.
 */
#include "visuals/premium_earth.h"

#include <QPainter>

namespace lumora {

PremiumEarth::PremiumEarth(double size, double spinValue, double pulseValue)
    : m_size(size), m_spinValue(spinValue), m_pulseValue(pulseValue)
{
}

EarthHaloPainter PremiumEarth::halo() const { return EarthHaloPainter(m_pulseValue, sphereScale * m_size / 2.0); }

RotatingEarthSphere PremiumEarth::sphere() const { return {sphereScale * m_size, m_spinValue, m_pulseValue}; }

QRectF PremiumEarth::sphereRect() const
{
    const double edge = sphereScale * m_size;
    // Size 100 gives an edge of 88 and a margin of 6 on each side.
    const double inset = (m_size - edge) / 2.0;
    return QRectF(inset, inset, edge, edge);
}

void PremiumEarth::paint(QPainter& canvas, RotatingEarthSphereState& sphereState) const
{
    halo().paint(canvas, QSizeF(m_size, m_size));
    // Save and restore keep the translation from reaching the caller's later drawing.
    canvas.save();
    canvas.translate(sphereRect().topLeft());
    sphereState.paint(canvas, sphere());
    canvas.restore();
}

} // namespace lumora
