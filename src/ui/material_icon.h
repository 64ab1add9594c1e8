#pragma once
// Material Design icons (rounded style) built into the resources, drawn in one colour.
#include <QColor>
#include <QImage>
#include <QString>

class QPainter;
class QRectF;

namespace lumora {

// The resource path of an icon by its Material name ("bolt").
QString materialIconPath(const QString& name);
bool materialIconExists(const QString& name);

// The icon at `logicalSize` pixels in `color`, for a device pixel ratio; null
// when the icon is unknown.
QImage renderMaterialIcon(const QString& name, int logicalSize, const QColor& color, qreal devicePixelRatio);

// A rendered icon kept by a widget: rendered again only when something changes.
class IconImage {
public:
    void paint(QPainter& painter, const QRectF& target, const QString& name, int logicalSize, const QColor& color);

private:
    QImage image_;
    QString name_;
    int size_ = 0;
    QRgb color_ = 0;
    qreal dpr_ = 0;
};

} // namespace lumora
