#pragma once
// The globe on its own repaint layer: the halo and the turning sphere. The
// widget is the globe's slot (its share of the row, or its row) and is opaque:
// it carries its own slice of the space backdrop, so a tick repaints nothing
// beneath or beside it. The halo fades out towards the slot's edges. The
// picture is composed once per change of the clocks: a pulse step redraws the
// halo over the whole slot, a spin step only the globe's own square.
#include "visuals/rotating_earth_sphere.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace lumora {

class SpaceBackgroundLayer;

class GlobeView : public QWidget {
    Q_OBJECT
public:
    explicit GlobeView(QWidget* parent = nullptr, QString assetDir = QString());

    static constexpr int haloFade = 56; // the halo fades to nothing over this many pixels at the edges

    // The backdrop under the slot: `layer` as `owner` paints it over its whole rect.
    // Without one the slot's backdrop is black.
    void setBackdrop(SpaceBackgroundLayer* layer, QWidget* owner);
    // The globe square in this widget's coordinates.
    void setPlacement(const QRectF& globeSquare);
    // The clocks' values; repaints only what they moved.
    void setFrame(double spinValue, double pulseValue);

    double globeSize() const { return square_.width(); }
    QRectF globeSquare() const { return square_; }
    // The part a spin step repaints: the sphere with its soft edge.
    QRect sphereArea() const;
    bool showsTexturedGlobe() const { return sphereState_->showsTexturedGlobe(); }
    RotatingEarthSphereState& sphereState() { return *sphereState_; }
    // How many frames were composed (each is the work of one tick).
    int composedFrames() const { return composedFrames_; }
    // How many of them redrew the halo over the whole slot.
    int composedHalos() const { return composedHalos_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void invalidate();
    void composeFrame(qreal dpr);
    bool refreshBackdrop(qreal dpr);
    void paintHalo(qreal dpr);
    void fadeHaloEdges(qreal dpr);

    RotatingEarthSphereState* sphereState_;
    SpaceBackgroundLayer* backdropLayer_ = nullptr;
    QPointer<QWidget> backdropOwner_;
    QRectF square_;
    double spin_ = 0, pulse_ = 0;
    QImage backdrop_;   // the space backdrop under the slot, device pixels, opaque
    qint64 backdropKey_ = 0;
    QPoint backdropOffset_;
    QImage frame_;      // the composed slot, opaque premultiplied
    QImage underGlobe_; // frame_ under sphereBox_ before the sphere was drawn
    QRect sphereBox_;   // device pixels of frame_
    bool haloValid_ = false, sphereValid_ = false;
    int composedFrames_ = 0, composedHalos_ = 0;
};

} // namespace lumora
