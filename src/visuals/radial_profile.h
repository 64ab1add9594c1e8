#pragma once
// Radially symmetric fills. A Gaussian-blurred filled circle is radially
// symmetric, so it is drawn exactly from its radial profile (coverage as a
// function of distance from the centre) instead of blurring pixels.
#include <QColor>
#include <QPointF>
#include <array>
#include <vector>

class QImage;
class QPainter;

namespace lumora {

// Coverage (0..1) at distance rho from the centre of a filled circle of the
// given radius after a Gaussian blur of sigma (sigma 0: an anti-aliased edge).
double blurredDiscCoverage(double rho, double radius, double sigma);

// A colour as a function of distance, sampled evenly from 0 to extent;
// transparent beyond extent. Colours are premultiplied RGBA in 0..1.
class RadialProfile {
public:
    using Rgba = std::array<double, 4>;

    RadialProfile() = default;
    RadialProfile(double extent, int samples);

    // The profile of a circle of colour (with its alpha) blurred by sigma.
    static RadialProfile blurredCircle(const QColor& color, double radius, double sigma, double extent,
                                       int samples);
    // Where a blurred circle has faded out (below half an 8-bit step at full alpha).
    static double blurredCircleExtent(double radius, double sigma);

    // Composites `top` over this profile (source-over), sample by sample.
    void compositeOver(const RadialProfile& top);

    Rgba at(double rho) const;
    double extent() const { return m_extent; }
    int sampleCount() const { return static_cast<int>(m_samples.size()); }
    const Rgba& sample(int i) const { return m_samples[static_cast<size_t>(i)]; }
    Rgba& sample(int i) { return m_samples[static_cast<size_t>(i)]; }

private:
    double m_extent = 0.0;
    std::vector<Rgba> m_samples;
};

// Fills the profile centred at `centre` (painter coordinates). Writes straight
// into a premultiplied image when the painter allows it, else uses a radial gradient.
void fillRadialProfile(QPainter& painter, QPointF centre, const RadialProfile& profile);

// A filled circle under a Gaussian mask blur of sigma.
void fillBlurredCircle(QPainter& painter, QPointF centre, double radius, double sigma, const QColor& color);

// The image a painter may be written into directly (premultiplied ARGB, only a
// translation, no clip, full opacity, source-over), with that translation; else null.
// Given deviceScale, a uniform scale (a screen's device pixel ratio) is also
// accepted and returned there: device = logical * scale + offset.
QImage* directRasterTarget(QPainter& painter, QPointF* deviceOffset, double* deviceScale = nullptr);

} // namespace lumora
