#pragma once
// The globe on its own repaint layer: the halo and the turning sphere. The
// widget covers the whole content so the glow can spill over neighbours, but a
// frame repaints only the globe's slot; a frame is composed once into an image
// and reused for every repaint until the clocks move.
#include "visuals/rotating_earth_sphere.h"

#include <QImage>
#include <QWidget>

namespace lumora {

class GlobeView : public QWidget {
    Q_OBJECT
public:
    explicit GlobeView(QWidget* parent = nullptr, QString assetDir = QString());

    // The globe square and the slot it animates, in this widget's coordinates.
    void setPlacement(const QRectF& globeSquare, const QRectF& slot);
    // The clocks' values; repaints the slot only when they moved.
    void setFrame(double spinValue, double pulseValue);

    double globeSize() const { return square_.width(); }
    QRectF globeSquare() const { return square_; }
    QRectF slot() const { return slot_; }
    bool showsTexturedGlobe() const { return sphereState_->showsTexturedGlobe(); }
    RotatingEarthSphereState& sphereState() { return *sphereState_; }
    // How many frames were composed (each is the work of one tick).
    int composedFrames() const { return composedFrames_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void composeFrame(qreal dpr);

    RotatingEarthSphereState* sphereState_;
    QRectF square_, slot_;
    double spin_ = 0, pulse_ = 0;
    QImage frame_;
    bool frameValid_ = false;
    int composedFrames_ = 0;
};

} // namespace lumora
