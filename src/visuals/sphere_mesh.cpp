/*
 * Turns a sphere layer into a flat list of shaded, textured triangles. buildSphereMesh walks a
 * latitude/longitude grid, has vertex() project and shade the four corners of a cell, and hands
 * two triangles per cell to addTriangle, which drops those on the far side. Depth links the steps:
 * it sets the shading in vertex() and decides the culling.
 */
#include "visuals/sphere_mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumora {

namespace {
constexpr double kPi = std::numbers::pi;

int quantise(double v)
{
    return static_cast<int>(std::clamp(std::round(v * 255.0), 0.0, 255.0)); // halves away from zero
}
} // namespace

SphereVertex vertex(double lambda, double phi, const SphereLayer& layer)
{
    const double x = std::cos(phi) * std::sin(lambda);
    const double y = std::sin(phi);
    const double z = std::cos(phi) * std::cos(lambda);
    const double t = SphereGlobeNumbers::tilt;
    const double yTilted = y * std::cos(t) - z * std::sin(t);
    // The tilt turns the north pole towards the viewer: at phi = pi/2 depth is sin(0.1), about
    // 0.1, so the pole is visible just inside the upper limb.
    const double depth = y * std::sin(t) + z * std::cos(t);

    SphereVertex v;
    v.position = QPointF(layer.center.x() + x * layer.radius, layer.center.y() - yTilted * layer.radius);
    const double theta = layer.turns * 2.0 * kPi;
    // At turns 0, lambda -pi maps to u = 0 and lambda 0 to half the width; the north pole maps to
    // v = 0. With turns added u may leave the image, so the sampler has to repeat horizontally.
    v.textureCoordinate = QPointF((theta + lambda + kPi) / (2.0 * kPi) * layer.imageSize.width(),
                                  (0.5 - phi / kPi) * layer.imageSize.height());
    // Clamping also protects the pow below, which would give NaN for a negative depth with its
    // fractional exponent.
    const double facing = std::clamp(depth, 0.0, 1.0);
    double grey, alpha;
    if (layer.isCloudLayer) {
        grey = SphereGlobeNumbers::cloudGreyLimb + (1.0 - SphereGlobeNumbers::cloudGreyLimb) * facing;
        alpha = layer.opacity * std::pow(facing, SphereGlobeNumbers::cloudOpacityExponent);
    } else {
        grey = SphereGlobeNumbers::surfaceGreyLimb + (1.0 - SphereGlobeNumbers::surfaceGreyLimb) * facing;
        alpha = layer.opacity;
    }
    const int g = quantise(grey);
    v.color = qRgba(g, g, g, quantise(alpha));
    v.depth = depth;
    return v;
}

void addTriangle(TriangleList& out, const SphereVertex& a, const SphereVertex& b, const SphereVertex& c)
{
    const double cull = SphereGlobeNumbers::cullDepth;
    // One vertex in front of the threshold keeps the triangle, so those straddling the limb
    // survive and the outline has no gaps.
    if (a.depth <= cull && b.depth <= cull && c.depth <= cull)
        return;
    for (const SphereVertex* v : {&a, &b, &c}) {
        out.positions.push_back(v->position);
        out.textureCoordinates.push_back(v->textureCoordinate);
        out.colors.push_back(v->color);
    }
}

TriangleList buildSphereMesh(const SphereLayer& layer, int latitudeBands, int longitudeSegments)
{
    TriangleList list;
    // Six vertices per cell, halved because about half the sphere faces away.
    list.reserve(static_cast<size_t>(latitudeBands) * static_cast<size_t>(longitudeSegments) * 6 / 2 + 6);
    for (int i = 0; i < latitudeBands; ++i) {
        const double phi0 = i * kPi / latitudeBands - kPi / 2.0;
        const double phi1 = (i + 1) * kPi / latitudeBands - kPi / 2.0;
        for (int j = 0; j < longitudeSegments; ++j) {
            const double lambda0 = j * 2.0 * kPi / longitudeSegments - kPi;
            // The last column ends at +pi instead of wrapping to -pi, so u runs on to the full
            // width rather than jumping back to 0 within a cell.
            const double lambda1 = (j + 1) * 2.0 * kPi / longitudeSegments - kPi;
            const SphereVertex p = vertex(lambda0, phi0, layer);
            const SphereVertex q = vertex(lambda1, phi0, layer);
            const SphereVertex r = vertex(lambda1, phi1, layer);
            const SphereVertex s = vertex(lambda0, phi1, layer);
            addTriangle(list, p, q, r);
            addTriangle(list, p, r, s);
        }
    }
    return list;
}

} // namespace lumora
