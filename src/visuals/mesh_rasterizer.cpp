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
    Edge(QPointF a, QPointF b) : ax(a.x()), ay(a.y()), slope(b.y() != a.y() ? (b.x() - a.x()) / (b.y() - a.y()) : 0.0) {}
    double xAt(double y) const { return ax + (y - ay) * slope; }
};

bool above(QPointF a, QPointF b) { return a.y() < b.y() || (a.y() == b.y() && a.x() < b.x()); }

int32_t toFixed(double v)
{
    return static_cast<int32_t>(std::lrint(std::clamp(v * kFixedOne, -2.0e9, 2.0e9)));
}

struct SpanSetup {
    const MeshTexture* texture;
    int32_t wrapWidth; // texture width in fixed point
    int32_t maxV;      // last texel row in fixed point
};

template <bool kVaryingAlpha, MeshBlendMode kMode>
void drawSpan(uint32_t* dst, const uint8_t* coverage, int x0, int x1, int32_t u, int32_t v, int32_t g, int32_t a,
              int32_t du, int32_t dv, int32_t dg, int32_t da, const SpanSetup& s)
{
    const int32_t wrap = s.wrapWidth;
    if (static_cast<uint32_t>(u) >= static_cast<uint32_t>(wrap)) {
        u %= wrap;
        if (u < 0)
            u += wrap;
    }
    for (int x = x0; x < x1; ++x, u += du, v += dv, g += dg, a += da) {
        if (static_cast<uint32_t>(u) >= static_cast<uint32_t>(wrap)) {
            u %= wrap;
            if (u < 0)
                u += wrap;
        }
        const uint32_t cover = coverage ? coverage[x] : 255u;
        if (!cover)
            continue;
        const int32_t vc = std::clamp(v, 0, s.maxV);
        const int ix = u >> kFixedShift;
        const int iy = vc >> kFixedShift;
        const uint32_t* r0 = s.texture->row(iy) + ix;
        const uint32_t* r1 = s.texture->row(iy + 1) + ix;
        const uint32_t texel = pixel::bilinear(r0[0], r0[1], r1[0], r1[1], (static_cast<uint32_t>(u) >> 8) & 0xffu,
                                               (static_cast<uint32_t>(vc) >> 8) & 0xffu);
        const uint32_t grey = static_cast<uint32_t>(std::clamp(g >> kFixedShift, 0, 255));
        uint32_t src;
        if constexpr (kVaryingAlpha) {
            const uint32_t alpha = static_cast<uint32_t>(std::clamp(a >> kFixedShift, 0, 255));
            const uint32_t k = (grey * alpha * 257u + 32768u) >> 16; // grey * alpha / 255
            src = (pixel::byteMul(texel, k) & 0x00ffffffu) |
                  (pixel::byteMul(texel >> 24, alpha) << 24);
        } else {
            src = (pixel::byteMul(texel, grey) & 0x00ffffffu) | (texel & 0xff000000u);
        }
        if (cover < 255u)
            src = pixel::byteMul(src, cover);
        if (!src)
            continue; // black under screen, transparent under source-over: no change
        if constexpr (kMode == MeshBlendMode::SourceOver)
            dst[x] = (src >> 24) == 255u ? src : pixel::sourceOver(src, dst[x]);
        else
            dst[x] = pixel::screen(src, dst[x]);
    }
}

template <bool kVaryingAlpha, MeshBlendMode kMode>
void drawAll(QImage& target, const TriangleList& list, const MeshTexture& texture, double offsetX,
             const CircleClip* clip)
{
    const SpanSetup setup{&texture, texture.width() << kFixedShift, (texture.height() - 1) << kFixedShift};
    // Raw rows: QImage::scanLine per span would check for a detach every time.
    auto* targetBits = reinterpret_cast<uint32_t*>(target.bits());
    const ptrdiff_t targetStride = target.bytesPerLine() / 4;
    const int rowsTop = clip ? std::max(0, clip->top()) : 0;
    const int rowsBottom = clip ? std::min(target.height(), clip->bottom()) : target.height();
    const double sx = texture.scaleX(), sy = texture.scaleY();

    for (size_t t = 0; t + 2 < list.vertexCount(); t += 3) {
        const std::array<QPointF, 3> p{list.positions[t], list.positions[t + 1], list.positions[t + 2]};
        const double area = (p[1].x() - p[0].x()) * (p[2].y() - p[0].y()) - (p[2].x() - p[0].x()) * (p[1].y() - p[0].y());
        if (std::abs(area) < 1e-9)
            continue;
        // Vertices sorted top to bottom.
        std::array<QPointF, 3> s = p;
        if (above(s[1], s[0])) std::swap(s[0], s[1]);
        if (above(s[2], s[1])) std::swap(s[1], s[2]);
        if (above(s[1], s[0])) std::swap(s[0], s[1]);
        const int y0 = std::max(rowsTop, static_cast<int>(std::ceil(s[0].y() - 0.5)));
        const int y1 = std::min(rowsBottom, static_cast<int>(std::ceil(s[2].y() - 0.5)));
        if (y0 >= y1)
            continue;

        const double inverseArea = 1.0 / area;
        auto attribute = [&](auto pick) {
            return planeOf(p, {pick(t), pick(t + 1), pick(t + 2)}, inverseArea);
        };
        const Plane pu = attribute([&](size_t i) { return (list.textureCoordinates[i].x() + offsetX) * sx - 0.5; });
        const Plane pv = attribute([&](size_t i) { return list.textureCoordinates[i].y() * sy - 0.5; });
        const Plane pg = attribute([&](size_t i) { return static_cast<double>(qRed(list.colors[i])); });
        const Plane pa = attribute([&](size_t i) { return static_cast<double>(qAlpha(list.colors[i])); });
        const int32_t du = toFixed(pu.dx), dv = toFixed(pv.dx), dg = toFixed(pg.dx), da = toFixed(pa.dx);
        const double ox = p[0].x(), oy = p[0].y();

        const Edge longEdge(s[0], s[2]), upper(s[0], s[1]), lower(s[1], s[2]);
        for (int y = y0; y < y1; ++y) {
            const double yc = y + 0.5;
            const double xa = longEdge.xAt(yc);
            const double xb = yc < s[1].y() ? upper.xAt(yc) : lower.xAt(yc);
            int x0 = static_cast<int>(std::ceil(std::min(xa, xb) - 0.5));
            int x1 = static_cast<int>(std::ceil(std::max(xa, xb) - 0.5));
            const uint8_t* coverage = nullptr;
            if (clip) {
                x0 = std::max(x0, clip->left(y));
                x1 = std::min(x1, clip->right(y));
                coverage = clip->row(y);
            }
            x0 = std::max(x0, 0);
            x1 = std::min(x1, target.width());
            if (x0 >= x1)
                continue;
            const double xc = x0 + 0.5;
            drawSpan<kVaryingAlpha, kMode>(targetBits + y * targetStride, coverage, x0, x1,
                                           toFixed(pu.at(xc, yc, ox, oy)), toFixed(pv.at(xc, yc, ox, oy)),
                                           toFixed(pg.at(xc, yc, ox, oy)), toFixed(pa.at(xc, yc, ox, oy)), du, dv, dg,
                                           da, setup);
        }
    }
}

} // namespace

void TriangleList::clear()
{
    positions.clear();
    textureCoordinates.clear();
    colors.clear();
}

void TriangleList::reserve(size_t vertices)
{
    positions.reserve(vertices);
    textureCoordinates.reserve(vertices);
    colors.reserve(vertices);
}

MeshTexture::MeshTexture(const QImage& source, int levelWidth)
{
    if (source.isNull() || levelWidth <= 0)
        return;
    sourceKey_ = source.cacheKey();
    QImage level = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (levelWidth < source.width()) {
        const int levelHeight = std::max(1, static_cast<int>(std::lround(double(source.height()) * levelWidth / source.width())));
        level = level.scaled(levelWidth, levelHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    width_ = level.width();
    height_ = level.height();
    scaleX_ = double(width_) / source.width();
    scaleY_ = double(height_) / source.height();
    padded_ = QImage(width_ + 1, height_ + 1, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y <= height_; ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(level.constScanLine(std::min(y, height_ - 1)));
        auto* to = reinterpret_cast<uint32_t*>(padded_.scanLine(y));
        std::copy(from, from + width_, to);
        to[width_] = from[0];
    }
    bits_ = reinterpret_cast<const uint32_t*>(padded_.constBits());
    stride_ = padded_.bytesPerLine() / 4;
}

int MeshTexture::levelWidthForSphere(const QImage& source, double radius)
{
    int width = source.width();
    const double wanted = 2.0 * std::numbers::pi * std::max(radius, 1.0) * kLevelTexelsPerPixel;
    while (width / 2 >= wanted && width / 2 >= 16)
        width /= 2;
    return width;
}

CircleClip::CircleClip(QSize size, QPointF centre, double radius)
    : width_(size.width()), centre_(centre), radius_(radius)
{
    mask_.assign(static_cast<size_t>(size.width()) * static_cast<size_t>(std::max(size.height(), 0)), 0);
    spans_.assign(static_cast<size_t>(std::max(size.height(), 0)), {0, 0});
    top_ = std::clamp(static_cast<int>(std::floor(centre.y() - radius - 1.0)), 0, size.height());
    bottom_ = std::clamp(static_cast<int>(std::ceil(centre.y() + radius + 1.0)), 0, size.height());
    for (int y = top_; y < bottom_; ++y) {
        int left = size.width(), right = 0;
        uint8_t* row = mask_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
        const double dy = y + 0.5 - centre.y();
        for (int x = 0; x < size.width(); ++x) {
            const double dx = x + 0.5 - centre.x();
            // Coverage from the signed distance to the outline: one pixel of ramp.
            const double c = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
            row[x] = static_cast<uint8_t>(std::lround(c * 255.0));
            if (row[x]) {
                left = std::min(left, x);
                right = x + 1;
            }
        }
        spans_[static_cast<size_t>(y)] = {left, std::max(left, right)};
    }
}

void drawTriangles(QImage& target, const TriangleList& triangles, const MeshTexture& texture, double textureOffsetX,
                   MeshBlendMode mode, const CircleClip* clip)
{
    if (texture.isNull() || target.isNull() || target.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const bool varyingAlpha = std::any_of(triangles.colors.begin(), triangles.colors.end(),
                                          [](QRgb c) { return qAlpha(c) != 255; });
    if (mode == MeshBlendMode::SourceOver) {
        if (varyingAlpha)
            drawAll<true, MeshBlendMode::SourceOver>(target, triangles, texture, textureOffsetX, clip);
        else
            drawAll<false, MeshBlendMode::SourceOver>(target, triangles, texture, textureOffsetX, clip);
    } else {
        if (varyingAlpha)
            drawAll<true, MeshBlendMode::Screen>(target, triangles, texture, textureOffsetX, clip);
        else
            drawAll<false, MeshBlendMode::Screen>(target, triangles, texture, textureOffsetX, clip);
    }
}

} // namespace lumora
