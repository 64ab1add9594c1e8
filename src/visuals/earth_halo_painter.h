#pragma once
// The pulsing glow behind the globe: three concentric blurred circles.
#include <QRgb>
#include <QSizeF>
#include <array>

class QPainter;

namespace lumora {

struct HaloRing {
    QRgb color;
    double alpha;
    double sigma;
    double radius;
};

class EarthHaloPainter {
public:
    EarthHaloPainter(double pulseValue, double radius);

    // The rings at this pulse, back to front.
    std::array<HaloRing, 3> rings() const;
    // Paints around the centre of a box of `size` at the origin; the glow spills past the box.
    void paint(QPainter& canvas, QSizeF size) const;
    bool shouldRepaint(const EarthHaloPainter& old) const;

    double pulseValue() const { return m_pulseValue; }
    double radius() const { return m_radius; }

private:
    double m_pulseValue;
    double m_radius;
};

} // namespace lumora
