// Built twice: in test_visuals with the SSE2 path where the machine has it, and
// in test_visuals_scalar with the portable path.
#include "visuals/globe_pixel_cache.h"
#include "visuals/textured_earth_painter.h"
#include "visuals_test_support.h"

#include <gtest/gtest.h>

using namespace lumora;
using lumora::test::cloudTexture;
using lumora::test::surfaceTexture;

#ifdef LUMORA_GLOBE_SCALAR
TEST(GlobePixelCache, ThisBuildShadesWithThePortablePath)
{
    EXPECT_FALSE(GlobePixelCache::vectorized());
}
#endif

// The per-pixel cache replays the meshes' fragments with the same arithmetic:
// every spin, size and sub-pixel centre gives the very image the meshes draw.
TEST(EarthFrameCache, PixelCacheDrawsExactlyWhatTheMeshesDraw)
{
    struct Case {
        QPointF center;
        double radius;
    };
    for (const Case& k : {Case{{48.0, 48.0}, 44.0}, Case{{60.3, 58.7}, 47.55}, Case{{192.2, 192.2}, 189.2}}) {
        EarthFrameCache pixels, meshes;
        meshes.setPath(EarthFrameCache::Path::Mesh);
        for (double spin : {0.0, 0.137, 0.5, 0.8712, 1.0}) {
            const QImage fromPixels =
                pixels.render(surfaceTexture(), cloudTexture(), spin, k.center, k.radius, 1.0).image->copy();
            const QImage fromMeshes =
                meshes.render(surfaceTexture(), cloudTexture(), spin, k.center, k.radius, 1.0).image->copy();
            EXPECT_EQ(lumora::test::maxChannelDifference(fromPixels, fromMeshes), 0)
                << "radius " << k.radius << " spin " << spin;
        }
    }
    // Switching paths on one cache keeps both exact.
    EarthFrameCache cache;
    const QImage first = cache.render(surfaceTexture(), cloudTexture(), 0.3, {40, 40}, 36, 1.0).image->copy();
    cache.setPath(EarthFrameCache::Path::Mesh);
    EXPECT_EQ(cache.render(surfaceTexture(), cloudTexture(), 0.3, {40, 40}, 36, 1.0).image->copy(), first);
    cache.setPath(EarthFrameCache::Path::PixelCache);
    EXPECT_EQ(cache.render(surfaceTexture(), cloudTexture(), 0.3, {40, 40}, 36, 1.0).image->copy(), first);
}
