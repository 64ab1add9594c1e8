#include "ui/globe_view.h"

#include "visuals/premium_earth.h"

#include <QPaintEvent>
#include <algorithm>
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
        update();
    });
}

void GlobeView::setPlacement(const QRectF& globeSquare)
{
    if (globeSquare == square_)
        return;
    square_ = globeSquare;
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
    update();
}

void GlobeView::composeFrame(qreal dpr)
{
    const QSize device(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (frame_.size() != device || frame_.devicePixelRatio() != dpr) {
        frame_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(dpr);
    }
    frame_.fill(Qt::transparent);
    QPainter p(&frame_);
    p.setRenderHint(QPainter::Antialiasing);
    const PremiumEarth earth(square_.width(), spin_, pulse_);
    p.save();
    p.translate(square_.topLeft());
    earth.halo().paint(p, QSizeF(square_.width(), square_.width()));
    p.restore();
    // The glow stops softly at the slot's edges instead of being cut there.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    const double w = width(), h = height(), f = std::min<double>({double(haloFade), w / 2, h / 2});
    auto fade = [&](QPointF from, QPointF to, const QRectF& strip) {
        QLinearGradient g(from, to);
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 255));
        p.fillRect(strip, g);
    };
    fade({0, 0}, {f, 0}, QRectF(0, 0, f, h));
    fade({w, 0}, {w - f, 0}, QRectF(w - f, 0, f, h));
    fade({0, 0}, {0, f}, QRectF(0, 0, w, f));
    fade({0, h}, {0, h - f}, QRectF(0, h - f, w, f));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.translate(square_.topLeft() + earth.sphereRect().topLeft());
    sphereState_->paint(p, earth.sphere());
    frameValid_ = true;
    ++composedFrames_;
}

void GlobeView::paintEvent(QPaintEvent*)
{
    if (square_.isEmpty())
        return;
    if (!frameValid_ || frame_.devicePixelRatio() != devicePixelRatioF())
        composeFrame(devicePixelRatioF());
    QPainter p(this);
    p.drawImage(QPointF(0, 0), frame_);
}

} // namespace lumora
