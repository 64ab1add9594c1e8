#include "ui/neon_text_button_widget.h"

#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace lumora {

namespace {
constexpr int hPadding = 16;
QFont buttonFont() { return uiFont(theme::textButtonPx, true); }
} // namespace

NeonTextButtonWidget::NeonTextButtonWidget(NeonTextButton button, QWidget* parent)
    : TapControl(parent), button_(std::move(button))
{
    setAccessibleName(button_.label);
    if (!button_.onPressed) {
        setEnabled(false);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
}

QSize NeonTextButtonWidget::sizeHint() const
{
    return QSize(int(std::ceil(QFontMetricsF(buttonFont()).horizontalAdvance(button_.label))) + 2 * hPadding,
                 theme::textButtonHeight);
}

QColor NeonTextButtonWidget::labelColor() const
{
    QColor c = QColor::fromRgba(button_.primary ? theme::cyan : theme::textDim);
    if (!button_.onPressed)
        c.setAlphaF(c.alphaF() * 0.45);
    return c;
}

void NeonTextButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isEnabled() && (hovered() || pressed())) {
        QColor wash = labelColor();
        wash.setAlphaF(pressed() ? 0.18 : 0.10);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    p.setFont(buttonFont());
    p.setPen(labelColor());
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, button_.label);
    if (hasFocus())
        paintFocusRing(p, box, box.height() / 2);
}

} // namespace lumora
