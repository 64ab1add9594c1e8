/*
 * Draws the globe into an off-screen frame and places that frame on the canvas.
 * TexturedEarthPainter::paint derives the centre and scale in device pixels, and
 * EarthFrameCache::render calls prepare() when that geometry changes, then fills the frame by one
 * of two paths. Both combine a blurred base disc, the surface, the clouds and a lighting overlay.
 * Meshes and textures stay cached across frames because spin is applied as a texture offset, and
 * generation counters tell the pixel path when its precomputed data is out of date.
 */
#include "visuals/textured_earth_painter.h"

#include "visuals/pixel_ops.h"
#include "visuals/radial_profile.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumora {

namespace {
constexpr double kLayerPadding = 3.0; // room for the base disc's soft edge

QColor withAlpha(QRgb rgb, double alpha)
{
    // fromRgb ignores the alpha byte of rgb, so the alpha argument alone decides the opacity.
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

bool sameLayer(const SphereLayer& a, const SphereLayer& b)
{
    return a.center == b.center && a.radius == b.radius && a.isCloudLayer == b.isCloudLayer &&
           a.opacity == b.opacity && a.imageSize == b.imageSize && a.turns == b.turns;
}
} // namespace

const TriangleList& SphereMeshCache::mesh(const SphereLayer& layerAtTurnZero, int latitudeBands,
                                          int longitudeSegments)
{
    // Holds a single mesh. Callers pass turns = 0, since a key that changed with the spin would
    // rebuild the mesh on each frame.
    if (!sameLayer(m_key, layerAtTurnZero) || m_bands != latitudeBands || m_segments != longitudeSegments) {
        m_key = layerAtTurnZero;
        m_bands = latitudeBands;
        m_segments = longitudeSegments;
        m_mesh = buildSphereMesh(layerAtTurnZero, latitudeBands, longitudeSegments);
        ++m_generation;
    }
    return m_mesh;
}

const MeshTexture& SphereMeshCache::texture(const QImage& image, double radius)
{
    const int level = MeshTexture::levelWidthForSphere(image, radius);
    // The cache key identifies the image's pixel data, so replacing the image reloads the texture;
    // so does a radius change that selects another level width.
    if (m_texture.isNull() || m_texture.sourceKey() != image.cacheKey() || m_textureLevelWidth != level) {
        m_texture = MeshTexture(image, level);
        m_textureLevelWidth = level;
        ++m_generation;
    }
    return m_texture;
}

void drawSphereMesh(MeshCanvas canvas, MeshBlendMode blendMode, QPointF center, bool isCloudLayer, const QImage& image,
                    double opacity, double radius, double turns, int latitudeBands, int longitudeSegments,
                    SphereMeshCache* cache)
{
    if (!canvas.image || image.isNull())
        return;
    // The mesh is built at turn 0; turning only slides u by turns * W, which the
    // shader applies as a horizontal offset under its repeat.
    const SphereLayer layer{center, radius, isCloudLayer, opacity, image.size(), 0.0};
    // Stands in when the caller has no cache. It lives until the draw below has finished, as the
    // mesh and texture are references into it.
    SphereMeshCache local;
    SphereMeshCache& c = cache ? *cache : local;
    const TriangleList& mesh = c.mesh(layer, latitudeBands, longitudeSegments);
    drawTriangles(*canvas.image, mesh, c.texture(image, radius), turns * image.width(), blendMode, canvas.clip);
}

void drawSurfaceLighting(QPainter& canvas, QPointF center, double radius)
{
    const double r = radius;
    canvas.save();
    canvas.setPen(Qt::NoPen);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Highlight up-left, darkening toward the limb.
    QRadialGradient highlight(QPointF(center.x() - 0.52 * r, center.y() - 0.44 * r), 1.08 * 2.0 * r);
    highlight.setColorAt(0.0, withAlpha(0xFFFFFFFF, 0.18));
    highlight.setColorAt(0.28, withAlpha(0xFF000000, 0.0));
    highlight.setColorAt(0.72, withAlpha(0xFF01030B, 0.28));
    // The gradient radius is 2.16 r, but the farthest point of the globe is about 1.68 r from the
    // highlight's centre. The limb there sits at position 0.78, with alpha near 0.38, so the final
    // stop is not reached.
    highlight.setColorAt(1.0, withAlpha(0xFF000000, 0.78));
    canvas.setBrush(highlight);
    canvas.drawEllipse(center, r, r);

    // Soft glow below the highlight.
    fillBlurredCircle(canvas, QPointF(center.x() - 0.18 * r, center.y() + 0.22 * r), 0.2 * r, 28.0,
                      withAlpha(0xFFFFFFFF, 0.11));

    // Night side to the right.
    QLinearGradient night(QPointF(center.x() - r, center.y()), QPointF(center.x() + r, center.y()));
    night.setColorAt(0.1, withAlpha(0xFF000000, 0.0));
    night.setColorAt(0.58, withAlpha(0xFF00020A, 0.12));
    night.setColorAt(1.0, withAlpha(0xFF000000, 0.62));
    canvas.setBrush(night);
    // Larger than the globe and shifted right, reaching 1.32 r; prepare() trims the overhang with
    // the circle mask. Its leftmost point, at -0.84 r, lies at gradient position 0.08, before the
    // first stop, and so starts out transparent.
    canvas.drawEllipse(QPointF(center.x() + 0.24 * r, center.y() + 0.02 * r), 1.08 * r, 1.08 * r);
    canvas.restore();
}

// Rebuilds what depends on geometry but not on spin: mask, base disc, lighting and an empty frame.
// It has to run before either render path, which read these members.
void EarthFrameCache::prepare(QSize size, QPointF center, double radius, double logicalScale)
{
    m_size = size;
    m_center = center;
    m_radius = radius;
    m_scale = logicalScale;
    m_clip = CircleClip(size, center, radius);

    m_base = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_base.fill(Qt::transparent);
    {
        QPainter p(&m_base);
        // This painter is unscaled, so centre and radius are already device pixels and the blur
        // has to be multiplied by the scale by hand.
        fillBlurredCircle(p, center, radius, EarthGlobeLayers::baseBlurSigma * logicalScale,
                          QColor::fromRgba(EarthGlobeLayers::baseColor));
    }

    m_lighting = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_lighting.fill(Qt::transparent);
    {
        QPainter p(&m_lighting);
        // The lighting is drawn in logical units because its glow has a fixed blur of 28 units,
        // which must grow with the scale like the rest.
        p.scale(logicalScale, logicalScale);
        drawSurfaceLighting(p, center / logicalScale, radius / logicalScale);
    }
    // The overlays are clipped to the globe's anti-aliased outline.
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(m_lighting.scanLine(y));
        const uint8_t* cover = m_clip.row(y);
        for (int x = 0; x < size.width(); ++x)
            if (cover[x] != 255)
                row[x] = pixel::byteMul(row[x], cover[x]);
    }
    m_frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // Lets paint() draw the frame at logical size: 200 pixels at scale 2 cover 100 units.
    m_frame.setDevicePixelRatio(logicalScale);
    // It was built from the previous layers and mask.
    m_pixels.clear();
}

void EarthFrameCache::renderMeshes(const QImage& surface, const QImage& clouds, double spinValue)
{
    m_pixels.clear(); // its untouched pixels are overwritten here
    // A plain copy works because prepare() gives both images the same size and format. It also
    // wipes the previous frame.
    std::memcpy(m_frame.bits(), m_base.constBits(), static_cast<size_t>(m_base.sizeInBytes()));
    const MeshCanvas canvas{&m_frame, &m_clip};
    // The offset falls as the spin grows, which moves the texture to the right, so the globe turns
    // eastwards. The clouds subtract the same spin and keep a constant offset to the surface.
    drawSphereMesh(canvas, MeshBlendMode::SourceOver, m_center, false, surface, 1.0, m_radius,
                   EarthGlobeLayers::surfaceTurnsOffset - spinValue, EarthGlobeLayers::surfaceLatitudeBands,
                   EarthGlobeLayers::surfaceLongitudeSegments, &m_surface);
    drawSphereMesh(canvas, MeshBlendMode::Screen, m_center, true, clouds, EarthGlobeLayers::cloudOpacity,
                   EarthGlobeLayers::cloudRadiusScale * m_radius, EarthGlobeLayers::cloudTurnsOffset - spinValue,
                   EarthGlobeLayers::cloudLatitudeBands, EarthGlobeLayers::cloudLongitudeSegments, &m_clouds);
    QPainter p(&m_frame);
    p.resetTransform();
    // The frame's pixel ratio makes the painter scale by m_scale, and resetTransform does not
    // remove that. The inverse scale cancels it, so the lighting lands pixel on pixel.
    p.scale(1.0 / m_scale, 1.0 / m_scale);
    p.drawImage(QPointF(0, 0), m_lighting);
}

void EarthFrameCache::renderPixels(const QImage& surface, const QImage& clouds, double spinValue)
{
    // The same layers as renderMeshes, at turn 0; the spin only shifts texture u.
    const double cloudRadius = EarthGlobeLayers::cloudRadiusScale * m_radius;
    const TriangleList& surfaceMesh =
        m_surface.mesh({m_center, m_radius, false, 1.0, surface.size(), 0.0}, EarthGlobeLayers::surfaceLatitudeBands,
                      EarthGlobeLayers::surfaceLongitudeSegments);
    const MeshTexture& surfaceTexture = m_surface.texture(surface, m_radius);
    const TriangleList& cloudMesh =
        m_clouds.mesh({m_center, cloudRadius, true, EarthGlobeLayers::cloudOpacity, clouds.size(), 0.0},
                     EarthGlobeLayers::cloudLatitudeBands, EarthGlobeLayers::cloudLongitudeSegments);
    const MeshTexture& cloudTexture = m_clouds.texture(clouds, cloudRadius);
    if (surfaceTexture.isNull() || cloudTexture.isNull())
        return;
    // The mesh() and texture() calls above must come first, since they advance the generations
    // compared here. While nothing changes, a new frame costs just the render call with two new
    // offsets.
    if (m_pixels.isNull() || m_pixelsSurfaceGeneration != m_surface.generation() ||
        m_pixelsCloudGeneration != m_clouds.generation()) {
        m_pixels.build(m_frame, {&m_base, &m_lighting, &m_clip, &surfaceMesh, &surfaceTexture, &cloudMesh, &cloudTexture});
        m_pixelsSurfaceGeneration = m_surface.generation();
        m_pixelsCloudGeneration = m_clouds.generation();
    }
    m_pixels.render(m_frame,
                   meshTextureOffset(surfaceTexture, (EarthGlobeLayers::surfaceTurnsOffset - spinValue) * surface.width()),
                   meshTextureOffset(cloudTexture, (EarthGlobeLayers::cloudTurnsOffset - spinValue) * clouds.width()));
}

EarthFrameCache::Frame EarthFrameCache::render(const QImage& surface, const QImage& clouds, double spinValue,
                                               QPointF deviceCenter, double radius, double logicalScale)
{
    // The origin is rounded down and the far edge up, leaving the fractional part of the centre
    // inside the layer. A centre of 100.5 with radius 50 gives origin 47, size 107 and a layer
    // centre of 53.5. Moving the globe by whole pixels changes the origin alone, so prepare() is
    // not repeated.
    const QPoint origin(static_cast<int>(std::floor(deviceCenter.x() - radius - kLayerPadding)),
                        static_cast<int>(std::floor(deviceCenter.y() - radius - kLayerPadding)));
    const QSize size(static_cast<int>(std::ceil(deviceCenter.x() + radius + kLayerPadding)) - origin.x(),
                     static_cast<int>(std::ceil(deviceCenter.y() + radius + kLayerPadding)) - origin.y());
    const QPointF center = deviceCenter - QPointF(origin);
    if (size != m_size || center != m_center || radius != m_radius || logicalScale != m_scale)
        prepare(size, center, radius, logicalScale);

    if (m_path == Path::Mesh)
        renderMeshes(surface, clouds, spinValue);
    else
        renderPixels(surface, clouds, spinValue);
    // The image pointer refers to this cache's own frame, which the next render overwrites.
    return {&m_frame, origin};
}

TexturedEarthPainter::TexturedEarthPainter(QImage surface, QImage clouds, double spinValue)
    : m_surface(std::move(surface)), m_clouds(std::move(clouds)), m_spinValue(spinValue)
{
}

void TexturedEarthPainter::paint(QPainter& canvas, QSizeF size, EarthFrameCache* cache) const
{
    const double r = std::min(size.width(), size.height()) / 2.0;
    if (r <= 0.0 || m_surface.isNull() || m_clouds.isNull())
        return;
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    const QTransform device = canvas.deviceTransform();
    // Aligned means translation plus an equal, positive scale on both axes. Rotation, shear,
    // mirroring or uneven scaling takes the other route.
    const bool aligned = device.type() <= QTransform::TxScale && device.m11() == device.m22() && device.m11() > 0.0;
    // The root of the determinant is the mean scale by area: factors 2 and 8 give 4.
    const double scale = aligned ? device.m11() : std::sqrt(std::abs(device.determinant()));
    // Without alignment the layer is rendered upright at a position independent of the transform,
    // and the canvas rotates it when drawing. A turning canvas therefore does not invalidate the
    // cache as long as the scale stays the same.
    const QPointF deviceCenter = aligned ? device.map(c) : QPointF(r * scale + kLayerPadding, r * scale + kLayerPadding);

    // Declared at this level because frame.image may point into it until drawImage is done.
    EarthFrameCache local;
    EarthFrameCache& frames = cache ? *cache : local;
    const EarthFrameCache::Frame frame = frames.render(m_surface, m_clouds, m_spinValue, deviceCenter, r * scale, scale);
    // The layer's top-left in painter coordinates; with an aligned transform it
    // lands exactly on device pixels, so no resampling happens.
    const QPointF topLeft = c + (QPointF(frame.deviceOrigin) - deviceCenter) / scale;
    canvas.save();
    if (!aligned)
        canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    canvas.drawImage(topLeft, *frame.image);
    canvas.restore();
}

bool TexturedEarthPainter::shouldRepaint(const TexturedEarthPainter& old) const
{
    // Compares image keys instead of pixels, so copies sharing the same data count as equal.
    return m_spinValue != old.m_spinValue || m_surface.cacheKey() != old.m_surface.cacheKey() ||
           m_clouds.cacheKey() != old.m_clouds.cacheKey();
}

} // namespace lumora
