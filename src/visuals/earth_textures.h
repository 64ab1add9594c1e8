#pragma once
// The globe's two textures: their packaged paths, the process-wide cache and
// decoding off the event loop.
#include "platform/failure.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

namespace lumora {

struct EarthTextureAssets {
    static constexpr const char* surface = "assets/earth_surface_2048.png";
    static constexpr const char* clouds = "assets/earth_clouds_2048.jpg";
};

// An image file that is missing or cannot be decoded.
class ImageLoadFailure : public LumoraFailure {
public:
    ImageLoadFailure(QString path, QString reason) : m_path(std::move(path)), m_reason(std::move(reason)) {}
    QString text() const override;
    const QString& path() const { return m_path; }

private:
    QString m_path, m_reason;
};

// Decoded textures shared by every globe. Once set they are never cleared; a
// texture is decoded again only while it is still missing.
class EarthTextureCache {
public:
    // The one process-wide cache (tests may make their own).
    static EarthTextureCache& shared();

    QImage surfaceTexture;
    QImage cloudTexture;

    bool complete() const { return !surfaceTexture.isNull() && !cloudTexture.isNull(); }
};

// Reads and decodes an image file at its full size (first frame); throws ImageLoadFailure.
QImage decodeImageFile(const QString& filePath);

// The same on a pool thread; the coroutine resumes on the caller's thread.
QCoro::Task<QImage> loadImage(QString filePath);

} // namespace lumora
