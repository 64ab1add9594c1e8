// The globe frame, the halo and the star field at the 430 globe area (globe
// radius 189.2), each against the way it was drawn before: the globe through
// its two meshes (drawTriangles) and a plain bounding-box rasterizer of the
// same meshes; the halo through a scalar per-pixel loop of the same profile.
//
// For instruction counts run a fixed number of frames without the benchmark
// framework and subtract a run of zero frames:
//   valgrind --tool=callgrind bench_globe --frames=PART:N
//   (PART: globe, globe-mesh, halo, halo-scalar, halo-150, halo-scalar-150, stars, reference)
#include "platform/app_paths.h"
#include "visuals/earth_halo_painter.h"
#include "visuals/earth_textures.h"
#include "visuals/pixel_ops.h"
#include "visuals/radial_profile.h"
#include "visuals/space_background.h"
#include "visuals/sphere_mesh.h"
#include "visuals/textured_earth_painter.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using namespace lumora;

namespace {

// Edge of the square the halo is painted in, in logical pixels. The globe itself fills 0.88 of it,
// 378.4 units, so the globe targets round up to 379 x 379 pixels.
constexpr double kArea = 430.0;
constexpr double kSphereEdge = 0.88 * kArea; // radius 189.2

struct Textures {
    QImage surface, clouds;
    // Decodes both images on the first call and keeps them for the rest of the run. The first call
    // comes from a part's constructor or its frame 0, so decoding stays out of the timed loop.
    static const Textures& get()
    {
        static const Textures t{decodeImageFile(packagedAssetPath(EarthTextureAssets::surface)),
                                decodeImageFile(packagedAssetPath(EarthTextureAssets::clouds))};
        return t;
    }
};

// Turns for a frame, wrapped into 0 to 1 for frame numbers from zero up. Frame 73 gives 73 *
// 0.0137 = 1.0001, which becomes 0.0001, so successive frames show different rotations.
double spinAt(long long frame) { return std::fmod(frame * 0.0137, 1.0); }

template <EarthFrameCache::Path kPath> struct GlobeFrames {
    QImage target{static_cast<int>(std::ceil(kSphereEdge)), static_cast<int>(std::ceil(kSphereEdge)),
                  QImage::Format_ARGB32_Premultiplied};
    // Outlives the painter, which is made anew for each frame, so whatever is reused between
    // frames has to sit here. The path is chosen once, before the first frame.
    EarthFrameCache cache;
    GlobeFrames() { cache.setPath(kPath); }
    void frame(long long i)
    {
        target.fill(Qt::transparent);
        QPainter p(&target);
        const Textures& t = Textures::get();
        TexturedEarthPainter(t.surface, t.clouds, spinAt(i)).paint(p, QSizeF(kSphereEdge, kSphereEdge), &cache);
    }
};

// The halo as the window paints it: into its frame image, whose device pixel
// ratio is the screen's scale (kScalePercent / 100).
template <int kScalePercent> struct ScaledHaloFrames {
    static constexpr double kScale = kScalePercent / 100.0;
    QImage target = scaledTarget();
    static QImage scaledTarget()
    {
        // At 150 percent this is 645 x 645 pixels. With the ratio set below, a QPainter on the
        // image still works in the 430 logical units that frame() passes.
        QImage image(static_cast<int>(std::ceil(kArea * kScale)), static_cast<int>(std::ceil(kArea * kScale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(kScale);
        return image;
    }
    void frame(long long i)
    {
        target.fill(Qt::transparent);
        QPainter p(&target);
        EarthHaloPainter(std::fmod(i * 0.031, 1.0), kSphereEdge / 2.0).paint(p, QSizeF(kArea, kArea));
    }
};

// The halo as it was drawn before: the same profile, one pixel at a time in
// double precision with the squared distance stepped along the row.
template <int kScalePercent> struct ScaledScalarHaloFrames {
    // No device pixel ratio is set on this target: frame() writes raw pixels and does the scaling
    // itself.
    static constexpr double kScale = kScalePercent / 100.0;
    QImage target{static_cast<int>(std::ceil(kArea * kScale)), static_cast<int>(std::ceil(kArea * kScale)),
                  QImage::Format_ARGB32_Premultiplied};

    // Turns channels of 0 to 1 into one premultiplied ARGB word; 0.5 becomes 127.5 and rounds to
    // 128. Each colour is capped at the alpha, because separate rounding could otherwise leave it
    // one above, which is not a valid premultiplied pixel. Zero alpha therefore gives a word of 0,
    // which the pixel loop relies on to skip.
    static uint32_t pack(const RadialProfile::Rgba& c)
    {
        auto channel = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)); };
        const uint32_t a = channel(c[3]);
        return (a << 24) | (std::min(channel(c[0]), a) << 16) | (std::min(channel(c[1]), a) << 8) |
               std::min(channel(c[2]), a);
    }

    void frame(long long i)
    {
        target.fill(Qt::transparent);
        const EarthHaloPainter painter(std::fmod(i * 0.031, 1.0), kSphereEdge / 2.0);
        const auto rings = painter.rings();
        // The reach of the widest ring, in logical units, so that one profile covers them all.
        double extent = 0.0;
        for (const HaloRing& ring : rings)
            extent = std::max(extent, RadialProfile::blurredCircleExtent(ring.radius, ring.sigma));
        RadialProfile profile(extent, 80);
        // Every ring is sampled with the same extent and the same 80 as the profile it is merged
        // into. The ring's own alpha replaces the one held in its colour.
        for (const HaloRing& ring : rings) {
            QColor color = QColor::fromRgba(ring.color);
            color.setAlphaF(static_cast<float>(ring.alpha));
            profile.compositeOver(RadialProfile::blurredCircle(color, ring.radius, ring.sigma, extent, 80));
        }
        // In device pixels.
        const double deviceExtent = extent * kScale;
        constexpr int kTable = 2048;
        // The table is indexed by squared distance, which spares a square root per pixel: 0 maps
        // to entry 0 and the squared extent to 2048. The inner half of the radius gets 512 entries
        // and the outer half 1536.
        const double toIndex = kTable / (deviceExtent * deviceExtent);
        std::array<uint32_t, kTable> table;
        // Each entry is taken at the middle of its slot, so entry 511 stands for sqrt(511.5 /
        // 2048), about 0.4998 of the extent. Dividing by kScale goes back to the logical units the
        // profile was built in.
        for (int k = 0; k < kTable; ++k)
            table[static_cast<size_t>(k)] = pack(profile.at(std::sqrt((k + 0.5) / toIndex) / kScale));
        const QPointF centre(kArea * kScale / 2.0, kArea * kScale / 2.0);
        // The box is cut to the image, with x1 and y1 exclusive; the row writes below have no
        // other bounds check.
        const int x0 = std::max(0, static_cast<int>(std::floor(centre.x() - deviceExtent)));
        const int x1 = std::min(target.width(), static_cast<int>(std::ceil(centre.x() + deviceExtent)));
        const int y0 = std::max(0, static_cast<int>(std::floor(centre.y() - deviceExtent)));
        const int y1 = std::min(target.height(), static_cast<int>(std::ceil(centre.y() + deviceExtent)));
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(target.scanLine(y));
            // Distances are measured from pixel centres, hence the half.
            const double dy = y + 0.5 - centre.y();
            double dx = x0 + 0.5 - centre.x();
            double d2 = dx * dx + dy * dy;
            for (int x = x0; x < x1; ++x) {
                // The index is read before stepping, and the step comes before the skip so that
                // skipped pixels advance too. As (dx + 1)^2 = dx^2 + 2dx + 1, d2 must be updated
                // while dx still has its old value: with dy 0 and dx -3, 9 - 6 + 1 = 4.
                const double index = d2 * toIndex;
                d2 += 2.0 * dx + 1.0;
                dx += 1.0;
                // The corners of the box lie beyond the extent and have no table entry.
                if (index >= kTable)
                    continue;
                const uint32_t src = table[static_cast<size_t>(index)];
                if (src)
                    row[x] = pixel::sourceOver(src, row[x]);
            }
        }
    }
};

struct StarFrames {
    QImage target{1200, 800, QImage::Format_ARGB32_Premultiplied};
    SpaceBackgroundLayer layer;
    // The frame number is ignored and the target is not cleared, so each frame is painted over the
    // last. The layer is a member, so what it keeps after the untimed frame 0 is there for the
    // later ones.
    void frame(long long)
    {
        QPainter p(&target);
        layer.paint(p, QSizeF(1200, 800));
    }
};

// The reference: every pixel of every triangle's bounding box is tested with
// edge functions and shaded from barycentric weights, nothing cached.
struct ReferenceFrames {
    QImage target{static_cast<int>(std::ceil(kSphereEdge)), static_cast<int>(std::ceil(kSphereEdge)),
                  QImage::Format_ARGB32_Premultiplied};
    // Converted once at construction, so that sample() can read rows as 32-bit premultiplied
    // words.
    QImage surface = Textures::get().surface.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage clouds = Textures::get().clouds.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // Bilinear lookup in texel units, not 0 to 1. Texel centres lie at halves, hence the 0.5 taken
    // off. Columns wrap round the globe and rows stop at the poles. With width 8, u = 0.25 gives x
    // = -0.25, x0 = -1 and fx = 191, a blend of columns 7 and 0.
    static uint32_t sample(const QImage& image, double u, double v)
    {
        const int w = image.width(), h = image.height();
        const double x = u - 0.5, y = std::clamp(v - 0.5, 0.0, h - 1.0);
        // x can be negative and needs floor, since a cast would turn -0.25 into 0; y is already
        // clamped to zero or more.
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(y);
        const uint32_t fx = static_cast<uint32_t>((x - x0) * 255), fy = static_cast<uint32_t>((y - y0) * 255);
        auto at = [&](int xx, int yy) {
            // The remainder of a negative number is negative in C++, so the width is added before
            // the second remainder: -1 becomes 7 for width 8.
            xx = ((xx % w) + w) % w;
            yy = std::min(yy, h - 1);
            return reinterpret_cast<const uint32_t*>(image.constScanLine(yy))[xx];
        };
        return pixel::bilinear(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx, fy);
    }

    // Draws one sphere layer onto the target, rebuilding its mesh on every call. Triangles are
    // drawn in list order and there is no depth test.
    void layer(const QImage& texture, bool cloud, double radius, double turns, int bands, int segments)
    {
        const double r = kSphereEdge / 2.0;
        const SphereLayer spec{QPointF(r, r), radius, cloud, cloud ? 0.34 : 1.0, texture.size(), turns};
        const TriangleList list = buildSphereMesh(spec, bands, segments);
        // Three vertices make a triangle. Comparing t + 2 with the count also copes with an empty
        // list, where count - 2 would wrap round.
        for (size_t t = 0; t + 2 < list.vertexCount(); t += 3) {
            const QPointF a = list.positions[t], b = list.positions[t + 1], c = list.positions[t + 2];
            // Twice the signed area. The weights below are divided by it with its sign, so both
            // windings work; a triangle of almost no area is skipped to avoid dividing by zero.
            const double area = (b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y());
            if (std::abs(area) < 1e-9)
                continue;
            const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x(), b.x(), c.x()}))));
            // Unlike the halo's box, this one includes its last column and row, hence the width -
            // 1 and the <= in the loops.
            const int x1 = std::min(target.width() - 1, static_cast<int>(std::ceil(std::max({a.x(), b.x(), c.x()}))));
            const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y(), b.y(), c.y()}))));
            const int y1 = std::min(target.height() - 1, static_cast<int>(std::ceil(std::max({a.y(), b.y(), c.y()}))));
            for (int y = y0; y <= y1; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(target.scanLine(y));
                for (int x = x0; x <= x1; ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    // Each weight is 1 at its own corner and 0 on the opposite edge, and the three
                    // add up to 1. A weight of exactly 0 counts as inside, so a centre on an edge
                    // is not lost.
                    const double w0 = ((b.x() - px) * (c.y() - py) - (c.x() - px) * (b.y() - py)) / area;
                    const double w1 = ((c.x() - px) * (a.y() - py) - (a.x() - px) * (c.y() - py)) / area;
                    const double w2 = 1.0 - w0 - w1;
                    if (w0 < 0 || w1 < 0 || w2 < 0)
                        continue;
                    // Clips to the globe's radius, not the layer's: the cloud mesh reaches about
                    // 190.3 and is cut at 189.2.
                    const double dx = px - r, dy = py - r;
                    if (dx * dx + dy * dy > r * r)
                        continue;
                    const QPointF uv = list.textureCoordinates[t] * w0 + list.textureCoordinates[t + 1] * w1 +
                                       list.textureCoordinates[t + 2] * w2;
                    // Vertex colours are read as greys, so the red channel stands for all three.
                    const double grey = qRed(list.colors[t]) * w0 + qRed(list.colors[t + 1]) * w1 + qRed(list.colors[t + 2]) * w2;
                    const double alpha = qAlpha(list.colors[t]) * w0 + qAlpha(list.colors[t + 1]) * w1 + qAlpha(list.colors[t + 2]) * w2;
                    uint32_t src = sample(texture, uv.x(), uv.y());
                    // Scales the colour by light and opacity together, then puts the interpolated
                    // alpha in place of the texel's own. Grey 200 with alpha 87 gives a factor of
                    // 68, so a full channel ends near 68, below the alpha as premultiplied pixels
                    // require.
                    src = (pixel::byteMul(src, static_cast<uint32_t>(grey * alpha / 255.0)) & 0xffffffu) |
                          (static_cast<uint32_t>(alpha) << 24);
                    row[x] = cloud ? pixel::screen(src, row[x]) : pixel::sourceOver(src, row[x]);
                }
            }
        }
    }

    void frame(long long i)
    {
        target.fill(Qt::transparent);
        const double r = kSphereEdge / 2.0;
        // The surface goes first because the clouds are screened onto the pixels it leaves. Both
        // turns fall by the same spin, so the layers stay 0.04 of a turn apart; negative turns are
        // expected here.
        layer(surface, false, r, 0.17 - spinAt(i), 52, 96);
        layer(clouds, true, 1.006 * r, 0.13 - spinAt(i), 48, 88);
    }
};

// Frames needs a default constructor and frame(long long). Setup and frame 0 happen before the
// loop, so only later frames are timed.
template <typename Frames> void runFrames(benchmark::State& state)
{
    Frames frames;
    frames.frame(0); // warm the per-size caches
    long long i = 1;
    for (auto _ : state) {
        frames.frame(i++);
        // Makes the compiler treat memory as read, so the pixel writes are not optimised away.
        benchmark::ClobberMemory();
    }
}

using HaloFrames = ScaledHaloFrames<100>;
using ScalarHaloFrames = ScaledScalarHaloFrames<100>;
using HiDpiHaloFrames = ScaledHaloFrames<150>;
using HiDpiScalarHaloFrames = ScaledScalarHaloFrames<150>;
using PixelGlobeFrames = GlobeFrames<EarthFrameCache::Path::PixelCache>;
using MeshGlobeFrames = GlobeFrames<EarthFrameCache::Path::Mesh>;

// These wrappers give each template instance a plain function name, which BENCHMARK registers and
// prints.
void BM_GlobeFrame(benchmark::State& s) { runFrames<PixelGlobeFrames>(s); }
void BM_GlobeFrameMeshPath(benchmark::State& s) { runFrames<MeshGlobeFrames>(s); }
void BM_HaloFrame(benchmark::State& s) { runFrames<HaloFrames>(s); }
void BM_HaloFrameScalarPath(benchmark::State& s) { runFrames<ScalarHaloFrames>(s); }
void BM_HaloFrameAt150(benchmark::State& s) { runFrames<HiDpiHaloFrames>(s); }
void BM_HaloFrameScalarPathAt150(benchmark::State& s) { runFrames<HiDpiScalarHaloFrames>(s); }
void BM_StarFieldFrame(benchmark::State& s) { runFrames<StarFrames>(s); }
void BM_ReferenceBoundingBoxFrame(benchmark::State& s) { runFrames<ReferenceFrames>(s); }
BENCHMARK(BM_GlobeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobeFrameMeshPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HaloFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HaloFrameScalarPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HaloFrameAt150)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HaloFrameScalarPathAt150)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StarFieldFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceBoundingBoxFrame)->Unit(benchmark::kMicrosecond);

// Setup and frame 0 run even for a count of 0, so subtracting such a run leaves the cost of frames
// 1 to count alone. The return value is the process's exit code.
template <typename Frames> int fixedFrames(long long count)
{
    Frames frames;
    frames.frame(0);
    for (long long i = 1; i <= count; ++i)
        frames.frame(i);
    std::printf("%lld frames\n", count);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // True only when the argument starts with the prefix; other arguments are left for the
        // benchmark library.
        if (arg.rfind("--frames=", 0) != 0)
            continue;
        const std::string spec = arg.substr(9);
        // "halo:200" runs 200 frames of halo. Without a colon the whole text is the part and the
        // count is 10.
        const auto colon = spec.find(':');
        const std::string part = spec.substr(0, colon);
        const long long count = colon == std::string::npos ? 10 : std::stoll(spec.substr(colon + 1));
        // The first --frames argument decides the run, as each branch returns, and the benchmark
        // framework is never started.
        if (part == "globe") return fixedFrames<PixelGlobeFrames>(count);
        if (part == "globe-mesh") return fixedFrames<MeshGlobeFrames>(count);
        if (part == "halo") return fixedFrames<HaloFrames>(count);
        if (part == "halo-scalar") return fixedFrames<ScalarHaloFrames>(count);
        if (part == "halo-150") return fixedFrames<HiDpiHaloFrames>(count);
        if (part == "halo-scalar-150") return fixedFrames<HiDpiScalarHaloFrames>(count);
        if (part == "stars") return fixedFrames<StarFrames>(count);
        if (part == "reference") return fixedFrames<ReferenceFrames>(count);
        std::fprintf(stderr, "unknown part %s\n", part.c_str());
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
