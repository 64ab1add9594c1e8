#pragma once
// The dark space backdrop and its fixed star field.
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <vector>

class QPainter;

namespace lumora {

struct Star {
    QPointF center;
    double radius;
    double alpha;
};

// 100 faint stars from a generator seeded with 11 on every paint.
class SpacePainter {
public:
    static constexpr int starCount = 100;
    static constexpr unsigned seed = 11;

    static std::vector<Star> stars(QSizeF size);
    void paint(QPainter& canvas, QSizeF size) const;
    // Stars never move: a new painter repaints only when the area is laid out anew.
    bool shouldRepaint(const SpacePainter&) const { return false; }
};

// The radial backdrop gradient with the star field on top.
class SpaceBackground {
public:
    void paint(QPainter& canvas, QSizeF size) const;
};

// The backdrop kept as an image per size, so animation frames only copy it.
class SpaceBackgroundLayer {
public:
    const QImage& image(QSize size, double devicePixelRatio = 1.0);
    void paint(QPainter& canvas, QSizeF size);

private:
    QImage m_image;
};

} // namespace lumora
