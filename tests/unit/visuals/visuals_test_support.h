#pragma once
// Shared helpers of the visuals tests: packaged textures and golden images.
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

namespace lumora::test {

// The packaged textures, decoded once per test run.
const QImage& surfaceTexture();
const QImage& cloudTexture();

// A transparent premultiplied image.
QImage blankImage(int width, int height);

// Compares with tests/data/visuals/<name>.png within `tolerance` per channel.
// With LUMORA_UPDATE_GOLDENS=1 in the environment the golden file is rewritten
// from `actual` instead (review the new PNGs before committing them).
::testing::AssertionResult matchesGolden(const QImage& actual, const QString& name, int tolerance);

// Largest premultiplied per-channel difference between two images of the same size (-1 on a size mismatch).
int maxChannelDifference(const QImage& a, const QImage& b);

} // namespace lumora::test
