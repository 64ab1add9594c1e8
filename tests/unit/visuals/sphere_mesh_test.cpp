#include "visuals/sphere_mesh.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace lumora;

namespace {
SphereLayer layer(bool cloud)
{
    return SphereLayer{QPointF(100, 100), 50.0, cloud, cloud ? 0.34 : 1.0, QSize(2048, 1024), 0.0};
}

SphereVertex withDepth(double d)
{
    SphereVertex v;
    v.depth = d;
    return v;
}
} // namespace

// The point facing the viewer (latitude = tilt, longitude 0) has depth 1; a point
// on the equator at 90 degrees lies on the limb (depth 0).
TEST(SphereVertex, GreyAndCloudOpacityAtCentreAndLimb)
{
    const double tilt = SphereGlobeNumbers::tilt;
    const SphereVertex centre = vertex(0.0, tilt, layer(false));
    const SphereVertex limb = vertex(M_PI / 2.0, 0.0, layer(false));
    EXPECT_NEAR(centre.depth, 1.0, 1e-12);
    EXPECT_NEAR(limb.depth, 0.0, 1e-12);
    EXPECT_EQ(qRed(centre.color), 255);
    EXPECT_EQ(qGreen(centre.color), 255);
    EXPECT_EQ(qAlpha(centre.color), 255);
    EXPECT_EQ(qRed(limb.color), 140);
    EXPECT_EQ(qBlue(limb.color), 140);

    const SphereVertex cloudCentre = vertex(0.0, tilt, layer(true));
    const SphereVertex cloudLimb = vertex(M_PI / 2.0, 0.0, layer(true));
    EXPECT_EQ(qAlpha(cloudCentre.color), 87);
    EXPECT_EQ(qRed(cloudCentre.color), 255);
    EXPECT_EQ(qAlpha(cloudLimb.color), 0);
    EXPECT_EQ(qRed(cloudLimb.color), 219); // 0.86 * 255 = 219.3
}

TEST(SphereVertex, ProjectsOrthographicallyAndMapsTheTexture)
{
    SphereLayer l = layer(false);
    const SphereVertex centre = vertex(0.0, SphereGlobeNumbers::tilt, l);
    EXPECT_NEAR(centre.position.x(), 100.0, 1e-9);
    EXPECT_NEAR(centre.position.y(), 100.0, 1e-9); // the tilted centre lands on the disc centre
    // Longitude 0 is the middle of the texture; the equator is its middle row.
    const SphereVertex equator = vertex(0.0, 0.0, l);
    EXPECT_NEAR(equator.textureCoordinate.x(), 1024.0, 1e-9);
    EXPECT_NEAR(equator.textureCoordinate.y(), 512.0, 1e-9);
    // The north pole leans toward the viewer: visible, above the centre.
    const SphereVertex north = vertex(0.0, M_PI / 2.0, l);
    EXPECT_GT(north.depth, 0.0);
    EXPECT_LT(north.position.y(), 100.0 - 49.0);
    // A quarter turn shifts u by a quarter of the width and nothing else.
    l.turns = 0.25;
    const SphereVertex turned = vertex(0.0, 0.0, l);
    EXPECT_NEAR(turned.textureCoordinate.x(), 1024.0 + 512.0, 1e-9);
    EXPECT_EQ(turned.position, equator.position);
    EXPECT_EQ(turned.color, equator.color);
}

TEST(SphereVertex, CullsOnlyTrianglesEntirelyAtOrBeyondTheFarDepth)
{
    struct Case {
        double a, b, c;
        bool drawn;
    };
    for (const Case& k : {Case{-0.03, -0.05, -0.02, false}, Case{-0.03, -0.05, -0.019, true},
                          Case{0.5, -0.9, -0.9, true}, Case{-0.02, -0.02, -0.02, false}}) {
        TriangleList list;
        addTriangle(list, withDepth(k.a), withDepth(k.b), withDepth(k.c));
        EXPECT_EQ(list.vertexCount(), k.drawn ? 3u : 0u) << k.a << " " << k.b << " " << k.c;
    }
}

TEST(SphereMesh, FrontTrianglesCoverTheDiscOnce)
{
    const SphereLayer l{QPointF(200, 200), 189.2, false, 1.0, QSize(2048, 1024), 0.0};
    const TriangleList list = buildSphereMesh(l, 52, 96);
    double area = 0.0;
    for (size_t i = 0; i + 2 < list.vertexCount(); i += 3) {
        const QPointF a = list.positions[i], b = list.positions[i + 1], c = list.positions[i + 2];
        area += std::abs((b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y())) / 2.0;
    }
    // Roughly the front half of 9,984 triangles, and the disc's area (limb slivers add a little).
    EXPECT_GT(list.vertexCount() / 3, 4500u);
    EXPECT_LT(list.vertexCount() / 3, 5600u);
    EXPECT_NEAR(area / (M_PI * 189.2 * 189.2), 1.0, 0.01);
}
