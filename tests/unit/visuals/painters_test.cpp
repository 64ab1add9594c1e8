#include "visuals/earth_halo_painter.h"
#include "visuals/earth_loading_painter.h"
#include "visuals/ease_in_out.h"
#include "visuals/radial_profile.h"
#include "visuals/space_background.h"
#include "visuals_test_support.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>

using namespace lumora;
using lumora::test::blankImage;
using lumora::test::matchesGolden;

TEST(EaseInOut, MatchesTheCubicBezierCurve)
{
    EXPECT_DOUBLE_EQ(easeInOut(0.0), 0.0);
    EXPECT_NEAR(easeInOut(0.5), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(easeInOut(1.0), 1.0);
    EXPECT_LT(easeInOut(0.25), 0.25); // slow start
    EXPECT_GT(easeInOut(0.75), 0.75); // slow end
    EXPECT_NEAR(easeInOut(0.25) + easeInOut(0.75), 1.0, 1e-9);
}

TEST(EarthHaloPainter, RingsAtPulseZeroHalfAndOne)
{
    struct Case {
        double pulse;
        double alpha[3];
        double radius[3];
    };
    const double R = 189.2;
    for (const Case& k : {Case{0.0, {0.2, 0.13, 0.045}, {1.0, 1.18, 1.38}},
                          Case{0.5, {0.25, 0.1025, 0.0575}, {1.02, 1.29, 1.46}},
                          Case{1.0, {0.3, 0.075, 0.07}, {1.04, 1.4, 1.54}}}) {
        const auto rings = EarthHaloPainter(k.pulse, R).rings();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(rings[i].alpha, k.alpha[i], 1e-9) << "pulse " << k.pulse << " ring " << i;
            EXPECT_NEAR(rings[i].radius, k.radius[i] * R, 1e-9) << "pulse " << k.pulse << " ring " << i;
        }
    }
    const auto rings = EarthHaloPainter(0.0, R).rings();
    EXPECT_EQ(rings[0].color, 0xFF00E5FFu);
    EXPECT_EQ(rings[1].color, 0xFF00D9FFu);
    EXPECT_EQ(rings[2].color, 0xFFFF00F5u);
    EXPECT_EQ(rings[0].sigma, 54.0);
    EXPECT_EQ(rings[1].sigma, 68.0);
    EXPECT_EQ(rings[2].sigma, 96.0);
    EXPECT_NEAR(rings[2].radius * 1.54 / 1.38, 291.4, 0.1); // beyond the 215 half-edge of a 430 area
    EXPECT_TRUE(EarthHaloPainter(0.5, R).shouldRepaint(EarthHaloPainter(0.4, R)));
    EXPECT_FALSE(EarthHaloPainter(0.5, R).shouldRepaint(EarthHaloPainter(0.5, R)));
}

// A blur moves colour but keeps its amount: the blurred disc's coverage
// integrates to the disc's area, whatever sigma.
TEST(BlurredCircle, ProfileKeepsTheCircleAreaAndIsHalfAtTheEdge)
{
    for (double sigma : {0.4, 5.0, 54.0}) {
        const double R = 60.0;
        double mass = 0.0;
        const double step = 0.05;
        for (double rho = step / 2; rho < R + 8 * sigma; rho += step)
            mass += 2 * M_PI * rho * blurredDiscCoverage(rho, R, sigma) * step;
        EXPECT_NEAR(mass / (M_PI * R * R), 1.0, 0.01) << "sigma " << sigma;
    }
    EXPECT_NEAR(blurredDiscCoverage(0.0, 100.0, 0.4), 1.0, 1e-6);
    EXPECT_NEAR(blurredDiscCoverage(100.0, 100.0, 0.4), 0.5, 0.01);
    EXPECT_NEAR(blurredDiscCoverage(103.0, 100.0, 0.4), 0.0, 1e-6);
}

// The direct image path and the gradient fallback draw the same glow, also on
// a scaled screen, where the direct path maps the circle by the scale.
TEST(BlurredCircle, DirectAndGradientPathsAgree)
{
    for (const double scale : {1.0, 1.5}) {
        const int side = static_cast<int>(120 * scale);
        QImage direct = blankImage(side, side);
        QImage viaGradient = blankImage(side, side);
        direct.setDevicePixelRatio(scale);
        viaGradient.setDevicePixelRatio(scale);
        {
            QPainter p(&direct);
            double seenScale = 0.0;
            QPointF offset;
            ASSERT_EQ(directRasterTarget(p, &offset, &seenScale), &direct) << scale;
            EXPECT_EQ(seenScale, scale);
            fillBlurredCircle(p, QPointF(60, 60), 30, 12, QColor(0, 200, 255, 120));
        }
        {
            QPainter p(&viaGradient);
            p.setClipRect(QRect(0, 0, 120, 120)); // forces the gradient path
            fillBlurredCircle(p, QPointF(60, 60), 30, 12, QColor(0, 200, 255, 120));
        }
        EXPECT_LE(lumora::test::maxChannelDifference(direct, viaGradient), 3) << scale;
        const int middle = side / 2;
        EXPECT_NEAR(qAlpha(direct.pixel(middle, middle)), 115, 2) << scale; // 120 x (1 - exp(-R^2 / 2 sigma^2))
        EXPECT_EQ(qAlpha(direct.pixel(0, 0)), 0) << scale;
    }
    // A caller that does not map lengths never gets a scaled target.
    QImage scaled = blankImage(30, 30);
    scaled.setDevicePixelRatio(1.5);
    QPainter p(&scaled);
    QPointF offset;
    EXPECT_EQ(directRasterTarget(p, &offset), nullptr);
}

// Columns are filled four at a time with the rest one by one, and rows mirrored
// about the centre share their lookups: a profile centred between two columns
// of an odd width must come out mirror-symmetric, every row drawn.
TEST(BlurredCircle, DirectFillIsSymmetricAcrossColumnBlocks)
{
    QImage image = blankImage(123, 40);
    image.fill(QColor(20, 40, 60));
    QPainter p(&image);
    fillBlurredCircle(p, QPointF(61.5, 20.0), 25, 9, QColor(0, 200, 255, 150));
    p.end();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 61; ++x)
            ASSERT_EQ(image.pixel(x, y), image.pixel(122 - x, y)) << x << "," << y;
    for (int y = 0; y < 20; ++y)
        ASSERT_EQ(image.pixel(61, y), image.pixel(61, 39 - y)) << y;
    for (int y = 1; y < 20; ++y)
        ASSERT_GE(qBlue(image.pixel(61, y)), qBlue(image.pixel(61, y - 1))) << y;
    EXPECT_NE(image.pixel(61, 39), QColor(20, 40, 60).rgb()); // a partner row is drawn
    EXPECT_GT(qBlue(image.pixel(61, 20)), 150); // 150 of the fill over 60 of the ground
    EXPECT_EQ(image.pixel(0, 0), QColor(20, 40, 60).rgb());
}

TEST(EarthHaloPainter, GoldenImage)
{
    QImage image = blankImage(120, 120);
    QPainter p(&image);
    EarthHaloPainter(0.5, 0.88 * 120 / 2).paint(p, QSizeF(120, 120));
    p.end();
    EXPECT_TRUE(matchesGolden(image, "halo_120_pulse_0.5", 3));
}

TEST(EarthLoadingPainter, HighlightBreathesWithThePulse)
{
    EXPECT_EQ(EarthLoadingPainter(0.0).highlightColor().rgb(), QColor::fromRgba(0xFF14365F).rgb());
    EXPECT_NEAR(EarthLoadingPainter(0.0).highlightColor().alphaF(), 0.45, 0.002);
    EXPECT_NEAR(EarthLoadingPainter(1.0).highlightColor().alphaF(), 0.53, 0.002);

    // Painted: a disc filling the box's shorter side, lit up-left, dark down-right.
    QImage image = blankImage(120, 80);
    QPainter p(&image);
    EarthLoadingPainter(1.0).paint(p, QSizeF(120, 80));
    p.end();
    EXPECT_EQ(qAlpha(image.pixel(80, 60)), 255);                // opaque away from the highlight
    EXPECT_NEAR(qAlpha(image.pixel(46, 26)), 0.53 * 255, 4);    // the highlight itself is translucent
    EXPECT_EQ(qAlpha(image.pixel(10, 40)), 0);                  // outside the centred 80 disc
    EXPECT_GT(qBlue(image.pixel(47, 27)), qBlue(image.pixel(80, 60)));
    EXPECT_TRUE(EarthLoadingPainter(0.2).shouldRepaint(EarthLoadingPainter(0.3)));
}

TEST(SpacePainter, StarsAreFixedAndWithinTheirRanges)
{
    const auto stars = SpacePainter::stars(QSizeF(800, 600));
    ASSERT_EQ(stars.size(), 100u);
    for (const Star& s : stars) {
        EXPECT_TRUE(s.center.x() >= 0 && s.center.x() < 800 && s.center.y() >= 0 && s.center.y() < 600);
        EXPECT_TRUE(s.radius >= 0.18 && s.radius < 1.28);
        EXPECT_TRUE(s.alpha >= 0.1 && s.alpha < 0.34);
    }
    // A resized area stretches the same field.
    const auto wide = SpacePainter::stars(QSizeF(1600, 600));
    EXPECT_DOUBLE_EQ(wide[7].center.x(), 2 * stars[7].center.x());
    EXPECT_DOUBLE_EQ(wide[7].radius, stars[7].radius);
}

TEST(SpaceBackground, TwoPaintsAreIdenticalAndMatchTheGolden)
{
    auto paint = [] {
        QImage image = blankImage(160, 100);
        QPainter p(&image);
        SpaceBackground().paint(p, QSizeF(160, 100));
        return image;
    };
    const QImage first = paint();
    EXPECT_EQ(first, paint());
    EXPECT_EQ(qAlpha(first.pixel(0, 99)), 255); // opaque everywhere
    EXPECT_TRUE(matchesGolden(first, "space_background_160x100", 3));

    SpaceBackgroundLayer layer;
    const QImage& cached = layer.image(QSize(160, 100));
    EXPECT_EQ(cached, first);
    EXPECT_EQ(layer.image(QSize(160, 100)).cacheKey(), cached.cacheKey()); // kept, not redrawn
}
