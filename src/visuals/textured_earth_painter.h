#pragma once
// The lit, textured globe: a surface mesh, a cloud mesh composited with screen,
// and light and shade overlays, inside an anti-aliased circle.
#include "visuals/globe_pixel_cache.h"
#include "visuals/mesh_rasterizer.h"
#include "visuals/sphere_mesh.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace lumora {

struct EarthGlobeLayers {
    static constexpr QRgb baseColor = 0xFF020716;
    static constexpr double baseBlurSigma = 0.4;
    static constexpr double surfaceTurnsOffset = 0.17;
    static constexpr int surfaceLatitudeBands = 52;
    static constexpr int surfaceLongitudeSegments = 96;
    static constexpr double cloudTurnsOffset = 0.13;
    static constexpr double cloudOpacity = 0.34;
    static constexpr double cloudRadiusScale = 1.006;
    static constexpr int cloudLatitudeBands = 48;
    static constexpr int cloudLongitudeSegments = 88;
};

// Where a mesh is drawn: a premultiplied image and the circle it is clipped to.
struct MeshCanvas {
    QImage* image = nullptr;
    const CircleClip* clip = nullptr;
};

// Keeps one layer's geometry and reduced texture between frames: positions,
// colours and depths depend only on the size; the spin only shifts texture u.
class SphereMeshCache {
public:
    const TriangleList& mesh(const SphereLayer& layerAtTurnZero, int latitudeBands, int longitudeSegments);
    const MeshTexture& texture(const QImage& image, double radius);
    // Changes whenever the mesh or the texture is rebuilt.
    quint64 generation() const { return m_generation; }

private:
    quint64 m_generation = 0;
    SphereLayer m_key;
    int m_bands = -1, m_segments = -1;
    TriangleList m_mesh;
    MeshTexture m_texture;
    int m_textureLevelWidth = 0;
};

// One textured sphere layer. Without a cache the geometry is built afresh.
void drawSphereMesh(MeshCanvas canvas, MeshBlendMode blendMode, QPointF center, bool isCloudLayer, const QImage& image,
                    double opacity, double radius, double turns, int latitudeBands, int longitudeSegments,
                    SphereMeshCache* cache = nullptr);

// Highlight and limb darkening, soft glow and night side (unclipped; the caller clips).
void drawSurfaceLighting(QPainter& canvas, QPointF center, double radius);

// Per-size state of a globe that is redrawn every frame: its layer image,
// clip, base disc, lighting overlay, the two meshes and their per-pixel work.
class EarthFrameCache {
public:
    // PixelCache shades the rasterized layers once per pixel; Mesh draws the two
    // meshes with drawTriangles and the overlays on top. Both give the same image.
    enum class Path { PixelCache, Mesh };
    void setPath(Path path) { m_path = path; }

    struct Frame {
        const QImage* image = nullptr; // premultiplied, device pixels
        QPoint deviceOrigin;           // where its top-left pixel goes on the device
    };
    // Draws the globe of `radius` device pixels centred at `deviceCenter`.
    Frame render(const QImage& surface, const QImage& clouds, double spinValue, QPointF deviceCenter, double radius,
                 double logicalScale);

private:
    void prepare(QSize size, QPointF center, double radius, double logicalScale);
    void renderMeshes(const QImage& surface, const QImage& clouds, double spinValue);
    void renderPixels(const QImage& surface, const QImage& clouds, double spinValue);

    Path m_path = Path::PixelCache;

    QSize m_size;
    QPointF m_center;
    double m_radius = -1.0, m_scale = 0.0;
    CircleClip m_clip;
    QImage m_base, m_lighting, m_frame;
    SphereMeshCache m_surface, m_clouds;
    GlobePixelCache m_pixels;
    quint64 m_pixelsSurfaceGeneration = 0, m_pixelsCloudGeneration = 0;
};

class TexturedEarthPainter {
public:
    TexturedEarthPainter(QImage surface, QImage clouds, double spinValue);

    // Draws the globe into a box of `size` (painter coordinates) at the origin.
    void paint(QPainter& canvas, QSizeF size, EarthFrameCache* cache = nullptr) const;
    bool shouldRepaint(const TexturedEarthPainter& old) const;

    const QImage& surface() const { return m_surface; }
    const QImage& clouds() const { return m_clouds; }
    double spinValue() const { return m_spinValue; }

private:
    QImage m_surface, m_clouds;
    double m_spinValue;
};

} // namespace lumora
