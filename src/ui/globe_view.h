#pragma once
// The globe on its own repaint layer: the halo and the turning sphere. The
// widget is the globe's slot (its share of the row, or its row); the halo fades
// out towards the slot's edges, so a tick repaints nothing beside the globe. A
// frame is composed once into an image and reused until the clocks move.
#include "visuals/rotating_earth_sphere.h"

#include <QImage>
#include <QWidget>

namespace lumora {

class GlobeView : public QWidget {
    Q_OBJECT
public:
    explicit GlobeView(QWidget* parent = nullptr, QString assetDir = QString());

    static constexpr int haloFade = 56; // the halo fades to nothing over this many pixels at the edges

    // The globe square in this widget's coordinates.
    void setPlacement(const QRectF& globeSquare);
    // The clocks' values; repaints the slot only when they moved.
    void setFrame(double spinValue, double pulseValue);

    double globeSize() const { return square_.width(); }
    QRectF globeSquare() const { return square_; }
    bool showsTexturedGlobe() const { return sphereState_->showsTexturedGlobe(); }
    RotatingEarthSphereState& sphereState() { return *sphereState_; }
    // How many frames were composed (each is the work of one tick).
    int composedFrames() const { return composedFrames_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void composeFrame(qreal dpr);

    RotatingEarthSphereState* sphereState_;
    QRectF square_;
    double spin_ = 0, pulse_ = 0;
    QImage frame_;
    bool frameValid_ = false;
    int composedFrames_ = 0;
};

} // namespace lumora
