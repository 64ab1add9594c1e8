/*
 * Draws a text button whose background shows only under the pointer or a press. The handler
 * decides at construction whether the button is enabled, and the label colour follows the same
 * test. Measuring and painting wrap the label with the same font, side padding and limit of three
 * lines, so the height matches the text drawn.
 */
#include "ui/neon_text_button_widget.h"

#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace lumora {

namespace {
constexpr int hPadding = 16;
constexpr int vPadding = 8;
constexpr int maxLines = 3;
QFont buttonFont() { return uiFont(theme::textButtonPx, true); }
} // namespace

NeonTextButtonWidget::NeonTextButtonWidget(NeonTextButton button, QWidget* parent)
    : TapControl(parent), m_button(std::move(button))
{
    setAccessibleName(m_button.label);
    // Without a handler the button also leaves the focus chain and shows a plain arrow, so nothing
    // suggests it can be used.
    if (!m_button.onPressed) {
        setEnabled(false);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
}

QSize NeonTextButtonWidget::sizeHint() const
{
    return QSize(int(std::ceil(QFontMetricsF(buttonFont()).horizontalAdvance(m_button.label))) + 2 * hPadding,
                 theme::textButtonHeight);
}

int NeonTextButtonWidget::heightForWidth(int width) const
{
    // A width of 200 leaves 168 for the text; paintEvent must wrap at the same width or lines
    // would not fit the height returned here.
    const WrappedText t = wrapText(m_button.label, buttonFont(), width - 2 * hPadding, maxLines);
    return std::max(theme::textButtonHeight, int(t.height()) + 2 * vPadding);
}

QColor NeonTextButtonWidget::labelColor() const
{
    QColor c = QColor::fromRgba(m_button.primary ? theme::cyan : theme::textDim);
    // Scales the colour's own alpha instead of replacing it, so an already translucent label
    // becomes fainter still.
    if (!m_button.onPressed)
        c.setAlphaF(c.alphaF() * 0.45);
    return c;
}

void NeonTextButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // One line gives fully rounded ends; a taller, wrapped button keeps about the same corners
    // instead of turning into an oval.
    const qreal radius = std::min(box.height(), qreal(theme::textButtonHeight)) / 2;
    if (isEnabled() && (hovered() || pressed())) {
        QColor wash = labelColor();
        wash.setAlphaF(pressed() ? 0.18 : 0.10);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(box, radius, radius);
    }
    const QFont font = buttonFont();
    const WrappedText t = wrapText(m_button.label, font, width() - 2 * hPadding, maxLines);
    p.setPen(labelColor());
    drawWrappedText(p, t, font, QPointF(hPadding, (height() - t.height()) / 2.0), width() - 2 * hPadding,
                    Qt::AlignHCenter);
    if (hasFocus())
        paintFocusRing(p, box, radius);
}

} // namespace lumora
