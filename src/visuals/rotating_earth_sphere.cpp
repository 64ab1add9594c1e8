#include "visuals/rotating_earth_sphere.h"

#include "platform/app_paths.h"
#include "visuals/earth_loading_painter.h"

#include <QPainter>

namespace lumora {

RotatingEarthSphereState::RotatingEarthSphereState(EarthTextureCache& cache, QString assetDir, QObject* parent)
    : QObject(parent), m_cache(&cache)
{
    if (assetDir.isEmpty())
        assetDir = packagedAssetDir();
    m_texturesLoading = loadTextures(QPointer<RotatingEarthSphereState>(this), m_cache, assetDir);
}

QCoro::Task<> RotatingEarthSphereState::loadTextures(QPointer<RotatingEarthSphereState> self,
                                                     EarthTextureCache* cache, QString assetDir)
{
    try {
        // Surface first, then clouds; a decoded texture is stored even if this
        // state has gone meanwhile, since the cache is shared.
        if (cache->surfaceTexture.isNull())
            cache->surfaceTexture = co_await loadImage(joinPath(assetDir, EarthTextureAssets::surface));
        if (cache->cloudTexture.isNull())
            cache->cloudTexture = co_await loadImage(joinPath(assetDir, EarthTextureAssets::clouds));
    } catch (const std::exception&) {
        // The loading disc stays; nothing is reported and a later state retries.
        if (self)
            self->m_outcome = LoadOutcome::Failed;
        co_return;
    }
    if (!self)
        co_return;
    self->m_outcome = LoadOutcome::Finished;
    // Queued: with both textures cached this runs inside the constructor, before
    // anyone could listen.
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
            if (self && self->m_onScreen)
                emit self->rebuildRequested();
        },
        Qt::QueuedConnection);
}

void RotatingEarthSphereState::paint(QPainter& canvas, const RotatingEarthSphere& sphere)
{
    const QSizeF box(sphere.size, sphere.size);
    if (!m_cache->complete()) {
        EarthLoadingPainter(sphere.pulseValue).paint(canvas, box);
        return;
    }
    TexturedEarthPainter(m_cache->surfaceTexture, m_cache->cloudTexture, sphere.spinValue).paint(canvas, box, &m_frames);
}

} // namespace lumora
