#pragma once
// The globe frame as per-pixel work kept per size. Both mesh layers are
// rasterized once into fragments (rasterizeFragments): positions, colours,
// coverage and texture rows do not move with the spin, only texture u does.
// A frame then shades every pixel once: base disc, surface (source-over),
// clouds (screen) and lighting (source-over) in one pass, with the same
// integer arithmetic as drawTriangles, so the result is the same image.
#include "visuals/mesh_rasterizer.h"

#include <QImage>
#include <cstdint>
#include <vector>

namespace lumora {

class GlobePixelCache {
public:
    // What the frame is made of; textures must outlive the cache.
    struct Inputs {
        const QImage* base = nullptr;     // premultiplied, the frame's size
        const QImage* lighting = nullptr; // premultiplied overlay, already clipped
        const CircleClip* clip = nullptr;
        const TriangleList* surfaceMesh = nullptr;
        const MeshTexture* surfaceTexture = nullptr;
        const TriangleList* cloudMesh = nullptr;
        const MeshTexture* cloudTexture = nullptr;
    };

    bool isNull() const { return m_frameSize.isEmpty(); }
    void clear();
    // Rasterizes the layers and writes the pixels no layer touches into `frame`,
    // which later frames do not rewrite.
    void build(QImage& frame, const Inputs& inputs);
    // Writes every pixel a layer touches, the layers shifted by 16.16 texel offsets
    // (meshTextureOffset of each layer's texture).
    void render(QImage& frame, int32_t surfaceOffset, int32_t cloudOffset) const;

    // Whether this build shades the fast path two pixels at a time with SSE2.
    static bool vectorized();
    // Pixels on the one-pass fast path and pixels shaded fragment by fragment.
    size_t simplePixelCount() const { return m_simpleCount; }
    size_t complexPixelCount() const { return m_complex.size(); }

private:
    // Two pixels, each with one opaque full-coverage surface fragment and one
    // full-coverage cloud fragment, shaded together.
    struct SimplePair {
        int32_t surfaceU[2], surfaceRow[2]; // u at shift 0; first texel of the row
        int32_t cloudU[2], cloudRow[2];
        uint32_t surfaceMul[2];             // bytes (grey, grey, grey, 255)
        uint32_t cloudMul[2];               // bytes (k, k, k, alpha): grey * alpha / 255
        uint32_t light[2];
        int32_t target[2];                  // pixel index in the frame
        uint8_t surfaceFy[2], cloudFy[2];
    };
    struct StoredFragment {
        int32_t u, v;
        uint8_t grey, alpha, cover;
    };
    // Anything else: edge coverage, several fragments (the limb), no surface.
    struct ComplexPixel {
        int32_t target;
        uint32_t base, light;
        uint32_t first, surfaceCount, cloudCount; // into m_fragments
    };

    void renderSimple(uint32_t* frame, int32_t surfaceOffset, int32_t cloudOffset) const;

    QSize m_frameSize;
    const MeshTexture* m_surface = nullptr;
    const MeshTexture* m_clouds = nullptr;
    std::vector<SimplePair> m_simple;
    size_t m_simpleCount = 0;
    std::vector<ComplexPixel> m_complex;
    std::vector<StoredFragment> m_fragments;
};

} // namespace lumora
