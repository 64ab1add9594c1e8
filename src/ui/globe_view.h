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

    double globeSize() const { return m_square.width(); }
    QRectF globeSquare() const { return m_square; }
    // The part a spin step repaints: the sphere with its soft edge.
    QRect sphereArea() const;
    bool showsTexturedGlobe() const { return m_sphereState->showsTexturedGlobe(); }
    RotatingEarthSphereState& sphereState() { return *m_sphereState; }
    // How many frames were composed (each is the work of one tick).
    int composedFrames() const { return m_composedFrames; }
    // How many of them redrew the halo over the whole slot.
    int composedHalos() const { return m_composedHalos; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void invalidate();
    void composeFrame(qreal dpr);
    bool refreshBackdrop(qreal dpr);
    void paintHalo(qreal dpr);
    void fadeHaloEdges(qreal dpr);

    RotatingEarthSphereState* m_sphereState;
    SpaceBackgroundLayer* m_backdropLayer = nullptr;
    QPointer<QWidget> m_backdropOwner;
    QRectF m_square;
    double m_spin = 0, m_pulse = 0;
    QImage m_backdrop;   // the space backdrop under the slot, device pixels, opaque
    qint64 m_backdropKey = 0;
    QPoint m_backdropOffset;
    QImage m_frame;      // the composed slot, opaque premultiplied
    QImage m_underGlobe; // m_frame under m_sphereBox before the sphere was drawn
    QRect m_sphereBox;   // device pixels of m_frame
    bool m_haloValid = false, m_sphereValid = false;
    int m_composedFrames = 0, m_composedHalos = 0;
};

} // namespace lumora
