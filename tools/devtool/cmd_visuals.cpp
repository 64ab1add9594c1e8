// Rendering helpers of the globe and space visuals.
#include "devtool.h"

#include "platform/app_paths.h"
#include "visuals/earth_textures.h"
#include "visuals/premium_earth.h"
#include "visuals/space_background.h"

#include <QImage>
#include <QPainter>
#include <cmath>

namespace lumora::devtool {

namespace {

double numberArg(const Json& args, const char* name)
{
    const Json& v = anyArg(args, name);
    if (!v.is_number())
        throw BadArgument(std::string("argument \"") + name + "\" must be a number");
    return v.get<double>();
}

// {"size", "spin", "pulse", "out"}: PremiumEarth over SpaceBackground, size x size, to a PNG.
Json renderGlobe(const Json& args)
{
    const double size = numberArg(args, "size");
    const double spin = numberArg(args, "spin");
    const double pulse = numberArg(args, "pulse");
    const QString out = stringArg(args, "out");
    if (!(size >= 1.0 && size <= 4096.0))
        throw BadArgument("argument \"size\" must be between 1 and 4096");

    // Decoded up front so the picture shows the textured globe, not the loading disc.
    EarthTextureCache textures;
    try {
        textures.surfaceTexture = decodeImageFile(packagedAssetPath(EarthTextureAssets::surface));
        textures.cloudTexture = decodeImageFile(packagedAssetPath(EarthTextureAssets::clouds));
    } catch (const ImageLoadFailure& failure) {
        return Json{{"error", failure.text().toStdString()}};
    }
    RotatingEarthSphereState sphereState(textures);

    const int edge = static_cast<int>(std::ceil(size));
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SpaceBackground().paint(painter, QSizeF(edge, edge));
    PremiumEarth(size, spin, pulse).paint(painter, sphereState);
    painter.end();
    if (!image.save(out, "PNG"))
        return Json{{"error", ("cannot write " + out).toStdString()}};
    return Json{{"out", out.toStdString()}, {"width", edge}, {"height", edge}};
}

} // namespace

LUMORA_DEVTOOL_COMMAND("render-globe", renderGlobe);

} // namespace lumora::devtool
