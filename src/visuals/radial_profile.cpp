#include "visuals/radial_profile.h"

#include "visuals/pixel_ops.h"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
// Chosen at compile time. The scalar loops finish the last pixels of each row, or do all of them
// without SSE2, so both versions must compute the same colours.
#define LUMORA_PROFILE_SSE2 1
#endif

namespace lumora {

namespace {
constexpr int kIntegrationSteps = 40; // midpoint samples across the blur window
constexpr double kBlurWindow = 5.0;   // sigmas either side of the sample point
// Entries are evenly spaced in squared distance, so they are finest at the rim. For extent 100
// they lie about 0.024 pixels apart there, while the first entry covers distances up to about 2.2.
constexpr int kDirectTableSize = 2048;
constexpr int kMaxGradientStops = 512;

// Normalised to unit area; sigma must be positive.
double gaussian(double x, double sigma)
{
    constexpr double kInvSqrt2Pi = 0.3989422804014327;
    return kInvSqrt2Pi / sigma * std::exp(-0.5 * (x / sigma) * (x / sigma));
}

uint32_t packPremultiplied(const RadialProfile::Rgba& c)
{
    auto channel = [](double v) {
        const double s = v * 255.0; // rounded half up, as lround for these non-negative values
        return s <= 0.0 ? 0u : s >= 255.0 ? 255u : static_cast<uint32_t>(s + 0.5);
    };
    const uint32_t a = channel(c[3]);
    // Colour is capped at alpha to keep the pixel validly premultiplied; otherwise the plain
    // addition in source-over could carry into the next channel.
    const uint32_t r = std::min(channel(c[0]), a);
    const uint32_t g = std::min(channel(c[1]), a);
    const uint32_t b = std::min(channel(c[2]), a);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The table entry of squared distance d2, in single precision; kDirectTableSize
// (past the extent) holds transparent.
inline int tableIndex(float d2, float toIndex)
{
    // The minimum is taken before the cast, so a far distance lands on the transparent last entry.
    return static_cast<int>(std::min(d2 * toIndex, static_cast<float>(kDirectTableSize)));
}

#ifdef LUMORA_PROFILE_SSE2
// Source-over of four premultiplied pixels (pixel::sourceOver lane by lane).
inline __m128i sourceOver4(__m128i src, __m128i dst)
{
    const __m128i mask = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    // 255 minus the source alpha, which the next line copies into both 16-bit halves to weight two
    // channels at once.
    __m128i inverse = _mm_srli_epi32(_mm_xor_si128(src, _mm_set1_epi32(-1)), 24);
    inverse = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
    __m128i rb = _mm_mullo_epi16(_mm_and_si128(dst, mask), inverse);
    __m128i ag = _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(dst, 8), mask), inverse);
    // The largest product, 65025, plus its high byte 254 and the rounding 128 makes 65407, so the
    // 16-bit lanes do not overflow.
    rb = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half), 8);
    // Alpha and green already sit in the high bytes, so masking replaces the shift used for red
    // and blue.
    ag = _mm_andnot_si128(mask, _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half));
    return _mm_add_epi32(src, _mm_or_si128(rb, ag));
}
#endif

// `scale` device pixels per profile unit: a window on a scaled screen paints
// through a uniform scale, and the profile is looked up in its own units.
void fillDirect(QImage& image, QPointF centre, const RadialProfile& profile, double scale)
{
    const double extent = profile.extent() * scale;
    if (extent <= 0.0)
        return;
    // Table indexed by squared distance: no square root per pixel.
    const double extent2 = extent * extent;
    const double toIndex = kDirectTableSize / extent2;
    alignas(16) std::array<uint32_t, kDirectTableSize + 1> table;
    for (int k = 0; k < kDirectTableSize; ++k)
        table[static_cast<size_t>(k)] = packPremultiplied(profile.at(std::sqrt((k + 0.5) / toIndex) / scale));
    table[kDirectTableSize] = 0;
    const float toIndexF = static_cast<float>(toIndex);

    const int x0 = std::max(0, static_cast<int>(std::floor(centre.x() - extent)));
    const int x1 = std::min(image.width(), static_cast<int>(std::ceil(centre.x() + extent)));
    const int y0 = std::max(0, static_cast<int>(std::floor(centre.y() - extent)));
    const int y1 = std::min(image.height(), static_cast<int>(std::ceil(centre.y() + extent)));
    if (x0 >= x1 || y0 >= y1)
        return;
    auto* bits = reinterpret_cast<uint32_t*>(image.bits());
    const ptrdiff_t stride = image.bytesPerLine() / 4;
    const int width = x1 - x0;
    // dx of column x is dx0 + (x - x0), one float rounding, in both loops below.
    const float dx0 = static_cast<float>(x0 + 0.5 - centre.x());
    // A centre on the half-pixel grid makes row y and row 2cy - 1 - y see the
    // same distances exactly: their colours are looked up once.
    const double twiceCy = 2.0 * centre.y();
    const bool mirrored = twiceCy == std::floor(twiceCy) && std::abs(twiceCy) < 1.0e6;
    const int mirrorSum = mirrored ? static_cast<int>(twiceCy) - 1 : 0;
    std::vector<uint32_t> colours(static_cast<size_t>(width));
    for (int y = y0; y < y1; ++y) {
        const int partner = mirrorSum - y;
        if (mirrored && partner >= y0 && partner < y)
            continue; // drawn with its partner
        const float dy = static_cast<float>(y + 0.5 - centre.y());
        const float dy2 = dy * dy;
        int i = 0;
#ifdef LUMORA_PROFILE_SSE2
        {
            const __m128 vdx0 = _mm_set1_ps(dx0), vdy2 = _mm_set1_ps(dy2), vscale = _mm_set1_ps(toIndexF);
            const __m128 vlast = _mm_set1_ps(static_cast<float>(kDirectTableSize));
            __m128 steps = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
            alignas(16) int32_t index[4];
            for (; i + 4 <= width; i += 4) {
                const __m128 dx = _mm_add_ps(vdx0, steps);
                steps = _mm_add_ps(steps, _mm_set1_ps(4.0f));
                const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), vdy2);
                _mm_store_si128(reinterpret_cast<__m128i*>(index),
                                _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(d2, vscale), vlast)));
                uint32_t* c = colours.data() + i;
                c[0] = table[static_cast<size_t>(index[0])];
                c[1] = table[static_cast<size_t>(index[1])];
                c[2] = table[static_cast<size_t>(index[2])];
                c[3] = table[static_cast<size_t>(index[3])];
            }
        }
#endif
        for (; i < width; ++i) {
            const float dx = dx0 + static_cast<float>(i);
            colours[static_cast<size_t>(i)] = table[static_cast<size_t>(tableIndex(dx * dx + dy2, toIndexF))];
        }
        const bool withPartner = mirrored && partner > y && partner < y1;
        for (int target = 0; target < (withPartner ? 2 : 1); ++target) {
            uint32_t* row = bits + (target ? partner : y) * stride + x0;
            int x = 0;
#ifdef LUMORA_PROFILE_SSE2
            for (; x + 4 <= width; x += 4) {
                auto* at = reinterpret_cast<__m128i*>(row + x);
                const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours.data() + x));
                _mm_storeu_si128(at, sourceOver4(src, _mm_loadu_si128(at)));
            }
#endif
            for (; x < width; ++x)
                row[x] = pixel::sourceOver(colours[static_cast<size_t>(x)], row[x]);
        }
    }
}

// The route for painters whose pixels cannot be written directly. The profile is resampled to
// evenly spaced stops, at least two so that stops - 1 is not zero.
void fillWithGradient(QPainter& painter, QPointF centre, const RadialProfile& profile)
{
    const double extent = profile.extent();
    if (extent <= 0.0)
        return;
    QRadialGradient gradient(centre, extent);
    const int stops = std::clamp(profile.sampleCount(), 2, kMaxGradientStops);
    for (int i = 0; i < stops; ++i) {
        const double t = static_cast<double>(i) / (stops - 1);
        const RadialProfile::Rgba c = profile.at(t * extent);
        // QColor is not premultiplied, so the channels are divided by alpha; zero alpha keeps this
        // default and avoids 0/0.
        QColor color = Qt::transparent;
        if (c[3] > 0.0)
            color = QColor::fromRgbF(static_cast<float>(std::min(1.0, c[0] / c[3])),
                                     static_cast<float>(std::min(1.0, c[1] / c[3])),
                                     static_cast<float>(std::min(1.0, c[2] / c[3])),
                                     static_cast<float>(std::min(1.0, c[3])));
        gradient.setColorAt(t, color);
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawEllipse(centre, extent, extent);
    painter.restore();
}
} // namespace

// Gives the blurred disc's coverage at distance rho from its centre, as a sum of strips across the
// disc weighted by a Gaussian around rho. Without blur it is a one-pixel ramp: radius 10 at rho 10
// gives 0.5.
double blurredDiscCoverage(double rho, double radius, double sigma)
{
    rho = std::abs(rho);
    if (radius <= 0.0)
        return 0.0;
    if (sigma <= 0.0)
        return std::clamp(radius - rho + 0.5, 0.0, 1.0);
    // Blurring is separable: along the line through the centre and the point,
    // the chord at x covers erf(h(x) / (sigma*sqrt2)) of the vertical blur.
    const double lo = std::max(-radius, rho - kBlurWindow * sigma);
    // Strips outside the disc add nothing and distant ones almost nothing. Radius 10, rho 12 and
    // sigma 1 integrate from 7 to 10; from rho 15 on the range is empty and the result is 0.
    const double hi = std::min(radius, rho + kBlurWindow * sigma);
    if (hi <= lo)
        return 0.0;
    // Midpoints: the chord term drops to 0 at the circle's edge, which an
    // end-point rule would over-weight.
    const double step = (hi - lo) / kIntegrationSteps;
    const double scale = 1.0 / (sigma * std::sqrt(2.0));
    // The Gaussian at evenly spaced points by its ratio recurrence: three
    // exponentials per sample instead of one per point.
    const double d0 = lo + 0.5 * step - rho;
    const double inverseVariance = 1.0 / (sigma * sigma);
    double weight = gaussian(d0, sigma);
    // The ratio of neighbouring weights itself shrinks by a constant factor. With sigma 1, step 1
    // and d0 = 0 the ratios are exp(-0.5) and exp(-1.5), whose product exp(-2) is the Gaussian's
    // drop at distance 2.
    double ratio = std::exp(-(d0 * step + 0.5 * step * step) * inverseVariance);
    const double ratioStep = std::exp(-step * step * inverseVariance);
    double sum = 0.0;
    for (int i = 0; i < kIntegrationSteps; ++i) {
        const double x = lo + (i + 0.5) * step;
        // Half the chord's length at x; the max guards the root against rounding below zero.
        const double h = std::sqrt(std::max(0.0, radius * radius - x * x));
        sum += weight * std::erf(h * scale);
        weight *= ratio;
        ratio *= ratioStep;
    }
    return std::clamp(sum * step, 0.0, 1.0);
}

// Starts transparent with at least two samples, because the other methods divide by sampleCount()
// - 1 and at() reads sample i + 1.
RadialProfile::RadialProfile(double extent, int samples)
    : m_extent(extent), m_samples(static_cast<size_t>(std::max(samples, 2)), Rgba{0.0, 0.0, 0.0, 0.0})
{
}

// Scales all four premultiplied channels by the same coverage, so colour stays within alpha.
// Samples run from the centre to the extent inclusive: with extent 30 and 16 samples, sample 3
// lies at 6.
RadialProfile RadialProfile::blurredCircle(const QColor& color, double radius, double sigma, double extent,
                                           int samples)
{
    RadialProfile profile(extent, samples);
    const double a = color.alphaF();
    const Rgba premultiplied{color.redF() * a, color.greenF() * a, color.blueF() * a, a};
    for (int i = 0; i < profile.sampleCount(); ++i) {
        const double rho = extent * i / (profile.sampleCount() - 1);
        const double coverage = blurredDiscCoverage(rho, radius, sigma);
        for (int k = 0; k < 4; ++k)
            profile.sample(i)[static_cast<size_t>(k)] = premultiplied[static_cast<size_t>(k)] * coverage;
    }
    return profile;
}

// Radius 10 with sigma 2 gives 17.6. The extra pixel also leaves room for the ramp of an unblurred
// disc.
double RadialProfile::blurredCircleExtent(double radius, double sigma)
{
    // 3.3 sigma leaves under 1/2000 of the colour: below half an 8-bit step.
    return radius + 3.3 * std::max(sigma, 0.0) + 1.0;
}

// Reads top at this profile's own radii, so the two may differ in extent and sample count. Past
// top's extent nothing changes, and whatever top has beyond this extent is dropped. Alpha 0.5 over
// 0.5 gives 0.75.
void RadialProfile::compositeOver(const RadialProfile& top)
{
    for (int i = 0; i < sampleCount(); ++i) {
        const double rho = m_extent * i / (sampleCount() - 1);
        const Rgba s = top.at(rho);
        Rgba& d = m_samples[static_cast<size_t>(i)];
        for (size_t k = 0; k < 4; ++k)
            d[k] = s[k] + d[k] * (1.0 - s[3]);
    }
}

RadialProfile::Rgba RadialProfile::at(double rho) const
{
    if (m_samples.empty() || rho >= m_extent)
        return {0.0, 0.0, 0.0, 0.0};
    const double position = std::max(0.0, rho) / m_extent * (sampleCount() - 1);
    // Capped so that sample i + 1 exists even if position rounds up to the last sample. With
    // extent 10 and 11 samples, rho 2.5 blends samples 2 and 3 equally.
    const int i = std::min(static_cast<int>(position), sampleCount() - 2);
    const double f = position - i;
    const Rgba& a = m_samples[static_cast<size_t>(i)];
    const Rgba& b = m_samples[static_cast<size_t>(i) + 1];
    return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f, a[3] + (b[3] - a[3]) * f};
}

QImage* directRasterTarget(QPainter& painter, QPointF* deviceOffset, double* deviceScale)
{
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QTransform transform = painter.deviceTransform();
    // A uniform scale is allowed only to a caller that maps lengths by it.
    const bool uniformScale = transform.type() == QTransform::TxScale && transform.m11() == transform.m22() &&
                              transform.m11() > 0.0;
    const bool placed = transform.type() <= QTransform::TxTranslate || (deviceScale && uniformScale);
    if (image->format() != QImage::Format_ARGB32_Premultiplied || !placed || painter.hasClipping() ||
        painter.opacity() < 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    if (deviceOffset)
        *deviceOffset = QPointF(transform.dx(), transform.dy());
    if (deviceScale)
        *deviceScale = transform.m11();
    return image;
}

void fillRadialProfile(QPainter& painter, QPointF centre, const RadialProfile& profile)
{
    QPointF offset;
    double scale = 1.0;
    if (QImage* image = directRasterTarget(painter, &offset, &scale))
        fillDirect(*image, centre * scale + offset, profile, scale);
    else
        fillWithGradient(painter, centre, profile);
}

// Sample spacing follows sigma, between 0.25 and 4 pixels. Radius 10 with sigma 0 has extent 11
// and gets 46 samples; with sigma 2 the formula gives 10, raised to the minimum of 16.
void fillBlurredCircle(QPainter& painter, QPointF centre, double radius, double sigma, const QColor& color)
{
    const double extent = RadialProfile::blurredCircleExtent(radius, sigma);
    // Enough samples that linear steps stay under a pixel where the edge is sharp.
    const int samples = std::clamp(static_cast<int>(extent / std::max(0.25, std::min(sigma, 4.0))) + 2, 16, 1024);
    fillRadialProfile(painter, centre, RadialProfile::blurredCircle(color, radius, sigma, extent, samples));
}

} // namespace lumora
