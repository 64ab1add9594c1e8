#pragma once
// A small rasterizer for what QPainter lacks: textured triangle lists with
// per-vertex colours (modulate blend), an image shader with horizontal repeat,
// vertical clamp and bilinear filtering, composited source-over or screen
// inside an anti-aliased circular clip. Targets premultiplied ARGB32 images.
#include "visuals/pixel_ops.h"

#include <QImage>
#include <QPointF>
#include <QRgb>
#include <cstdint>
#include <vector>

namespace lumora {

enum class MeshBlendMode { SourceOver, Screen };

// A triangle list: every three vertices form one triangle (no index list).
struct TriangleList {
    std::vector<QPointF> positions;          // target pixels
    std::vector<QPointF> textureCoordinates; // pixels of the source image
    std::vector<QRgb> colors;                // unpremultiplied ARGB grey levels: red is read as the grey

    size_t vertexCount() const { return positions.size(); }
    void clear();
    void reserve(size_t vertices);
};

// An image prepared for sampling: premultiplied, possibly reduced (a mip level
// of the source), padded by one column (the repeat) and one row (the clamp).
class MeshTexture {
public:
    MeshTexture() = default;
    // `levelWidth` chooses the reduction; coordinates stay in source pixels.
    MeshTexture(const QImage& source, int levelWidth);
    // The reduction of `source` suited to a sphere of `radius` pixels.
    static int levelWidthForSphere(const QImage& source, double radius);

    bool isNull() const { return m_width == 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }
    const uint32_t* row(int y) const { return m_bits + static_cast<ptrdiff_t>(y) * m_stride; }
    const uint32_t* bits() const { return m_bits; }
    ptrdiff_t stride() const { return m_stride; }
    qint64 sourceKey() const { return m_sourceKey; }
    // Every texel fully opaque.
    bool opaque() const { return m_opaque; }
    // The bilinear texel at 16.16 column u (in [0, width)) and clamped row v.
    uint32_t sample(int32_t u, int32_t v) const
    {
        const uint32_t* r0 = row(v >> 16) + (u >> 16);
        const uint32_t* r1 = r0 + m_stride;
        return pixel::bilinear(r0[0], r0[1], r1[0], r1[1], (static_cast<uint32_t>(u) >> 8) & 0xffu,
                               (static_cast<uint32_t>(v) >> 8) & 0xffu);
    }

private:
    QImage m_padded;
    const uint32_t* m_bits = nullptr;
    ptrdiff_t m_stride = 0; // in pixels
    int m_width = 0, m_height = 0;
    double m_scaleX = 1.0, m_scaleY = 1.0;
    qint64 m_sourceKey = 0;
    bool m_opaque = false;
};

// An anti-aliased circle as a coverage mask (0..255) over a target of `size`.
class CircleClip {
public:
    CircleClip() = default;
    CircleClip(QSize size, QPointF centre, double radius);

    int top() const { return m_top; }
    int bottom() const { return m_bottom; }
    // Columns [left, right) of row y that have any coverage.
    int left(int y) const { return m_spans[static_cast<size_t>(y)].first; }
    int right(int y) const { return m_spans[static_cast<size_t>(y)].second; }
    const uint8_t* row(int y) const { return m_mask.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width); }
    uint8_t coverage(int x, int y) const { return row(y)[x]; }
    QPointF centre() const { return m_centre; }
    double radius() const { return m_radius; }

private:
    int m_width = 0, m_top = 0, m_bottom = 0;
    QPointF m_centre;
    double m_radius = 0.0;
    std::vector<uint8_t> m_mask;
    std::vector<std::pair<int, int>> m_spans;
};

// Draws the triangles into `target` (Format_ARGB32_Premultiplied): each pixel is
// the bilinear texel at its texture coordinate (shifted by textureOffsetX source
// pixels, wrapped horizontally, clamped vertically) multiplied by the
// interpolated vertex colour, composited with `mode`, inside `clip` if given.
// The shift is added to the interpolated u in fixed point, so a frame at any
// shift is the fragments of rasterizeFragments with u moved (see MeshFragment).
void drawTriangles(QImage& target, const TriangleList& triangles, const MeshTexture& texture, double textureOffsetX,
                   MeshBlendMode mode, const CircleClip* clip);

// One pixel of one triangle as drawTriangles shades it at shift 0. At another
// shift its u becomes wrapTextureU(u + meshTextureOffset(...)); nothing else moves.
struct MeshFragment {
    int32_t pixel; // y * target width + x
    int32_t u;     // 16.16 texel column in [0, texture width)
    int32_t v;     // 16.16 texel row, clamped to the texture
    uint8_t grey;  // interpolated vertex grey
    uint8_t alpha; // interpolated vertex alpha (255 for a list without translucent vertices)
    uint8_t cover; // clip coverage, never 0
};

// Every fragment drawTriangles would composite into a target of `size`, in drawing order.
std::vector<MeshFragment> rasterizeFragments(QSize size, const TriangleList& triangles, const MeshTexture& texture,
                                             const CircleClip* clip);

// A shift of textureOffsetX source pixels as a 16.16 texel column in [0, width).
int32_t meshTextureOffset(const MeshTexture& texture, double textureOffsetX);

inline int32_t wrapTextureU(int32_t u, int32_t wrap) { return u >= wrap ? u - wrap : u; } // u < 2 * wrap

// A texel modulated by vertex grey and alpha, then by clip coverage (premultiplied).
inline uint32_t shadeTexel(uint32_t texel, uint32_t grey, uint32_t alpha, uint32_t cover)
{
    const uint32_t k = (grey * alpha * 257u + 32768u) >> 16; // grey * alpha / 255
    uint32_t src = (pixel::byteMul(texel, k) & 0x00ffffffu) | (pixel::byteMul(texel >> 24, alpha) << 24);
    if (cover < 255u)
        src = pixel::byteMul(src, cover);
    return src;
}

} // namespace lumora
