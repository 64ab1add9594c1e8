#include "ui/globe_view.h"

#include "visuals/premium_earth.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace lumora {

GlobeView::GlobeView(QWidget* parent, QString assetDir)
    : QWidget(parent), sphereState_(new RotatingEarthSphereState(EarthTextureCache::shared(), assetDir, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(sphereState_, &RotatingEarthSphereState::rebuildRequested, this, [this] {
        frameValid_ = false;
        update(slot_.toAlignedRect());
    });
}

void GlobeView::setPlacement(const QRectF& globeSquare, const QRectF& slot)
{
    if (globeSquare == square_ && slot == slot_)
        return;
    square_ = globeSquare;
    slot_ = slot;
    frameValid_ = false;
    update();
}

void GlobeView::setFrame(double spinValue, double pulseValue)
{
    if (spinValue == spin_ && pulseValue == pulse_)
        return;
    spin_ = spinValue;
    pulse_ = pulseValue;
    frameValid_ = false;
    update(slot_.toAlignedRect());
}

void GlobeView::composeFrame(qreal dpr)
{
    const QRect slot = slot_.toAlignedRect();
    const QSize device(int(std::ceil(slot.width() * dpr)), int(std::ceil(slot.height() * dpr)));
    if (frame_.size() != device || frame_.devicePixelRatio() != dpr) {
        frame_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(dpr);
    }
    frame_.fill(Qt::transparent);
    QPainter p(&frame_);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(square_.topLeft() - QPointF(slot.topLeft()));
    PremiumEarth(square_.width(), spin_, pulse_).paint(p, *sphereState_);
    frameValid_ = true;
    ++composedFrames_;
}

void GlobeView::paintEvent(QPaintEvent* event)
{
    if (square_.isEmpty())
        return;
    QPainter p(this);
    const QRect slot = slot_.toAlignedRect();
    const QRegion inSlot = event->region() & slot;
    if (!inSlot.isEmpty()) {
        if (!frameValid_ || frame_.devicePixelRatio() != devicePixelRatioF())
            composeFrame(devicePixelRatioF());
        p.save();
        p.setClipRegion(inSlot);
        p.drawImage(slot.topLeft(), frame_);
        p.restore();
    }
    // Outside the slot only the glow reaches; it is drawn for repaints there
    // (layout or state changes), never for a clock tick.
    const QRegion outside = event->region() - slot;
    if (!outside.isEmpty()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRegion(outside);
        p.translate(square_.topLeft());
        const PremiumEarth earth(square_.width(), spin_, pulse_);
        earth.halo().paint(p, QSizeF(square_.width(), square_.width()));
    }
}

} // namespace lumora
