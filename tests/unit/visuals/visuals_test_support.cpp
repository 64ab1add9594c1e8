/*
 * Gives the visuals tests their images and their way of comparing them. A golden check loads the
 * stored PNG, reduces both images to one largest channel difference and turns that into a
 * GoogleTest result; with the update variable set, it writes the PNG instead and compares nothing.
 */
#include "visuals_test_support.h"

#include "platform/app_paths.h"
#include "visuals/earth_textures.h"

#include <QDir>
#include <algorithm>
#include <cstdlib>

namespace lumora::test {

const QImage& surfaceTexture()
{
    // Decoded on the first call and kept until the program ends, so the returned reference stays
    // valid for every test.
    static const QImage image = decodeImageFile(packagedAssetPath(EarthTextureAssets::surface));
    return image;
}

const QImage& cloudTexture()
{
    static const QImage image = decodeImageFile(packagedAssetPath(EarthTextureAssets::clouds));
    return image;
}

QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

int maxChannelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    // Premultiplied: colours under a nearly transparent alpha do not count.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            // Premultiplied channels do not exceed their alpha: at alpha 2, full red and black
            // differ by 2 here, not by 255.
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return worst;
}

::testing::AssertionResult matchesGolden(const QImage& actual, const QString& name, int tolerance)
{
    const QString path = QStringLiteral(LUMORA_TEST_DATA_DIR "/visuals/") + name + ".png";
    // Checked before the golden is loaded, so a golden that does not exist yet can be created.
    if (qEnvironmentVariable("LUMORA_UPDATE_GOLDENS") == "1") {
        QDir().mkpath(QStringLiteral(LUMORA_TEST_DATA_DIR "/visuals"));
        if (!actual.convertToFormat(QImage::Format_ARGB32).save(path, "PNG"))
            return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
        return ::testing::AssertionSuccess() << "golden rewritten";
    }
    const QImage golden(path);
    if (golden.isNull())
        return ::testing::AssertionFailure()
               << "missing golden " << path.toStdString() << " (LUMORA_UPDATE_GOLDENS=1 creates it)";
    const int difference = maxChannelDifference(actual, golden);
    // The size mismatch code -1 lies below any sensible tolerance, so it has to be caught before
    // the limit is tested.
    if (difference < 0)
        return ::testing::AssertionFailure() << "size differs from golden " << path.toStdString();
    if (difference > tolerance) {
        // The name carries the golden's own, so several failures in one run do not overwrite each
        // other.
        const QString failed = QDir::temp().filePath("actual_" + name + ".png");
        actual.save(failed, "PNG");
        return ::testing::AssertionFailure() << "differs from " << path.toStdString() << " by " << difference
                                             << " in a channel (limit " << tolerance << "); actual saved to "
                                             << failed.toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace lumora::test
