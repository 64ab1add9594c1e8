/*
 * Scan-converts textured, vertex-coloured triangles into pixels. walkTriangles does the geometry
 * and interpolation for both public paths: drawTriangles shades and composites each visited pixel
 * at once, while rasterizeFragments stores the visits for later shading. Because they share that
 * walk, a change to its rounding or order affects both alike. MeshTexture supplies a reduced,
 * padded image to sample and CircleClip a coverage mask. Attributes are planes in double
 * precision, stepped along a row as 16.16 integers.
 */
#include "visuals/mesh_rasterizer.h"

#include "visuals/pixel_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace lumora {

namespace {

constexpr int kFixedShift = 16;
constexpr double kFixedOne = 65536.0;
// A sphere texture shows about this many texels per pixel at most at the disc centre.
constexpr double kLevelTexelsPerPixel = 0.75;

struct Plane {
    double at0, dx, dy; // value at the triangle's first vertex and its gradients
    double at(double x, double y, double x0, double y0) const { return at0 + dx * (x - x0) + dy * (y - y0); }
};

// Solves the two gradients from the edge vectors. inverseArea carries the winding's sign, so
// either vertex order gives the same plane. With vertices (0,0), (4,0), (0,2) and values 0, 8, 2,
// the area term is 8, dx is (8*2 - 2*0)/8 = 2 and dy is (2*4 - 8*0)/8 = 1.
Plane planeOf(const std::array<QPointF, 3>& p, const std::array<double, 3>& a, double inverseArea)
{
    const double e1x = p[1].x() - p[0].x(), e1y = p[1].y() - p[0].y();
    const double e2x = p[2].x() - p[0].x(), e2y = p[2].y() - p[0].y();
    const double da1 = a[1] - a[0], da2 = a[2] - a[0];
    return {a[0], (da1 * e2y - da2 * e1y) * inverseArea, (da2 * e1x - da1 * e2x) * inverseArea};
}

// x of the edge a->b (a above b) at height y; the same endpoints give the same
// x in every triangle that shares the edge, so shared edges leave no seams.
struct Edge {
    double ax, ay, slope;
    // A horizontal edge gets slope 0 instead of a division by zero.
    Edge(QPointF a, QPointF b) : ax(a.x()), ay(a.y()), slope(b.y() != a.y() ? (b.x() - a.x()) / (b.y() - a.y()) : 0.0) {}
    double xAt(double y) const { return ax + (y - ay) * slope; }
};

// Equal heights are ordered by x, so two triangles sharing an edge pass its endpoints to Edge in
// the same order.
bool above(QPointF a, QPointF b) { return a.y() < b.y() || (a.y() == b.y() && a.x() < b.x()); }

int32_t toFixed(double v)
{
    // The clamp keeps the rounded value inside int32; it takes effect at about 30517 whole units.
    return static_cast<int32_t>(std::lrint(std::clamp(v * kFixedOne, -2.0e9, 2.0e9)));
}

int32_t wrapFixed(int32_t u, int32_t wrap)
{
    // Cast to unsigned, a negative u becomes huge, so one comparison catches both ends and
    // in-range values skip the division. With wrap 262144 (4 texels), u = -65536 becomes 196608,
    // column 3.
    if (static_cast<uint32_t>(u) >= static_cast<uint32_t>(wrap)) {
        u %= wrap;
        if (u < 0)
            u += wrap;
    }
    return u;
}

// Walks every pixel of every triangle in drawing order inside the target rows
// and clip, and calls visit(row, x, y, u, v, grey, alpha, cover) with u wrapped
// to the texture width (after adding uOffset) and v clamped to its rows.
template <bool kVaryingAlpha, typename Visit>
void walkTriangles(QSize size, const TriangleList& list, const MeshTexture& texture, int32_t uOffset,
                   const CircleClip* clip, Visit&& visit)
{
    // A wrapped u plus an offset below wrap still fits int32 for widths up to 16384.
    const int32_t wrap = texture.width() << kFixedShift;
    const int32_t maxV = (texture.height() - 1) << kFixedShift;
    const int rowsTop = clip ? std::max(0, clip->top()) : 0;
    const int rowsBottom = clip ? std::min(size.height(), clip->bottom()) : size.height();
    const double sx = texture.scaleX(), sy = texture.scaleY();

    for (size_t t = 0; t + 2 < list.vertexCount(); t += 3) {
        const std::array<QPointF, 3> p{list.positions[t], list.positions[t + 1], list.positions[t + 2]};
        const double area = (p[1].x() - p[0].x()) * (p[2].y() - p[0].y()) - (p[2].x() - p[0].x()) * (p[1].y() - p[0].y());
        // area is twice the signed area; slivers are dropped here, before its reciprocal is taken.
        if (std::abs(area) < 1e-9)
            continue;
        // Vertices sorted top to bottom.
        std::array<QPointF, 3> s = p;
        // Three compare-and-swap steps sort the copy s; p keeps the list order that the attributes
        // are matched to.
        if (above(s[1], s[0])) std::swap(s[0], s[1]);
        if (above(s[2], s[1])) std::swap(s[1], s[2]);
        if (above(s[1], s[0])) std::swap(s[0], s[1]);
        // A row belongs to the triangle when its centre y + 0.5 lies in [top, bottom). Top 1.2
        // gives first row 1, and bottom 3.5 gives end row 3: row 3, centred exactly on 3.5, is
        // left to the triangle below.
        const int y0 = std::max(rowsTop, static_cast<int>(std::ceil(s[0].y() - 0.5)));
        const int y1 = std::min(rowsBottom, static_cast<int>(std::ceil(s[2].y() - 0.5)));
        if (y0 >= y1)
            continue;

        const double inverseArea = 1.0 / area;
        auto attribute = [&](auto pick) {
            return planeOf(p, {pick(t), pick(t + 1), pick(t + 2)}, inverseArea);
        };
        // Subtracting 0.5 puts texel centres on whole numbers, so a coordinate at a texel's centre
        // samples that texel without blending.
        const Plane pu = attribute([&](size_t i) { return list.textureCoordinates[i].x() * sx - 0.5; });
        const Plane pv = attribute([&](size_t i) { return list.textureCoordinates[i].y() * sy - 0.5; });
        const Plane pg = attribute([&](size_t i) { return static_cast<double>(qRed(list.colors[i])); });
        const Plane pa = attribute([&](size_t i) { return static_cast<double>(qAlpha(list.colors[i])); });
        // Each span starts again from the plane's value, so the rounding of these steps builds up
        // along one row only.
        const int32_t du = toFixed(pu.dx), dv = toFixed(pv.dx), dg = toFixed(pg.dx), da = toFixed(pa.dx);
        const double ox = p[0].x(), oy = p[0].y();

        const Edge longEdge(s[0], s[2]), upper(s[0], s[1]), lower(s[1], s[2]);
        for (int y = y0; y < y1; ++y) {
            const double yc = y + 0.5;
            // The long edge bounds every row on one side; the other side changes from upper to
            // lower at the middle vertex. Taking min and max below makes it irrelevant which side
            // is left.
            const double xa = longEdge.xAt(yc);
            const double xb = yc < s[1].y() ? upper.xAt(yc) : lower.xAt(yc);
            // The same half-open centre rule as for rows, so a pixel centred on a shared edge is
            // drawn by one of the two triangles, not both.
            int x0 = static_cast<int>(std::ceil(std::min(xa, xb) - 0.5));
            int x1 = static_cast<int>(std::ceil(std::max(xa, xb) - 0.5));
            const uint8_t* coverage = nullptr;
            if (clip) {
                // left, right and row index the clip without checks; the rowsTop and rowsBottom
                // limits keep y valid for them.
                x0 = std::max(x0, clip->left(y));
                x1 = std::min(x1, clip->right(y));
                coverage = clip->row(y);
            }
            x0 = std::max(x0, 0);
            x1 = std::min(x1, size.width());
            if (x0 >= x1)
                continue;
            const double xc = x0 + 0.5;
            // The shift is added after interpolation, so every shift steps the same fractions.
            int32_t u = wrapFixed(toFixed(pu.at(xc, yc, ox, oy)), wrap) + uOffset;
            int32_t v = toFixed(pv.at(xc, yc, ox, oy));
            int32_t g = toFixed(pg.at(xc, yc, ox, oy));
            int32_t a = toFixed(pa.at(xc, yc, ox, oy));
            // The increments also run for pixels skipped by the coverage test, so the attributes
            // stay in step with x.
            for (int x = x0; x < x1; ++x, u += du, v += dv, g += dg, a += da) {
                // sample reads columns u >> 16 and the one after it, so u must be below wrap
                // before each visit.
                u = wrapFixed(u, wrap);
                const uint32_t cover = coverage ? coverage[x] : 255u;
                if (!cover)
                    continue;
                const uint32_t grey = static_cast<uint32_t>(std::clamp(g >> kFixedShift, 0, 255));
                const uint32_t alpha = kVaryingAlpha ? static_cast<uint32_t>(std::clamp(a >> kFixedShift, 0, 255)) : 255u;
                // Only the value passed on is clamped. The running v stays unclamped, so a row
                // that starts outside the texture enters it at the right pixel.
                visit(x, y, u, std::clamp(v, 0, maxV), grey, alpha, cover);
            }
        }
    }
}

// Alpha handling and blend mode are template parameters, so neither is tested at run time for each
// pixel.
template <bool kVaryingAlpha, MeshBlendMode kMode>
void drawAll(QImage& target, const TriangleList& list, const MeshTexture& texture, int32_t uOffset,
             const CircleClip* clip)
{
    // Raw rows: QImage::scanLine per span would check for a detach every time.
    auto* targetBits = reinterpret_cast<uint32_t*>(target.bits());
    const ptrdiff_t targetStride = target.bytesPerLine() / 4;
    walkTriangles<kVaryingAlpha>(
        target.size(), list, texture, uOffset, clip,
        [&](int x, int y, int32_t u, int32_t v, uint32_t grey, uint32_t alpha, uint32_t cover) {
            uint32_t* dst = targetBits + y * targetStride + x;
            const uint32_t texel = texture.sample(u, v);
            uint32_t src;
            if constexpr (kVaryingAlpha) {
                src = shadeTexel(texel, grey, alpha, cover);
            } else {
                // shadeTexel at alpha 255, without the alpha product.
                src = (pixel::byteMul(texel, grey) & 0x00ffffffu) | (texel & 0xff000000u);
                // byteMul by 255 returns its input, so full coverage can skip it without changing
                // the result.
                if (cover < 255u)
                    src = pixel::byteMul(src, cover);
            }
            if (!src)
                return; // black under screen, transparent under source-over: no change
            // An opaque source replaces the pixel, which is what sourceOver yields when the
            // destination's weight is 0.
            if constexpr (kMode == MeshBlendMode::SourceOver)
                *dst = (src >> 24) == 255u ? src : pixel::sourceOver(src, *dst);
            else
                *dst = pixel::screen(src, *dst);
        });
}

// One translucent vertex sends the whole list down the varying-alpha path.
bool hasTranslucentVertex(const TriangleList& list)
{
    return std::any_of(list.colors.begin(), list.colors.end(), [](QRgb c) { return qAlpha(c) != 255; });
}

} // namespace

void TriangleList::clear()
{
    positions.clear();
    textureCoordinates.clear();
    colors.clear();
}

// The three arrays must be filled in step: vertexCount looks at positions only, and walkTriangles
// uses its index for the other two.
void TriangleList::reserve(size_t vertices)
{
    positions.reserve(vertices);
    textureCoordinates.reserve(vertices);
    colors.reserve(vertices);
}

// A null source or non-positive width leaves the texture null, which the drawing functions check
// for. The image is never enlarged. A 4096 x 2048 source at level width 1024 becomes 1024 x 512
// with both scales 0.25.
MeshTexture::MeshTexture(const QImage& source, int levelWidth)
{
    if (source.isNull() || levelWidth <= 0)
        return;
    m_sourceKey = source.cacheKey();
    QImage level = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (levelWidth < source.width()) {
        const int levelHeight = std::max(1, static_cast<int>(std::lround(double(source.height()) * levelWidth / source.width())));
        level = level.scaled(levelWidth, levelHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    m_width = level.width();
    m_height = level.height();
    // The scales come from the rounded level size, so source coordinates still span the whole
    // level. A 100 x 33 source reduced to width 50 gets 17 rows and a vertical scale of 17/33, not
    // 0.5.
    m_scaleX = double(m_width) / source.width();
    m_scaleY = double(m_height) / source.height();
    m_padded = QImage(m_width + 1, m_height + 1, QImage::Format_ARGB32_Premultiplied);
    // The extra pass repeats the last row, so sampling at the lowest v can read a row below
    // without a test.
    for (int y = 0; y <= m_height; ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(level.constScanLine(std::min(y, m_height - 1)));
        auto* to = reinterpret_cast<uint32_t*>(m_padded.scanLine(y));
        std::copy(from, from + m_width, to);
        // The first texel is repeated after the last, so bilinear filtering blends across the
        // wrap.
        to[m_width] = from[0];
    }
    // m_bits points into m_padded's buffer and depends on m_padded keeping it alive and
    // undetached.
    m_bits = reinterpret_cast<const uint32_t*>(m_padded.constBits());
    m_stride = m_padded.bytesPerLine() / 4;
    m_opaque = true;
    for (int y = 0; y < m_height && m_opaque; ++y)
        for (int x = 0; x < m_width; ++x)
            if (qAlpha(row(y)[x]) != 255) {
                m_opaque = false;
                break;
            }
}

// Halves the width as long as the half still holds the wanted texels and at least 16. Radius 100
// wants about 471, so a width of 4096 goes to 2048, 1024 and then 512, and stops because 256 is
// too few.
int MeshTexture::levelWidthForSphere(const QImage& source, double radius)
{
    int width = source.width();
    const double wanted = 2.0 * std::numbers::pi * std::max(radius, 1.0) * kLevelTexelsPerPixel;
    while (width / 2 >= wanted && width / 2 >= 16)
        width /= 2;
    return width;
}

CircleClip::CircleClip(QSize size, QPointF centre, double radius)
    : m_width(size.width()), m_centre(centre), m_radius(radius)
{
    m_mask.assign(static_cast<size_t>(size.width()) * static_cast<size_t>(std::max(size.height(), 0)), 0);
    // Rows outside [top, bottom) keep this empty span.
    m_spans.assign(static_cast<size_t>(std::max(size.height(), 0)), {0, 0});
    // The extra pixel on each side leaves room for the edge ramp, and the clamp keeps the rows
    // inside the mask.
    m_top = std::clamp(static_cast<int>(std::floor(centre.y() - radius - 1.0)), 0, size.height());
    m_bottom = std::clamp(static_cast<int>(std::ceil(centre.y() + radius + 1.0)), 0, size.height());
    for (int y = m_top; y < m_bottom; ++y) {
        int left = size.width(), right = 0;
        uint8_t* row = m_mask.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width);
        const double dy = y + 0.5 - centre.y();
        for (int x = 0; x < size.width(); ++x) {
            const double dx = x + 0.5 - centre.x();
            // Coverage from the signed distance to the outline: one pixel of ramp.
            const double c = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
            // With radius 10, a pixel centre at distance 9.5 gets 255, at 10 gets 128 and at 10.5
            // gets 0.
            row[x] = static_cast<uint8_t>(std::lround(c * 255.0));
            if (row[x]) {
                left = std::min(left, x);
                right = x + 1;
            }
        }
        // A row without coverage still has left = width and right = 0; the max turns that into an
        // empty span.
        m_spans[static_cast<size_t>(y)] = {left, std::max(left, right)};
    }
}

// A null texture or target, or another pixel format, leaves the target untouched.
void drawTriangles(QImage& target, const TriangleList& triangles, const MeshTexture& texture, double textureOffsetX,
                   MeshBlendMode mode, const CircleClip* clip)
{
    if (texture.isNull() || target.isNull() || target.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const int32_t offset = meshTextureOffset(texture, textureOffsetX);
    const bool varyingAlpha = hasTranslucentVertex(triangles);
    if (mode == MeshBlendMode::SourceOver) {
        if (varyingAlpha)
            drawAll<true, MeshBlendMode::SourceOver>(target, triangles, texture, offset, clip);
        else
            drawAll<false, MeshBlendMode::SourceOver>(target, triangles, texture, offset, clip);
    } else {
        if (varyingAlpha)
            drawAll<true, MeshBlendMode::Screen>(target, triangles, texture, offset, clip);
        else
            drawAll<false, MeshBlendMode::Screen>(target, triangles, texture, offset, clip);
    }
}

// Walks at offset 0. A pixel hit by several triangles yields several fragments, and their order
// must be kept because compositing depends on it.
std::vector<MeshFragment> rasterizeFragments(QSize size, const TriangleList& triangles, const MeshTexture& texture,
                                             const CircleClip* clip)
{
    std::vector<MeshFragment> out;
    if (texture.isNull() || size.isEmpty())
        return out;
    auto record = [&](int x, int y, int32_t u, int32_t v, uint32_t grey, uint32_t alpha, uint32_t cover) {
        out.push_back({y * size.width() + x, u, v, static_cast<uint8_t>(grey), static_cast<uint8_t>(alpha),
                       static_cast<uint8_t>(cover)});
    };
    if (hasTranslucentVertex(triangles))
        walkTriangles<true>(size, triangles, texture, 0, clip, record);
    else
        walkTriangles<false>(size, triangles, texture, 0, clip, record);
    return out;
}

// Converts source pixels to level texels before wrapping. At scale 0.25 and width 1024, a shift of
// -4 is -1 texel and wraps to column 1023. Shifts must stay within toFixed's range, or they are
// clamped before the wrap.
int32_t meshTextureOffset(const MeshTexture& texture, double textureOffsetX)
{
    if (texture.isNull())
        return 0;
    return wrapFixed(toFixed(textureOffsetX * texture.scaleX()), texture.width() << kFixedShift);
}

} // namespace lumora
