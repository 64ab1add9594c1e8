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
    QImage m_image;
    QString m_name;
    int m_size = 0;
    QRgb m_color = 0;
    qreal m_dpr = 0;
};

} // namespace lumora
