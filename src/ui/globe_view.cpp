/*
 * Composes the globe's slot into a cached image, m_frame, and copies that image to the window on
 * paint. The layers go on in a fixed order: backdrop slice, halo, a saved copy of the pixels under
 * the sphere, then the sphere. Changes clear m_haloValid or m_sphereValid and schedule a repaint;
 * composeFrame(), called from paintEvent(), then rebuilds only the stale layers. A redrawn halo
 * makes the sphere stale too, because painting it overwrites the whole frame.
 */
#include "ui/globe_view.h"

#include "visuals/pixel_ops.h"
#include "visuals/premium_earth.h"
#include "visuals/space_background.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace lumora {

namespace {
// Room around the sphere for its soft edge (the globe layer pads by 3 device pixels).
constexpr int kSphereMargin = 4;

// Weights 0..256 of a linear ramp from 0 at both ends to full `ramp` pixels in,
// sampled at pixel centres.
std::vector<uint32_t> edgeRamp(int length, double ramp)
{
    std::vector<uint32_t> w(static_cast<size_t>(std::max(length, 0)), 256u);
    if (ramp <= 0.0)
        return w;
    for (int i = 0; i < length; ++i) {
        // With length 10 and ramp 4, pixel 0 lies 0.5 from its edge and gets 256 * 0.125 = 32,
        // pixel 3 gets 224, and pixel 4, already past the ramp, is clamped to 256. The far end
        // mirrors this.
        const double fromEdge = std::min(i + 0.5, length - i - 0.5);
        w[static_cast<size_t>(i)] = static_cast<uint32_t>(std::lround(256.0 * std::clamp(fromEdge / ramp, 0.0, 1.0)));
    }
    return w;
}

// Copies raw rows of 4-byte pixels with no clipping or conversion. The caller must keep `source`
// inside `from` and the target area inside `to`, and both images must share a 32-bit format.
void copyRect(QImage& to, QPoint at, const QImage& from, const QRect& source)
{
    const size_t bytes = static_cast<size_t>(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(to.scanLine(at.y() + y) + at.x() * 4, from.constScanLine(source.y() + y) + source.x() * 4, bytes);
}
} // namespace

GlobeView::GlobeView(QWidget* parent, QString assetDir)
    : QWidget(parent), m_sphereState(new RotatingEarthSphereState(EarthTextureCache::shared(), assetDir, this))
{
    // Every pixel is painted from m_frame, which carries the backdrop: nothing
    // beneath the slot is repainted for a tick.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(m_sphereState, &RotatingEarthSphereState::rebuildRequested, this, [this] {
        // New sphere content does not affect the halo, so only the sphere is marked stale and only
        // its area is repainted.
        m_sphereValid = false;
        update(sphereArea());
    });
}

void GlobeView::setBackdrop(SpaceBackgroundLayer* layer, QWidget* owner)
{
    m_backdropLayer = layer;
    m_backdropOwner = owner;
    // A missing layer is keyed -1 and a real image has a nonzero cache key, so 0 makes the next
    // refreshBackdrop() build the slice again.
    m_backdropKey = 0;
    invalidate();
}

void GlobeView::invalidate()
{
    m_haloValid = false;
    m_sphereValid = false;
    update();
}

void GlobeView::setPlacement(const QRectF& globeSquare)
{
    if (globeSquare == m_square)
        return;
    m_square = globeSquare;
    invalidate();
}

void GlobeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    invalidate();
}

QRect GlobeView::sphereArea() const
{
    const QRectF sphere = PremiumEarth(m_square.width(), m_spin, m_pulse).sphereRect().translated(m_square.topLeft());
    // toAlignedRect() rounds outwards before the margin is added. Clipping to the slot leaves an
    // empty rectangle when the sphere lies wholly outside it.
    return sphere.toAlignedRect().adjusted(-kSphereMargin, -kSphereMargin, kSphereMargin, kSphereMargin) & rect();
}

void GlobeView::setFrame(double spinValue, double pulseValue)
{
    if (pulseValue != m_pulse) {
        // The halo breathes over the whole slot (and the loading disc with it).
        m_pulse = pulseValue;
        // The spin is stored on this path as well: the full redraw already shows it, and the next
        // call with the same spin then finds nothing to do.
        m_spin = spinValue;
        invalidate();
        return;
    }
    if (spinValue != m_spin) {
        m_spin = spinValue;
        m_sphereValid = false;
        update(sphereArea());
    }
}

// Returns true when the slice was rebuilt, which means the halo painted over the old one must be
// redone. It takes its size from m_frame, so composeFrame() has to size the frame first.
bool GlobeView::refreshBackdrop(qreal dpr)
{
    const QSize device = m_frame.size();
    const QImage* space = nullptr;
    QPoint offset;
    if (m_backdropLayer && m_backdropOwner) {
        space = &m_backdropLayer->image(m_backdropOwner->size(), dpr);
        // mapTo() requires the owner to be an ancestor of this widget. Scrolling changes the
        // offset, which is how a moved slot is noticed.
        const QPoint logical = mapTo(m_backdropOwner.data(), QPoint(0, 0));
        offset = QPoint(int(std::lround(logical.x() * dpr)), int(std::lround(logical.y() * dpr)));
    }
    const qint64 key = space ? space->cacheKey() : -1;
    if (m_backdrop.size() == device && key == m_backdropKey && offset == m_backdropOffset)
        return false;
    m_backdropKey = key;
    m_backdropOffset = offset;
    m_backdrop = QImage(device, QImage::Format_ARGB32_Premultiplied);
    m_backdrop.fill(Qt::black);
    if (space) {
        // Clipped to what the layer covers. With offset (-10, 0) the source starts at column 0 and
        // lands at column 10 of the slice; the uncovered columns stay black.
        const QRect source = QRect(offset, device) & space->rect();
        if (!source.isEmpty())
            copyRect(m_backdrop, source.topLeft() - offset, *space, source);
    }
    return true;
}

void GlobeView::paintHalo(qreal dpr)
{
    // One block copy is enough because both images have the same size and format, and so the same
    // row length.
    std::memcpy(m_frame.bits(), m_backdrop.constBits(), static_cast<size_t>(m_frame.sizeInBytes()));
    if (m_square.isEmpty())
        return;
    QPainter p(&m_frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(m_square.topLeft());
    PremiumEarth(m_square.width(), m_spin, m_pulse).halo().paint(p, m_square.size());
    // The painter must be finished before fadeHaloEdges() writes to the same pixels directly.
    p.end();
    fadeHaloEdges(dpr);
}

// The glow stops softly at the slot's edges instead of being cut there: near an
// edge the halo is mixed back towards the backdrop. (f * halo) over backdrop is
// the backdrop mixed with (halo over backdrop) by f.
void GlobeView::fadeHaloEdges(qreal dpr)
{
    const int w = m_frame.width(), h = m_frame.height();
    // Limited to half the slot so that opposite ramps meet without overlapping: a slot 80 high and
    // wider than that fades over 40 logical pixels instead of 56.
    const double ramp = std::min({double(haloFade), width() / 2.0, height() / 2.0}) * dpr;
    const std::vector<uint32_t> fx = edgeRamp(w, ramp), fy = edgeRamp(h, ramp);
    const int band = std::min(w, int(std::ceil(ramp)));
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(m_frame.scanLine(y));
        const auto* under = reinterpret_cast<const uint32_t*>(m_backdrop.constScanLine(y));
        const uint32_t wy = fy[static_cast<size_t>(y)];
        auto mix = [&](int x) {
            // Adding 128 rounds the product. Two edge weights of 128 give (16384 + 128) >> 8 = 64,
            // so a corner fades more than either edge alone, and 256 with 256 stays exactly 256.
            const uint32_t weight = (fx[static_cast<size_t>(x)] * wy + 128u) >> 8;
            if (weight < 256u)
                out[x] = pixel::interpolate256(out[x], weight, under[x], 256u - weight);
        };
        // Rows inside the vertical ramp need every pixel mixed. In the others the columns between
        // the two side bands have full weight and are skipped.
        if (wy < 256u) {
            for (int x = 0; x < w; ++x)
                mix(x);
        } else {
            for (int x = 0; x < band; ++x)
                mix(x);
            // Starting no earlier than `band` keeps a pixel from being mixed twice when the bands
            // overlap.
            for (int x = std::max(band, w - band); x < w; ++x)
                mix(x);
        }
    }
}

void GlobeView::composeFrame(qreal dpr)
{
    const QSize device(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (m_frame.size() != device || m_frame.devicePixelRatio() != dpr) {
        m_frame = QImage(device, QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(dpr);
        m_haloValid = false;
    }
    if (refreshBackdrop(dpr))
        m_haloValid = false;
    const QRect area = sphereArea();
    // QRect's right() and bottom() are the last pixels inside, so the edge one past them is
    // scaled, rounded up and stepped back. At ratio 1.25, left 10 and right 19 become 12 and 24.
    const QRect box = QRect(QPoint(int(std::floor(area.left() * dpr)), int(std::floor(area.top() * dpr))),
                            QPoint(int(std::ceil((area.right() + 1) * dpr)) - 1,
                                   int(std::ceil((area.bottom() + 1) * dpr)) - 1)) &
                      m_frame.rect();
    // m_underGlobe holds the pixels of one particular box, so a moved box needs a fresh halo to
    // erase the old sphere and to save the new area.
    if (box != m_sphereBox) {
        m_sphereBox = box;
        m_haloValid = false;
    }
    if (!m_haloValid) {
        paintHalo(dpr);
        m_underGlobe = m_sphereBox.isEmpty() ? QImage() : m_frame.copy(m_sphereBox);
        m_haloValid = true;
        m_sphereValid = false;
        ++m_composedHalos;
    } else if (!m_sphereValid && !m_underGlobe.isNull()) {
        // Only the sphere is stale: the saved pixels erase the previous one, or its soft edge
        // would blend over its own earlier drawing.
        copyRect(m_frame, m_sphereBox.topLeft(), m_underGlobe, m_underGlobe.rect());
    }
    if (!m_sphereValid) {
        if (!m_square.isEmpty()) {
            const PremiumEarth earth(m_square.width(), m_spin, m_pulse);
            QPainter p(&m_frame);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(m_square.topLeft() + earth.sphereRect().topLeft());
            m_sphereState->paint(p, earth.sphere());
        }
        m_sphereValid = true;
        ++m_composedFrames;
    }
}

void GlobeView::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    composeFrame(dpr); // only what moved (or the backdrop under a scrolled slot)
    // Every pixel is opaque: shown as RGB32, the copy to the window is a plain blit.
    QImage opaque(m_frame.constBits(), m_frame.width(), m_frame.height(), m_frame.bytesPerLine(), QImage::Format_RGB32);
    // `opaque` wraps the buffer of m_frame without copying it, so the frame must stay unchanged
    // until it is drawn.
    opaque.setDevicePixelRatio(dpr);
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), opaque);
}

} // namespace lumora
