/*
 * Decides whether a rendered picture is close enough to a stored PNG. expectMatchesGolden() loads
 * the golden, stops on a missing file or another size, and judges the two figures from
 * compareImages(). In update mode it writes files and compares nothing, so such a run proves
 * nothing about the picture.
 */
#pragma once
// Compares a rendered picture with its golden PNG within a tolerance. With
// LUMORA_UPDATE_GOLDENS=1 the picture becomes the golden and is also written to
// docs/screenshots/ for the README.
#include <QDir>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace lumora::test {

// The defaults are the worst possible values, so a result returned without comparing can't pass.
struct ImageDifference {
    double differingFraction = 1.0; // pixels whose channels differ by more than the threshold
    double meanDifference = 255.0;  // mean absolute channel difference
};

inline ImageDifference compareImages(const QImage& a, const QImage& b, int threshold = 40)
{
    if (a.size() != b.size())
        return {};
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // A pixel's difference is the largest of its four channel differences, not their
            // average; both figures are built from it.
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
            sum += d;
            if (d > threshold)
                ++differing;
        }
    }
    const double pixels = double(x.width()) * x.height();
    return {differing / pixels, sum / pixels};
}

inline void expectMatchesGolden(const QImage& actual, const QString& name)
{
    const QString golden = QStringLiteral(LUMORA_TEST_DATA_DIR "/ui/%1.png").arg(name);
    if (qEnvironmentVariable("LUMORA_UPDATE_GOLDENS") == QLatin1String("1")) {
        QDir().mkpath(QStringLiteral(LUMORA_TEST_DATA_DIR "/ui"));
        QDir().mkpath(QStringLiteral(LUMORA_TEST_SOURCE_DIR "/docs/screenshots"));
        ASSERT_TRUE(actual.save(golden));
        ASSERT_TRUE(actual.save(QStringLiteral(LUMORA_TEST_SOURCE_DIR "/docs/screenshots/%1.png").arg(name)));
        return;
    }
    const QImage expected(golden);
    ASSERT_FALSE(expected.isNull()) << "missing golden " << golden.toStdString()
                                    << " (run with LUMORA_UPDATE_GOLDENS=1 to write it)";
    ASSERT_EQ(actual.size(), expected.size()) << name.toStdString();
    const ImageDifference d = compareImages(actual, expected);
    // Both limits must hold. In a 1280 by 800 picture up to 10240 pixels may differ clearly. A
    // shift of 3 levels everywhere passes the first limit, as no pixel exceeds 40, but fails the
    // second with a mean of 3.0.
    const bool ok = d.differingFraction <= 0.01 && d.meanDifference <= 2.5;
    if (!ok)
        actual.save(QDir::tempPath() + QStringLiteral("/%1.actual.png").arg(name));
    EXPECT_TRUE(ok) << name.toStdString() << ": " << d.differingFraction * 100 << " % of pixels differ, mean "
                    << d.meanDifference << " (actual written to " << QDir::tempPath().toStdString() << ")";
}

} // namespace lumora::test
