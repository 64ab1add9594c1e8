/*
 * Splits globe drawing into work done once and work done for each frame, where only the horizontal
 * texture offsets change. build() rasterizes both meshes, finishes the pixels that no fragment
 * touches, and sorts the others into simple pairs and complex pixels. render() samples the
 * textures at the new offsets and composites surface over base, clouds by screen, then lighting on
 * top. It has to be given an image that still holds what build() wrote, because it leaves the
 * finished pixels alone. The SSE2 and portable paths for simple pixels follow the same rounding
 * rules.
 */
#include "visuals/globe_pixel_cache.h"

#include "visuals/pixel_ops.h"

#include <algorithm>
#include <array>

// LUMORA_GLOBE_SCALAR keeps the portable path where SSE2 exists, so that a test
// can hold it to the same image.
#if !defined(LUMORA_GLOBE_SCALAR) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define LUMORA_GLOBE_SSE2 1
#endif

namespace lumora {

namespace {

// Packs alpha into the top byte and grey * alpha / 255, rounded, into the three colour bytes, so
// one multiplication applies both factors. Grey 200 with alpha 128 gives k = 100 and the value
// 0x80646464.
uint32_t modulation(uint32_t grey, uint32_t alpha)
{
    const uint32_t k = (grey * alpha * 257u + 32768u) >> 16; // as shadeTexel
    return (alpha << 24) | (k << 16) | (k << 8) | k;
}

// Fragments of one layer grouped by pixel, drawing order kept within a pixel.
struct ByPixel {
    std::vector<uint32_t> start; // fragments of pixel p: [start[p], start[p + 1])
    std::vector<MeshFragment> fragments;

    // A stable counting sort. Counts go one slot late so that the running sum turns them into
    // start positions: three pixels with 2, 0 and 1 fragments give start = {0, 2, 2, 3}.
    ByPixel(const std::vector<MeshFragment>& drawn, size_t pixels) : start(pixels + 1, 0), fragments(drawn.size())
    {
        for (const MeshFragment& f : drawn)
            ++start[static_cast<size_t>(f.pixel) + 1];
        for (size_t p = 0; p < pixels; ++p)
            start[p + 1] += start[p];
        // A separate write cursor for each pixel, so that start keeps the group boundaries.
        std::vector<uint32_t> next(start.begin(), start.end() - 1);
        for (const MeshFragment& f : drawn)
            fragments[next[static_cast<size_t>(f.pixel)]++] = f;
    }
};

#ifdef LUMORA_GLOBE_SSE2
// Bilinear weights in 16-bit lanes: (256 - f) in the low four, f in the high four.
struct WeightTable {
    // The two weights sum to 256, so a mix of 8-bit values is at most 255 * 256 = 65280 and fits
    // an unsigned 16-bit lane.
    __m128i w[256];
    WeightTable()
    {
        for (int f = 0; f < 256; ++f) {
            const auto a = static_cast<short>(256 - f), b = static_cast<short>(f);
            w[f] = _mm_setr_epi16(a, a, a, a, b, b, b, b);
        }
    }
};

// x * m / 255 per 16-bit lane as pixel::byteMul rounds it.
inline __m128i byteMul16(__m128i x, __m128i m)
{
    // The largest sum is 65025 + 254 + 128 = 65407, so no lane overflows.
    const __m128i t = _mm_mullo_epi16(x, m);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// x * m / 255 per lane as pixel::screen rounds it.
inline __m128i screenMul16(__m128i x, __m128i m)
{
    // The rounding half is added before the high byte is taken, unlike in byteMul16, so the two
    // are not interchangeable: 253 * 191 gives 190 here and 189 there.
    const __m128i p = _mm_add_epi16(_mm_mullo_epi16(x, m), _mm_set1_epi16(0x80));
    return _mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8);
}

// One texel's bilinear mix, up to the vertical weights: the caller adds the
// two halves and shifts (pixel::bilinear, horizontal first).
inline __m128i bilinearHalves(const uint32_t* texel, ptrdiff_t stride, int32_t u, uint32_t fy, const __m128i* w)
{
    const __m128i zero = _mm_setzero_si128();
    // One 8-byte load takes a texel and its right neighbour, and the next line does the same a row
    // lower. The texture memory must therefore extend one column and one row past the sampled
    // texel.
    __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texel)), zero);
    __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texel + stride)), zero);
    // The column u is 16.16 fixed point; bits 8 to 15 are the fraction that selects the weights.
    const __m128i wx = w[(static_cast<uint32_t>(u) >> 8) & 0xffu];
    top = _mm_mullo_epi16(top, wx);
    bottom = _mm_mullo_epi16(bottom, wx);
    const __m128i rows = _mm_srli_epi16(
        _mm_add_epi16(_mm_unpacklo_epi64(top, bottom), _mm_unpackhi_epi64(top, bottom)), 8);
    // The upper row sits in the low four lanes and the lower row in the high four, matching the
    // layout of the weight table.
    return _mm_mullo_epi16(rows, w[fy]);
}

// Finishes the vertical mix for two pixels at once: a ends up in the low four lanes and b in the
// high four.
inline __m128i sumHalves(__m128i a, __m128i b)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
}

inline __m128i twoPixels(const uint32_t* pair)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair)), _mm_setzero_si128());
}
#endif

} // namespace

bool GlobePixelCache::vectorized()
{
#ifdef LUMORA_GLOBE_SSE2
    return true;
#else
    return false;
#endif
}

void GlobePixelCache::clear()
{
    m_frameSize = QSize();
    m_surface = m_clouds = nullptr;
    m_simple.clear();
    m_simpleCount = 0;
    m_complex.clear();
    m_fragments.clear();
}

void GlobePixelCache::build(QImage& frame, const Inputs& in)
{
    // Clearing comes before the checks, so a refused frame leaves an empty cache and not the data
    // of an earlier build.
    clear();
    const QSize size = frame.size();
    // Pixels are addressed by one running index, which works only for 32-bit rows without padding.
    if (size.isEmpty() || frame.format() != QImage::Format_ARGB32_Premultiplied ||
        frame.bytesPerLine() != size.width() * 4)
        return;
    const size_t pixels = static_cast<size_t>(size.width()) * static_cast<size_t>(size.height());
    m_surface = in.surfaceTexture;
    m_clouds = in.cloudTexture;
    const ByPixel surface(rasterizeFragments(size, *in.surfaceMesh, *m_surface, in.clip), pixels);
    const ByPixel clouds(rasterizeFragments(size, *in.cloudMesh, *m_clouds, in.clip), pixels);
    // Base and lighting are read with the frame's pixel index, so they need the same size and row
    // layout as the frame.
    const auto* base = reinterpret_cast<const uint32_t*>(in.base->constBits());
    const auto* light = reinterpret_cast<const uint32_t*>(in.lighting->constBits());
    auto* out = reinterpret_cast<uint32_t*>(frame.bits());
    const bool opaqueSurface = m_surface->opaque();

    std::vector<size_t> simplePixels;
    for (size_t p = 0; p < pixels; ++p) {
        uint32_t s0 = surface.start[p];
        const uint32_t s1 = surface.start[p + 1];
        const uint32_t c0 = clouds.start[p], c1 = clouds.start[p + 1];
        // An opaque, fully covering surface fragment hides the base and every fragment before it.
        bool hidden = false;
        if (opaqueSurface)
            for (uint32_t i = s1; i > s0; --i) {
                const MeshFragment& f = surface.fragments[i - 1];
                if (f.alpha == 255 && f.cover == 255) {
                    // The covering fragment itself is kept: if 5, 6 and 7 belong to the pixel and
                    // 6 covers it, 6 and 7 are still drawn.
                    s0 = i - 1;
                    hidden = true;
                    break;
                }
            }
        if (s0 == s1 && c0 == c1) {
            out[p] = pixel::sourceOver(light[p], base[p]); // never touched by a frame
        } else if (hidden && s1 - s0 == 1 && c1 - c0 == 1 && clouds.fragments[c0].cover == 255) {
            // A simple pixel has one covering surface fragment and one cloud fragment of full
            // cover, so its record needs neither the base colour nor a cover value.
            simplePixels.push_back(p);
        } else {
            // Surface fragments are stored first and cloud fragments right after them; render()
            // relies on this order, as the record holds only one start index and two counts.
            ComplexPixel c{static_cast<int32_t>(p), base[p], light[p], static_cast<uint32_t>(m_fragments.size()),
                           s1 - s0, c1 - c0};
            for (uint32_t i = s0; i < s1; ++i) {
                const MeshFragment& f = surface.fragments[i];
                m_fragments.push_back({f.u, f.v, f.grey, f.alpha, f.cover});
            }
            for (uint32_t i = c0; i < c1; ++i) {
                const MeshFragment& f = clouds.fragments[i];
                m_fragments.push_back({f.u, f.v, f.grey, f.alpha, f.cover});
            }
            m_complex.push_back(c);
        }
    }

    // Taken before the padding, so 5 simple pixels count as 5 although they fill 3 pairs.
    m_simpleCount = simplePixels.size();
    if (simplePixels.size() % 2)
        simplePixels.push_back(simplePixels.back()); // the last pair writes its pixel twice
    m_simple.resize(simplePixels.size() / 2);
    for (size_t i = 0; i < simplePixels.size(); ++i) {
        const size_t p = simplePixels[i];
        // Hidden fragments come earlier in drawing order, so the one surface fragment left is the
        // last of its group.
        const MeshFragment& s = surface.fragments[surface.start[p + 1] - 1];
        const MeshFragment& c = clouds.fragments[clouds.start[p]];
        SimplePair& pair = m_simple[i / 2];
        const size_t k = i % 2;
        pair.surfaceU[k] = s.u;
        // Only u moves between frames, so the row offset and vertical fraction are worked out
        // once. A v of 0x00058000 means row 5 and fraction 128, halfway to row 6.
        pair.surfaceRow[k] = static_cast<int32_t>((s.v >> 16) * m_surface->stride());
        pair.surfaceFy[k] = static_cast<uint8_t>(s.v >> 8);
        pair.surfaceMul[k] = modulation(s.grey, s.alpha);
        pair.cloudU[k] = c.u;
        pair.cloudRow[k] = static_cast<int32_t>((c.v >> 16) * m_clouds->stride());
        pair.cloudFy[k] = static_cast<uint8_t>(c.v >> 8);
        pair.cloudMul[k] = modulation(c.grey, c.alpha);
        pair.light[k] = light[p];
        pair.target[k] = static_cast<int32_t>(p);
    }
    m_frameSize = size;
}

void GlobePixelCache::render(QImage& frame, int32_t surfaceOffset, int32_t cloudOffset) const
{
    // Stored targets are indices into a frame of the built size, so an image of another size is
    // left untouched.
    if (isNull() || frame.size() != m_frameSize)
        return;
    auto* out = reinterpret_cast<uint32_t*>(frame.bits());
    renderSimple(out, surfaceOffset, cloudOffset);

    // The texture width in 16.16 fixed point, the period at which a shifted u wraps round.
    const int32_t surfaceWrap = m_surface->width() << 16, cloudWrap = m_clouds->width() << 16;
    for (const ComplexPixel& c : m_complex) {
        uint32_t d = c.base;
        const StoredFragment* f = m_fragments.data() + c.first;
        // The pointer f is not reset between the loops: after the surface fragments it stands on
        // the first cloud fragment.
        for (uint32_t i = 0; i < c.surfaceCount; ++i, ++f) {
            const uint32_t texel = m_surface->sample(wrapTextureU(f->u + surfaceOffset, surfaceWrap), f->v);
            d = pixel::sourceOver(shadeTexel(texel, f->grey, f->alpha, f->cover), d);
        }
        for (uint32_t i = 0; i < c.cloudCount; ++i, ++f) {
            const uint32_t texel = m_clouds->sample(wrapTextureU(f->u + cloudOffset, cloudWrap), f->v);
            d = pixel::screen(shadeTexel(texel, f->grey, f->alpha, f->cover), d);
        }
        // Lighting goes on last, over the blended surface and clouds.
        out[c.target] = pixel::sourceOver(c.light, d);
    }
}

void GlobePixelCache::renderSimple(uint32_t* out, int32_t surfaceOffset, int32_t cloudOffset) const
{
    const int32_t surfaceWrap = m_surface->width() << 16, cloudWrap = m_clouds->width() << 16;
    const uint32_t* surfaceBits = m_surface->bits();
    const uint32_t* cloudBits = m_clouds->bits();
#ifdef LUMORA_GLOBE_SSE2
    // Built on the first call and shared by later ones.
    static const WeightTable table;
    const __m128i* w = table.w;
    const ptrdiff_t surfaceStride = m_surface->stride(), cloudStride = m_clouds->stride();
    // XOR with 255 turns an 8-bit value x in a lane into 255 - x.
    const __m128i ones = _mm_set1_epi16(0xff);
    for (const SimplePair& pair : m_simple) {
        // Indexed by layer, surface then clouds, and by pixel within the pair.
        __m128i halves[2][2];
        for (int k = 0; k < 2; ++k) {
            const int32_t su = wrapTextureU(pair.surfaceU[k] + surfaceOffset, surfaceWrap);
            halves[0][k] = bilinearHalves(surfaceBits + pair.surfaceRow[k] + (su >> 16), surfaceStride, su,
                                          pair.surfaceFy[k], w);
            const int32_t cu = wrapTextureU(pair.cloudU[k] + cloudOffset, cloudWrap);
            halves[1][k] = bilinearHalves(cloudBits + pair.cloudRow[k] + (cu >> 16), cloudStride, cu,
                                          pair.cloudFy[k], w);
        }
        // Surface: opaque, so it replaces the base; clouds screened over it.
        const __m128i s = byteMul16(sumHalves(halves[0][0], halves[0][1]), twoPixels(pair.surfaceMul));
        const __m128i c = byteMul16(sumHalves(halves[1][0], halves[1][1]), twoPixels(pair.cloudMul));
        // Screen blending, c + s * (255 - c) / 255; each lane stays within 255.
        const __m128i d = _mm_add_epi16(c, screenMul16(s, _mm_xor_si128(c, ones)));
        // Lighting source-over.
        const __m128i l = twoPixels(pair.light);
        // Copies the alpha lane of each pixel over its four lanes, so that the next step can scale
        // every channel by 255 - alpha.
        const __m128i la = _mm_shufflehi_epi16(_mm_shufflelo_epi16(l, 0xff), 0xff);
        // Only the low 8 bytes hold the two results; the second operand of the pack merely fills
        // the upper half.
        const __m128i result = _mm_packus_epi16(_mm_add_epi16(l, byteMul16(d, _mm_xor_si128(la, ones))), l);
        out[pair.target[0]] = static_cast<uint32_t>(_mm_cvtsi128_si32(result));
        out[pair.target[1]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(result, 32)));
    }
#else
    const size_t pairs = m_simple.size();
    for (size_t i = 0; i < pairs; ++i) {
        const SimplePair& pair = m_simple[i];
        for (int k = 0; k < 2; ++k) {
            const int32_t su = wrapTextureU(pair.surfaceU[k] + surfaceOffset, surfaceWrap);
            const uint32_t* sp = surfaceBits + pair.surfaceRow[k] + (su >> 16);
            const uint32_t st = pixel::bilinear(sp[0], sp[1], sp[m_surface->stride()], sp[m_surface->stride() + 1],
                                                (static_cast<uint32_t>(su) >> 8) & 0xffu, pair.surfaceFy[k]);
            const uint32_t sk = pair.surfaceMul[k] & 0xffu;
            // The surface is opaque here, so alpha is set to 255 and only the colour bytes need
            // the modulation.
            const uint32_t s = (pixel::byteMul(st, sk) & 0x00ffffffu) | 0xff000000u;
            const int32_t cu = wrapTextureU(pair.cloudU[k] + cloudOffset, cloudWrap);
            const uint32_t* cp = cloudBits + pair.cloudRow[k] + (cu >> 16);
            const uint32_t ct = pixel::bilinear(cp[0], cp[1], cp[m_clouds->stride()], cp[m_clouds->stride() + 1],
                                                (static_cast<uint32_t>(cu) >> 8) & 0xffu, pair.cloudFy[k]);
            const uint32_t ck = pair.cloudMul[k] & 0xffu, ca = pair.cloudMul[k] >> 24;
            // Colour and alpha are scaled apart: the colour factor already includes grey, while
            // the alpha byte takes the fragment's alpha alone.
            const uint32_t c = (pixel::byteMul(ct, ck) & 0x00ffffffu) | (pixel::byteMul(ct >> 24, ca) << 24);
            out[pair.target[k]] = pixel::sourceOver(pair.light[k], pixel::screen(c, s));
        }
    }
#endif
}

} // namespace lumora
