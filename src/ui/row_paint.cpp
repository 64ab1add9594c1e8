/*
 * Paints the glass and the title-over-subtitle block that dialog rows share. A row wraps its texts
 * at some width, reads the block's height to size itself, then paints at that same width so the
 * line breaks match.
 */
#include "ui/row_paint.h"

#include "ui/theme.h"

#include <QPainter>

namespace lumora {

namespace {
QFont titleFont() { return uiFont(theme::rowTitlePx, true); }
QFont subtitleFont() { return uiFont(theme::rowSubtitlePx); }
} // namespace

void paintRowGlass(QPainter& painter, const QRectF& box, bool hovered, bool pressed, bool selected)
{
    // Selection wins over hover: a selected row looks the same hovered or not.
    if (selected)
        paintGlassPanel(painter, box, theme::rowRadius, theme::darkCyanFill, theme::cyan);
    else
        paintGlassPanel(painter, box, theme::rowRadius, hovered ? theme::glassFillHover : theme::glassFill,
                        theme::glassBorder);
    if (pressed)
        painter.fillRect(box.adjusted(3, 3, -3, -3), QColor(255, 255, 255, 10));
}

RowTexts RowTexts::wrap(const QString& title, const QString& subtitle, qreal width)
{
    return {wrapText(title, titleFont(), width, 2), wrapText(subtitle, subtitleFont(), width, 2)};
}

void RowTexts::paint(QPainter& painter, qreal x, qreal width, qreal rowHeight) const
{
    // A block 40 high in a row 70 high starts at y 15.
    const qreal top = (rowHeight - height()) / 2.0;
    painter.setPen(QColor::fromRgba(theme::text));
    drawWrappedText(painter, title, titleFont(), QPointF(x, top), width);
    painter.setPen(QColor::fromRgba(theme::textDim));
    // These 2 pixels are the ones height() counts, so both must change together.
    drawWrappedText(painter, subtitle, subtitleFont(), QPointF(x, top + title.height() + 2), width);
}

} // namespace lumora
