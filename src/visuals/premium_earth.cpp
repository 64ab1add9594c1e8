#include "visuals/premium_earth.h"

#include <QPainter>

namespace lumora {

PremiumEarth::PremiumEarth(double size, double spinValue, double pulseValue)
    : size_(size), spinValue_(spinValue), pulseValue_(pulseValue)
{
}

EarthHaloPainter PremiumEarth::halo() const { return EarthHaloPainter(pulseValue_, sphereScale * size_ / 2.0); }

RotatingEarthSphere PremiumEarth::sphere() const { return {sphereScale * size_, spinValue_, pulseValue_}; }

QRectF PremiumEarth::sphereRect() const
{
    const double edge = sphereScale * size_;
    const double inset = (size_ - edge) / 2.0;
    return QRectF(inset, inset, edge, edge);
}

void PremiumEarth::paint(QPainter& canvas, RotatingEarthSphereState& sphereState) const
{
    halo().paint(canvas, QSizeF(size_, size_));
    canvas.save();
    canvas.translate(sphereRect().topLeft());
    sphereState.paint(canvas, sphere());
    canvas.restore();
}

} // namespace lumora
