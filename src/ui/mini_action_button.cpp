/*
 * Paints an icon and a wrapped label as one centred group on a glass panel. The height, the fit
 * test, the reported lines and the painting all take the label's width from one helper and use the
 * same font and line limit, so what is measured is what gets drawn.
 */
#include "ui/mini_action_button.h"

#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int padding = 12;
constexpr int gap = 10;
QFont labelFont() { return uiFont(theme::miniLabelPx, true); }
} // namespace

MiniActionButton::MiniActionButton(QString icon, QString label, QWidget* parent)
    : TapControl(parent), m_icon(std::move(icon)), m_label(std::move(label))
{
    // Reads the member because the parameter has already been moved from.
    setAccessibleName(m_label);
}

// What the icon, the gap and both paddings leave for the label. A button too narrow for them gives
// 0, for which wrapText returns no lines and a non-empty label does not fit.
double MiniActionButton::labelWidth(int width) const
{
    return std::max(0, width - 2 * padding - theme::smallIconSize - gap);
}

int MiniActionButton::heightForWidth(int width) const
{
    const WrappedText t = wrapText(m_label, labelFont(), labelWidth(width), labelMaxLines);
    return std::max(theme::miniButtonMinHeight, int(t.height()) + 2 * padding);
}

bool MiniActionButton::fitsWidth(int width) const
{
    return fitsWithoutBreaking(m_label, labelFont(), labelWidth(width), labelMaxLines);
}

QStringList MiniActionButton::labelLines() const
{
    return wrapText(m_label, labelFont(), labelWidth(width()), labelMaxLines).lines;
}

void MiniActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintGlassPanel(p, box, theme::tileRadius, hovered() ? theme::glassFillHover : theme::glassFill,
                    theme::glassBorder);
    if (pressed())
        p.fillRect(box.adjusted(2, 2, -2, -2), QColor(255, 255, 255, 10));
    const QFont f = labelFont();
    const WrappedText t = wrapText(m_label, f, labelWidth(width()), labelMaxLines);
    // The widest line, not the available width, sets the group's size: in a 200 wide box a total
    // of 120 starts the icon at 40.
    double textWidth = 0;
    const QFontMetricsF m(f);
    for (const QString& line : t.lines)
        textWidth = std::max(textWidth, m.horizontalAdvance(line));
    const double total = theme::smallIconSize + gap + textWidth;
    const double x = (box.width() - total) / 2.0;
    const int icon = theme::smallIconSize;
    m_iconImage.paint(p, QRectF(x, (box.height() - icon) / 2.0, icon, icon), m_icon, icon,
                     QColor::fromRgba(theme::magenta).lighter(125));
    p.setPen(QColor::fromRgba(theme::text));
    const Qt::Alignment align = t.lines.size() > 1 ? Qt::AlignLeft : Qt::AlignLeft;
    // The extra pixel keeps rounding from making the box narrower than its widest line.
    drawWrappedText(p, t, f, QPointF(x + icon + gap, (box.height() - t.height()) / 2.0), textWidth + 1, align);
    if (hasFocus())
        paintFocusRing(p, box, theme::tileRadius);
}

} // namespace lumora
