/*
 * Paints the globe, the loading disc and the sphere into off-screen images and checks their
 * pixels, so no window is needed. The sphere tests also follow the loading of textures: a state
 * starts it when constructed, the results go into a cache that later states share, and a signal
 * asks for a rebuild once both textures are there. Those tests have to turn the event loop before
 * they look at the outcome, and the cache must outlive the states that use it.
 */
#include "platform/app_paths.h"
#include "support/run_task.h"
#include "visuals/earth_loading_painter.h"
#include "visuals/premium_earth.h"
#include "visuals/rotating_earth_sphere.h"
#include "visuals/textured_earth_painter.h"
#include "visuals_test_support.h"

#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lumora;
using lumora::test::blankImage;
using lumora::test::cloudTexture;
using lumora::test::matchesGolden;
using lumora::test::surfaceTexture;

namespace {
// Without a cache the painter draws the frame from scratch, which lets a test compare cached and
// uncached drawing.
QImage globe(double spin, QSize box, EarthFrameCache* cache = nullptr)
{
    QImage image = blankImage(box.width(), box.height());
    QPainter p(&image);
    TexturedEarthPainter(surfaceTexture(), cloudTexture(), spin).paint(p, QSizeF(box), cache);
    return image;
}

QImage loadingDisc(double pulse, double size)
{
    QImage image = blankImage(static_cast<int>(size), static_cast<int>(size));
    QPainter p(&image);
    EarthLoadingPainter(pulse).paint(p, QSizeF(size, size));
    return image;
}

// The state is passed by reference because it chooses between globe and loading disc at the moment
// of painting, so the same call can give different pictures over time.
QImage sphere(RotatingEarthSphereState& state, const RotatingEarthSphere& s)
{
    QImage image = blankImage(static_cast<int>(s.size), static_cast<int>(s.size));
    QPainter p(&image);
    state.paint(p, s);
    return image;
}
} // namespace

TEST(TexturedEarthPainter, SpinZeroAndOneDrawTheSamePicture)
{
    EarthFrameCache cache;
    const QImage zero = globe(0.0, QSize(120, 120), &cache);
    EXPECT_EQ(lumora::test::maxChannelDifference(zero, globe(1.0, QSize(120, 120), &cache)), 0);
    // A quarter turn must change some channel by more than 40. This proves that the zero
    // difference above does not come from a cache that returns one frame for every spin.
    EXPECT_GT(lumora::test::maxChannelDifference(zero, globe(0.25, QSize(120, 120), &cache)), 40);
    // A cache only saves work: a fresh painter draws the same frame.
    EXPECT_LE(lumora::test::maxChannelDifference(globe(0.25, QSize(120, 120)), globe(0.25, QSize(120, 120), &cache)), 0);
}

TEST(TexturedEarthPainter, NonSquareBoxCentresTheGlobeOnTheShorterSide)
{
    // The centre is (100, 50) and the globe fits the height of 100. The points at x = 52 and 147
    // lie 48 and 47 pixels from the centre and are covered; those at 46 and 153 lie 54 and 53 away
    // and are not.
    const QImage image = globe(0.3, QSize(200, 100));
    auto opaque = [&](int x, int y) { return qAlpha(image.pixel(x, y)) > 200; };
    EXPECT_TRUE(opaque(100, 50));
    EXPECT_TRUE(opaque(52, 50));
    EXPECT_TRUE(opaque(147, 50));
    EXPECT_FALSE(opaque(46, 50));
    EXPECT_FALSE(opaque(153, 50));
    EXPECT_TRUE(opaque(100, 2));
    EXPECT_TRUE(opaque(100, 97));
}

// The look: a bright lit side up-left, a darker night side right, a dark limb.
TEST(TexturedEarthPainter, LitUpLeftDarkOnTheNightSideAndAtTheLimb)
{
    const QImage image = globe(0.0, QSize(200, 200));
    // Sums red, green and blue over a block of 13 by 13 pixels, so that a single bright or dark
    // texture detail does not decide the comparison.
    auto brightness = [&](int cx, int cy) {
        double sum = 0;
        for (int y = cy - 6; y <= cy + 6; ++y)
            for (int x = cx - 6; x <= cx + 6; ++x) {
                const QRgb p = image.pixel(x, y);
                sum += qRed(p) + qGreen(p) + qBlue(p);
            }
        return sum;
    };
    EXPECT_GT(brightness(70, 100), 1.5 * brightness(175, 100)); // day side vs night side
    EXPECT_GT(brightness(100, 100), 1.5 * brightness(191, 100)); // centre vs right limb
}

TEST(TexturedEarthPainter, GoldenImagesAtTwoSpins)
{
    EXPECT_TRUE(matchesGolden(globe(0.0, QSize(96, 96)), "globe_96_spin_0", 4));
    EXPECT_TRUE(matchesGolden(globe(0.37, QSize(96, 96)), "globe_96_spin_0.37", 4));
}

TEST(TexturedEarthPainter, RepaintsOnSpinOrImageChange)
{
    const TexturedEarthPainter a(surfaceTexture(), cloudTexture(), 0.1);
    EXPECT_FALSE(a.shouldRepaint(TexturedEarthPainter(surfaceTexture(), cloudTexture(), 0.1)));
    EXPECT_TRUE(a.shouldRepaint(TexturedEarthPainter(surfaceTexture(), cloudTexture(), 0.2)));
    // copy() gives equal pixels in a new image, and a repaint is still wanted: images are told
    // apart by identity, not by comparing their contents.
    EXPECT_TRUE(a.shouldRepaint(TexturedEarthPainter(surfaceTexture().copy(), cloudTexture(), 0.1)));
}

TEST(RotatingEarthSphere, ShowsTheLoadingDiscUntilBothTexturesDecodeThenSwitches)
{
    // Declared before the state that fills it, so it is destroyed after it.
    EarthTextureCache cache;
    RotatingEarthSphereState state(cache, packagedAssetDir());
    QSignalSpy rebuilds(&state, &RotatingEarthSphereState::rebuildRequested);
    const RotatingEarthSphere s{80.0, 0.2, 0.6};

    // Decoding runs off the event loop: nothing is decoded before it turns.
    EXPECT_FALSE(state.showsTexturedGlobe());
    // The disc depends on the pulse, 0.6, and not on the spin of 0.2, so it can be compared with a
    // disc painted directly.
    EXPECT_EQ(sphere(state, s), loadingDisc(0.6, 80.0));

    ASSERT_TRUE(lumora::test::waitUntil([&] { return rebuilds.count() > 0; }, std::chrono::seconds(30)));
    // One request for both textures together, not one for each.
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_EQ(state.loadOutcome(), RotatingEarthSphereState::LoadOutcome::Finished);
    EXPECT_TRUE(state.showsTexturedGlobe());
    EXPECT_NE(sphere(state, s), loadingDisc(0.6, 80.0));

    // A later state finds both cached: it decodes nothing and only asks for a rebuild.
    const qint64 surfaceKey = cache.surfaceTexture.cacheKey();
    RotatingEarthSphereState again(cache, packagedAssetDir());
    QSignalSpy againRebuilds(&again, &RotatingEarthSphereState::rebuildRequested);
    // Checked before the event loop turns, so the globe is available from the first paint when the
    // cache is full. The signal still arrives later, which is why a spy attached after
    // construction can catch it.
    EXPECT_TRUE(again.showsTexturedGlobe());
    ASSERT_TRUE(lumora::test::waitUntil([&] { return againRebuilds.count() > 0; }, std::chrono::seconds(5)));
    // An unchanged key means that the cached image was not replaced by a newly decoded one.
    EXPECT_EQ(cache.surfaceTexture.cacheKey(), surfaceKey);
}

TEST(RotatingEarthSphere, MissingCloudTextureKeepsTheLoadingDiscSilently)
{
    QTemporaryDir assets;
    ASSERT_TRUE(QDir(assets.path()).mkpath("assets"));
    // Copies the surface texture only, so one load succeeds and the other fails.
    ASSERT_TRUE(QFile::copy(packagedAssetPath(EarthTextureAssets::surface),
                            assets.filePath(EarthTextureAssets::surface)));
    EarthTextureCache cache;
    RotatingEarthSphereState state(cache, assets.path());
    QSignalSpy rebuilds(&state, &RotatingEarthSphereState::rebuildRequested);
    // Waits for the outcome and not for the signal, because a failed load sends none.
    ASSERT_TRUE(lumora::test::waitUntil(
        [&] { return state.loadOutcome() != RotatingEarthSphereState::LoadOutcome::Pending; }, std::chrono::seconds(30)));

    EXPECT_EQ(state.loadOutcome(), RotatingEarthSphereState::LoadOutcome::Failed);
    EXPECT_EQ(rebuilds.count(), 0);
    EXPECT_FALSE(cache.surfaceTexture.isNull()); // what loaded stays cached
    EXPECT_TRUE(cache.cloudTexture.isNull());
    const RotatingEarthSphere s{64.0, 0.0, 0.0};
    EXPECT_EQ(sphere(state, s), loadingDisc(0.0, 64.0));

    // Once the clouds are there, the next state completes the cache.
    ASSERT_TRUE(QFile::copy(packagedAssetPath(EarthTextureAssets::clouds), assets.filePath(EarthTextureAssets::clouds)));
    RotatingEarthSphereState next(cache, assets.path());
    ASSERT_TRUE(lumora::test::waitUntil([&] { return next.showsTexturedGlobe(); }, std::chrono::seconds(30)));
}

TEST(RotatingEarthSphere, AStateThatLeftTheScreenIsNotRebuilt)
{
    EarthTextureCache cache;
    RotatingEarthSphereState state(cache, packagedAssetDir());
    QSignalSpy rebuilds(&state, &RotatingEarthSphereState::rebuildRequested);
    // Called before the event loop turns, so the load is still pending when the state leaves the
    // screen.
    state.leaveScreen();
    ASSERT_TRUE(lumora::test::waitUntil(
        [&] { return state.loadOutcome() != RotatingEarthSphereState::LoadOutcome::Pending; }, std::chrono::seconds(30)));
    EXPECT_EQ(rebuilds.count(), 0);
    // Leaving suppresses the rebuild request but not the decoding, so the next state can start
    // from a full cache.
    EXPECT_TRUE(cache.complete());
}

TEST(PremiumEarth, PlacesTheSphereAndSizesTheHaloFromTheArea)
{
    const PremiumEarth earth(430.0, 0.4, 0.7);
    // The halo radius is 0.44 of the area, 430 * 0.44 = 189.2, and the sphere is twice that wide,
    // 378.4, centred at 430 / 2 = 215. The tolerance absorbs floating-point rounding.
    EXPECT_NEAR(earth.halo().radius(), 189.2, 1e-9);
    EXPECT_NEAR(earth.sphere().size, 378.4, 1e-9);
    EXPECT_EQ(earth.sphere().spinValue, 0.4);
    EXPECT_EQ(earth.sphere().pulseValue, 0.7);
    EXPECT_NEAR(earth.sphereRect().center().x(), 215.0, 1e-9);
    EXPECT_NEAR(earth.sphereRect().width(), 378.4, 1e-9);
}
