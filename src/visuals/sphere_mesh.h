#pragma once
// The globe's tessellation: latitude/longitude quads projected orthographically
// with a small tilt, as a textured triangle list.
#include "visuals/mesh_rasterizer.h"

#include <QPointF>
#include <QRgb>
#include <QSize>

namespace lumora {

struct SphereVertex {
    QPointF position;          // screen point
    QPointF textureCoordinate; // texture pixels
    QRgb color = 0;            // grey level and opacity, 8-bit each
    double depth = 0.0;        // 1 at the disc centre, 0 on the limb, negative behind
};

// Everything `vertex` needs for one layer.
struct SphereLayer {
    QPointF center;
    double radius = 0.0;
    bool isCloudLayer = false;
    double opacity = 1.0;
    QSize imageSize;    // texture width and height in pixels
    double turns = 0.0; // texture offset in whole turns
};

struct SphereGlobeNumbers {
    static constexpr double tilt = 0.1;
    static constexpr double cullDepth = -0.02;
    static constexpr double surfaceGreyLimb = 0.55;
    static constexpr double cloudGreyLimb = 0.86;
    static constexpr double cloudOpacityExponent = 0.3;
};

// One projected point at longitude lambda and latitude phi (radians).
SphereVertex vertex(double lambda, double phi, const SphereLayer& layer);

// Appends the triangle unless all three vertices lie at depth -0.02 or beyond.
void addTriangle(TriangleList& out, const SphereVertex& a, const SphereVertex& b, const SphereVertex& c);

// The layer's whole triangle list in loop order (south to north, west to east).
TriangleList buildSphereMesh(const SphereLayer& layer, int latitudeBands, int longitudeSegments);

} // namespace lumora
