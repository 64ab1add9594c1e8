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
        const double fromEdge = std::min(i + 0.5, length - i - 0.5);
        w[static_cast<size_t>(i)] = static_cast<uint32_t>(std::lround(256.0 * std::clamp(fromEdge / ramp, 0.0, 1.0)));
    }
    return w;
}

void copyRect(QImage& to, QPoint at, const QImage& from, const QRect& source)
{
    const size_t bytes = static_cast<size_t>(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(to.scanLine(at.y() + y) + at.x() * 4, from.constScanLine(source.y() + y) + source.x() * 4, bytes);
}
} // namespace

GlobeView::GlobeView(QWidget* parent, QString assetDir)
    : QWidget(parent), sphereState_(new RotatingEarthSphereState(EarthTextureCache::shared(), assetDir, this))
{
    // Every pixel is painted from frame_, which carries the backdrop: nothing
    // beneath the slot is repainted for a tick.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(sphereState_, &RotatingEarthSphereState::rebuildRequested, this, [this] {
        sphereValid_ = false;
        update(sphereArea());
    });
}

void GlobeView::setBackdrop(SpaceBackgroundLayer* layer, QWidget* owner)
{
    backdropLayer_ = layer;
    backdropOwner_ = owner;
    backdropKey_ = 0;
    invalidate();
}

void GlobeView::invalidate()
{
    haloValid_ = false;
    sphereValid_ = false;
    update();
}

void GlobeView::setPlacement(const QRectF& globeSquare)
{
    if (globeSquare == square_)
        return;
    square_ = globeSquare;
    invalidate();
}

void GlobeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    invalidate();
}

QRect GlobeView::sphereArea() const
{
    const QRectF sphere = PremiumEarth(square_.width(), spin_, pulse_).sphereRect().translated(square_.topLeft());
    return sphere.toAlignedRect().adjusted(-kSphereMargin, -kSphereMargin, kSphereMargin, kSphereMargin) & rect();
}

void GlobeView::setFrame(double spinValue, double pulseValue)
{
    if (pulseValue != pulse_) {
        // The halo breathes over the whole slot (and the loading disc with it).
        pulse_ = pulseValue;
        spin_ = spinValue;
        invalidate();
        return;
    }
    if (spinValue != spin_) {
        spin_ = spinValue;
        sphereValid_ = false;
        update(sphereArea());
    }
}

bool GlobeView::refreshBackdrop(qreal dpr)
{
    const QSize device = frame_.size();
    const QImage* space = nullptr;
    QPoint offset;
    if (backdropLayer_ && backdropOwner_) {
        space = &backdropLayer_->image(backdropOwner_->size(), dpr);
        const QPoint logical = mapTo(backdropOwner_.data(), QPoint(0, 0));
        offset = QPoint(int(std::lround(logical.x() * dpr)), int(std::lround(logical.y() * dpr)));
    }
    const qint64 key = space ? space->cacheKey() : -1;
    if (backdrop_.size() == device && key == backdropKey_ && offset == backdropOffset_)
        return false;
    backdropKey_ = key;
    backdropOffset_ = offset;
    backdrop_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    backdrop_.fill(Qt::black);
    if (space) {
        const QRect source = QRect(offset, device) & space->rect();
        if (!source.isEmpty())
            copyRect(backdrop_, source.topLeft() - offset, *space, source);
    }
    return true;
}

void GlobeView::paintHalo(qreal dpr)
{
    std::memcpy(frame_.bits(), backdrop_.constBits(), static_cast<size_t>(frame_.sizeInBytes()));
    if (square_.isEmpty())
        return;
    QPainter p(&frame_);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(square_.topLeft());
    PremiumEarth(square_.width(), spin_, pulse_).halo().paint(p, square_.size());
    p.end();
    fadeHaloEdges(dpr);
}

// The glow stops softly at the slot's edges instead of being cut there: near an
// edge the halo is mixed back towards the backdrop. (f * halo) over backdrop is
// the backdrop mixed with (halo over backdrop) by f.
void GlobeView::fadeHaloEdges(qreal dpr)
{
    const int w = frame_.width(), h = frame_.height();
    const double ramp = std::min({double(haloFade), width() / 2.0, height() / 2.0}) * dpr;
    const std::vector<uint32_t> fx = edgeRamp(w, ramp), fy = edgeRamp(h, ramp);
    const int band = std::min(w, int(std::ceil(ramp)));
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(frame_.scanLine(y));
        const auto* under = reinterpret_cast<const uint32_t*>(backdrop_.constScanLine(y));
        const uint32_t wy = fy[static_cast<size_t>(y)];
        auto mix = [&](int x) {
            const uint32_t weight = (fx[static_cast<size_t>(x)] * wy + 128u) >> 8;
            if (weight < 256u)
                out[x] = pixel::interpolate256(out[x], weight, under[x], 256u - weight);
        };
        if (wy < 256u) {
            for (int x = 0; x < w; ++x)
                mix(x);
        } else {
            for (int x = 0; x < band; ++x)
                mix(x);
            for (int x = std::max(band, w - band); x < w; ++x)
                mix(x);
        }
    }
}

void GlobeView::composeFrame(qreal dpr)
{
    const QSize device(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (frame_.size() != device || frame_.devicePixelRatio() != dpr) {
        frame_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(dpr);
        haloValid_ = false;
    }
    if (refreshBackdrop(dpr))
        haloValid_ = false;
    const QRect area = sphereArea();
    const QRect box = QRect(QPoint(int(std::floor(area.left() * dpr)), int(std::floor(area.top() * dpr))),
                            QPoint(int(std::ceil((area.right() + 1) * dpr)) - 1,
                                   int(std::ceil((area.bottom() + 1) * dpr)) - 1)) &
                      frame_.rect();
    if (box != sphereBox_) {
        sphereBox_ = box;
        haloValid_ = false;
    }
    if (!haloValid_) {
        paintHalo(dpr);
        underGlobe_ = sphereBox_.isEmpty() ? QImage() : frame_.copy(sphereBox_);
        haloValid_ = true;
        sphereValid_ = false;
        ++composedHalos_;
    } else if (!sphereValid_ && !underGlobe_.isNull()) {
        copyRect(frame_, sphereBox_.topLeft(), underGlobe_, underGlobe_.rect());
    }
    if (!sphereValid_) {
        if (!square_.isEmpty()) {
            const PremiumEarth earth(square_.width(), spin_, pulse_);
            QPainter p(&frame_);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(square_.topLeft() + earth.sphereRect().topLeft());
            sphereState_->paint(p, earth.sphere());
        }
        sphereValid_ = true;
        ++composedFrames_;
    }
}

void GlobeView::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    composeFrame(dpr); // only what moved (or the backdrop under a scrolled slot)
    // Every pixel is opaque: shown as RGB32, the copy to the window is a plain blit.
    QImage opaque(frame_.constBits(), frame_.width(), frame_.height(), frame_.bytesPerLine(), QImage::Format_RGB32);
    opaque.setDevicePixelRatio(dpr);
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), opaque);
}

} // namespace lumora
