#pragma once
// The shaded disc shown while the globe's textures are still decoding.
#include <QColor>
#include <QSizeF>

class QPainter;

namespace lumora {

class EarthLoadingPainter {
public:
    explicit EarthLoadingPainter(double pulseValue);

    // The gradient's first colour: 0xFF14365F at alpha 0.45 + 0.08 * pulse.
    QColor highlightColor() const;
    void paint(QPainter& canvas, QSizeF size) const;
    bool shouldRepaint(const EarthLoadingPainter& old) const { return m_pulseValue != old.m_pulseValue; }

    double pulseValue() const { return m_pulseValue; }

private:
    double m_pulseValue;
};

} // namespace lumora
