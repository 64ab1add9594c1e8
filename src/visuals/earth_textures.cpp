#include "visuals/earth_textures.h"

#include <QCoroFuture>
#include <QFuture>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>
#include <memory>

namespace lumora {

QString ImageLoadFailure::text() const
{
    return QStringLiteral("cannot load image %1: %2").arg(m_path, m_reason);
}

EarthTextureCache& EarthTextureCache::shared()
{
    static EarthTextureCache cache;
    return cache;
}

QImage decodeImageFile(const QString& filePath)
{
    QImageReader reader(filePath);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        throw ImageLoadFailure(filePath, reader.errorString());
    return image;
}

QCoro::Task<QImage> loadImage(QString filePath)
{
    // Decoding a 2048 x 1024 texture takes tens of milliseconds of file reading
    // and CPU work, which would stall the animation. Only that work runs on a
    // pool thread; it touches no application state, and its one result comes back
    // to this thread through the future, so all logic stays on the event loop.
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, filePath] {
        try {
            promise->addResult(decodeImageFile(filePath));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}

} // namespace lumora
