/*
 * Paints the button as translucent layers over one rounded shape: a horizontal gradient, a light
 * sheen, then a tint while pressed or hovered, with icon and label on top. The pressed, hovered
 * and focused states come from the TapControl base and are read at paint time. The focus ring is
 * drawn last so that no other layer covers it.
 */
#include "ui/full_width_neon_button_widget.h"

#include "ui/paint_kit.h"
#include "ui/row_glow.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace lumora {

namespace {
constexpr int gap = 10;
QFont buttonFont() { return uiFont(theme::rowTitlePx + 1, true); }
} // namespace

FullWidthNeonButtonWidget::FullWidthNeonButtonWidget(FullWidthNeonButton button, QWidget* parent)
    : TapControl(parent), m_button(std::move(button))
{
    setAccessibleName(m_button.label);
    QColor glow = QColor::fromRgba(theme::magenta);
    glow.setAlphaF(0.35);
    setRowGlowColor(this, glow);
}

int FullWidthNeonButtonWidget::heightForWidth(int) const { return theme::fullWidthButtonHeight; }

void FullWidthNeonButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath shape;
    // Half a pixel comes off each side so that the antialiased outline stays inside the widget.
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), theme::rowRadius, theme::rowRadius);
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, QColor::fromRgba(theme::fullWidthGradient[0]));
    fill.setColorAt(1, QColor::fromRgba(theme::fullWidthGradient[1]));
    p.fillPath(shape, fill);
    QLinearGradient sheen(box.topLeft(), box.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 60));
    sheen.setColorAt(0.55, QColor(255, 255, 255, 0));
    p.fillPath(shape, sheen);
    if (pressed())
        p.fillPath(shape, QColor(0, 0, 0, 50));
    else if (hovered())
        p.fillPath(shape, QColor(255, 255, 255, 24));

    const QFont f = buttonFont();
    const double textWidth = QFontMetricsF(f).horizontalAdvance(m_button.label);
    const int icon = theme::iconSize;
    const double total = icon + gap + textWidth;
    // Icon, gap and label are centred as one group: if the box were 300 wide, the icon 24 and the
    // label 100, the total would be 134 and x would be 83. A label too long for the box makes x
    // negative.
    const double x = (box.width() - total) / 2.0;
    const QColor ink = QColor::fromRgba(theme::buttonLabelDark);
    m_icon.paint(p, QRectF(x, (box.height() - icon) / 2.0, icon, icon), m_button.icon, icon, ink);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRectF(x + icon + gap, 0, textWidth + 2, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
               m_button.label);
    if (hasFocus())
        paintFocusRing(p, box, theme::rowRadius);
}

} // namespace lumora
