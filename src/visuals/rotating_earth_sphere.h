#pragma once
// The turning globe: the textured painter once both textures are decoded, the
// loading disc until then. The state is what a sphere widget keeps; the widget
// is its own repaint layer and repaints on rebuildRequested().
#include "visuals/earth_textures.h"
#include "visuals/textured_earth_painter.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSizeF>

class QPainter;

namespace lumora {

struct RotatingEarthSphere {
    double size = 0.0;       // edge of the square the globe is drawn in
    double spinValue = 0.0;  // spin clock, 0..1 per 96 s
    double pulseValue = 0.0; // pulse clock, used by the loading disc
};

class RotatingEarthSphereState : public QObject {
    Q_OBJECT
public:
    enum class LoadOutcome { Pending, Finished, Failed };

    // Starts loading whatever the cache still lacks from `assetDir`.
    explicit RotatingEarthSphereState(EarthTextureCache& cache = EarthTextureCache::shared(),
                                      QString assetDir = QString(), QObject* parent = nullptr);

    // Paints the sphere into the square of edge sphere.size at the origin.
    void paint(QPainter& canvas, const RotatingEarthSphere& sphere);
    bool showsTexturedGlobe() const { return m_cache->complete(); }
    LoadOutcome loadOutcome() const { return m_outcome; }

    // The sphere has left the screen: it is not rebuilt any more.
    void leaveScreen() { m_onScreen = false; }
    bool onScreen() const { return m_onScreen; }

signals:
    void rebuildRequested();

private:
    static QCoro::Task<> loadTextures(QPointer<RotatingEarthSphereState> self, EarthTextureCache* cache,
                                      QString assetDir);

    EarthTextureCache* m_cache;
    bool m_onScreen = true;
    LoadOutcome m_outcome = LoadOutcome::Pending;
    EarthFrameCache m_frames;
    QCoro::Task<> m_texturesLoading;
};

} // namespace lumora
