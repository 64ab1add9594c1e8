#pragma once
// Painting shared by the tappable dialog rows: their glass and their title over
// subtitle.
#include "ui/paint_kit.h"

#include <QRectF>
#include <QString>

class QPainter;

namespace lumora {

// Glass, brighter while hovered, dark cyan with a cyan border when selected; a
// faint tint while pressed.
void paintRowGlass(QPainter& painter, const QRectF& box, bool hovered, bool pressed, bool selected = false);

// A bold title over a dimmer subtitle, two lines each at most.
struct RowTexts {
    WrappedText title, subtitle;
    static RowTexts wrap(const QString& title, const QString& subtitle, qreal width);
    qreal height() const { return title.height() + 2 + subtitle.height(); }
    // Drawn from `x`, centred vertically in a row `rowHeight` high.
    void paint(QPainter& painter, qreal x, qreal width, qreal rowHeight) const;
};

} // namespace lumora
