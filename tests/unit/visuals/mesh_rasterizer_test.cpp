/*
 * Draws small triangle lists into in-memory images and reads single pixels back, so the rasterizer
 * is judged by its output alone. A test fills a TriangleList with three vertices per triangle and
 * hands it, with a MeshTexture, a blend mode and an optional CircleClip, to drawTriangles. The
 * corners of a triangle share one texture coordinate, so the pixels it covers sample one known
 * spot and the expected colour can be worked out by hand.
 */
#include "visuals/mesh_rasterizer.h"

#include <gtest/gtest.h>

using namespace lumora;

namespace {
QImage solid(int w, int h, QRgb color)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // This overload stores the value as the raw premultiplied pixel, so a translucent colour would
    // have to arrive already multiplied by its alpha; the callers here pass opaque ones.
    image.fill(color);
    return image;
}

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; the alpha checks need a known zero where nothing is
    // drawn.
    image.fill(Qt::transparent);
    return image;
}

// The three lists are parallel: entry i of each belongs to vertex i, so they must grow together.
void addVertex(TriangleList& list, QPointF p, QPointF uv, QRgb color)
{
    list.positions.push_back(p);
    list.textureCoordinates.push_back(uv);
    list.colors.push_back(color);
}

// A fan of triangles around an off-centre point, sharing every inner edge.
TriangleList fan(QRgb color)
{
    TriangleList list;
    const QPointF centre(13.3, 17.7);
    const QPointF ring[] = {{1.2, 1.7}, {20.4, 0.6}, {31.1, 12.2}, {29.7, 30.3}, {9.9, 31.6}, {0.4, 20.8}};
    for (int i = 0; i < 6; ++i) {
        addVertex(list, centre, {0, 0}, color);
        addVertex(list, ring[i], {0, 0}, color);
        // The modulo closes the ring: for i = 5 the last corner is ring[0].
        addVertex(list, ring[(i + 1) % 6], {0, 0}, color);
    }
    return list;
}
} // namespace

// Half-transparent triangles would darken any pixel drawn twice and leave a
// seam where none is drawn: shared edges must do neither.
TEST(MeshRasterizer, SharedEdgesAreDrawnExactlyOnce)
{
    const MeshTexture texture(solid(4, 4, 0xFFFFFFFF), 4);
    QImage target = blank(32, 32);
    drawTriangles(target, fan(qRgba(255, 255, 255, 128)), texture, 0.0, MeshBlendMode::SourceOver, nullptr);
    int inside = 0;
    // This 16 by 20 window lies wholly inside the ring, so the outer edges play no part, yet the
    // inner edges cross it.
    for (int y = 6; y < 26; ++y)
        for (int x = 8; x < 24; ++x) {
            // A pixel drawn twice would reach about 128 + 128 * 127 / 255 = 192, and a missed one
            // would stay 0.
            EXPECT_EQ(qAlpha(target.pixel(x, y)), 128) << x << "," << y;
            ++inside;
        }
    EXPECT_EQ(inside, 320);
}

TEST(MeshRasterizer, ModulatesByGreyAndAlpha)
{
    const MeshTexture texture(solid(4, 4, 0xFF80C040), 4);
    QImage target = blank(8, 8);
    TriangleList list;
    const QRgb grey = qRgba(128, 128, 128, 255);
    addVertex(list, {0, 0}, {1, 1}, grey);
    addVertex(list, {8, 0}, {1, 1}, grey);
    addVertex(list, {0, 8}, {1, 1}, grey);
    drawTriangles(target, list, texture, 0.0, MeshBlendMode::SourceOver, nullptr);
    const QRgb p = target.pixel(1, 1);
    EXPECT_EQ(qAlpha(p), 255);
    // Red is 128 * 128 / 255 = 64.3 before rounding, hence the tolerance of 1.
    EXPECT_NEAR(qRed(p), 0x80 / 2, 1);
    EXPECT_NEAR(qGreen(p), 0xC0 / 2, 1);
    EXPECT_NEAR(qBlue(p), 0x40 / 2, 1);
}

// Texture u wraps (repeat) and v holds at the edge rows (clamp).
TEST(MeshRasterizer, RepeatsHorizontallyAndClampsVertically)
{
    QImage stripes(4, 2, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 4; ++x) {
        // Only column 1 is coloured, so a wrong column reads black and a wrong row reads the other
        // colour.
        stripes.setPixel(x, 0, x == 1 ? 0xFFFF0000 : 0xFF000000);
        stripes.setPixel(x, 1, x == 1 ? 0xFF00FF00 : 0xFF000000);
    }
    const MeshTexture texture(stripes, 4);
    const QRgb white = qRgba(255, 255, 255, 255);
    auto sampleAt = [&](double u, double v) {
        QImage target = blank(4, 4);
        TriangleList list;
        addVertex(list, {0, 0}, {u, v}, white);
        addVertex(list, {4, 0}, {u, v}, white);
        addVertex(list, {0, 4}, {u, v}, white);
        drawTriangles(target, list, texture, 0.0, MeshBlendMode::SourceOver, nullptr);
        return target.pixel(0, 0);
    };
    // (1.5, 0.5) is the middle of the texel in column 1, row 0. With a width of 4, u = 5.5 and u =
    // -6.5 both wrap back to 1.5.
    EXPECT_EQ(sampleAt(1.5, 0.5), 0xFFFF0000u);
    EXPECT_EQ(sampleAt(1.5 + 4.0, 0.5), 0xFFFF0000u);  // one repeat to the right
    EXPECT_EQ(sampleAt(1.5 - 8.0, 0.5), 0xFFFF0000u);  // two to the left
    EXPECT_EQ(sampleAt(1.5, -30.0), 0xFFFF0000u);      // clamped to the top row
    EXPECT_EQ(sampleAt(1.5, 40.0), 0xFF00FF00u);       // clamped to the bottom row
}

TEST(MeshRasterizer, ScreenBlendBrightensAndLeavesBlackUnchanged)
{
    QImage target = solid(8, 8, 0xFF404040);
    TriangleList list;
    const QRgb white = qRgba(255, 255, 255, 255);
    addVertex(list, {0, 0}, {1, 1}, white);
    addVertex(list, {8, 0}, {1, 1}, white);
    addVertex(list, {0, 8}, {1, 1}, white);
    drawTriangles(target, list, MeshTexture(solid(4, 4, 0xFF808080), 4), 0.0, MeshBlendMode::Screen, nullptr);
    // Screen is s + d - s * d / 255: 64 + 128 - 32 = 160. With a black source it reduces to d, so
    // the second image is compared exactly.
    EXPECT_NEAR(qRed(target.pixel(1, 1)), 0x40 + 0x80 - 0x40 * 0x80 / 255, 1);
    QImage unchanged = solid(8, 8, 0xFF404040);
    drawTriangles(unchanged, list, MeshTexture(solid(4, 4, 0xFF000000), 4), 0.0, MeshBlendMode::Screen, nullptr);
    EXPECT_EQ(unchanged.pixel(1, 1), 0xFF404040u);
}

TEST(MeshRasterizer, CircleClipIsAntiAliasedAndBounded)
{
    const CircleClip clip(QSize(40, 40), QPointF(20, 20), 10.0);
    EXPECT_EQ(clip.coverage(20, 20), 255);
    EXPECT_EQ(clip.coverage(2, 20), 0);
    int partial = 0;
    for (int x = 0; x < 40; ++x)
        partial += clip.coverage(x, 20) > 0 && clip.coverage(x, 20) < 255;
    EXPECT_GE(partial, 1);
    QImage target = blank(40, 40);
    TriangleList list;
    const QRgb white = qRgba(255, 255, 255, 255);
    addVertex(list, {0, 0}, {1, 1}, white);
    // Legs of 80 put the long edge through the corner (40, 40), so the triangle covers the whole
    // target and only the clip limits the drawing.
    addVertex(list, {80, 0}, {1, 1}, white);
    addVertex(list, {0, 80}, {1, 1}, white);
    drawTriangles(target, list, MeshTexture(solid(4, 4, 0xFFFFFFFF), 4), 0.0, MeshBlendMode::SourceOver, &clip);
    EXPECT_EQ(qAlpha(target.pixel(20, 20)), 255);
    EXPECT_EQ(qAlpha(target.pixel(20, 2)), 0);
    // Opaque white over a transparent target leaves an alpha equal to the clip's coverage, here at
    // a pixel near the circle's rim.
    EXPECT_EQ(qAlpha(target.pixel(20, 9)), clip.coverage(20, 9));
}
