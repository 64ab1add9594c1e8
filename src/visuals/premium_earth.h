#pragma once
// The globe assembly: the halo behind, the turning sphere centred in front.
#include "visuals/earth_halo_painter.h"
#include "visuals/rotating_earth_sphere.h"

#include <QRectF>

class QPainter;

namespace lumora {

class PremiumEarth {
public:
    static constexpr double sphereScale = 0.88;

    PremiumEarth(double size, double spinValue, double pulseValue);

    EarthHaloPainter halo() const;
    RotatingEarthSphere sphere() const;
    // Where the sphere sits inside the size x size square (its own repaint layer).
    QRectF sphereRect() const;

    // Paints the halo over the square at the origin (spilling past it), then the sphere.
    void paint(QPainter& canvas, RotatingEarthSphereState& sphereState) const;

    double size() const { return m_size; }
    double spinValue() const { return m_spinValue; }
    double pulseValue() const { return m_pulseValue; }

private:
    double m_size, m_spinValue, m_pulseValue;
};

} // namespace lumora
