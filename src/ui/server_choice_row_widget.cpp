#include "ui/server_choice_row_widget.h"

#include "ui/row_paint.h"
#include "ui/row_glow.h"
#include "ui/theme.h"

#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int gap = 14;
} // namespace

ServerChoiceRowWidget::ServerChoiceRowWidget(ServerChoiceRow row, QWidget* parent)
    : TapControl(parent), row_(std::move(row))
{
    setAccessibleName(row_.option.title);
    setAccessibleDescription(row_.option.subtitle);
    QColor glow = QColor::fromRgba(row_.selected ? theme::cyan : theme::magenta);
    glow.setAlphaF(row_.selected ? 0.42 : 0.12);
    setRowGlowColor(this, glow);
}

double ServerChoiceRowWidget::textWidth(int width) const
{
    return std::max(0, width - 2 * theme::rowPadding - theme::iconSize - gap);
}

int ServerChoiceRowWidget::heightForWidth(int width) const
{
    const RowTexts texts = RowTexts::wrap(row_.option.title, row_.option.subtitle, textWidth(width));
    return std::max(theme::serverRowMinHeight, int(texts.height()) + 2 * theme::rowPadding);
}

void ServerChoiceRowWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintRowGlass(p, box, hovered(), pressed(), row_.selected);
    const int icon = theme::iconSize;
    radio_.paint(p, QRectF(theme::rowPadding, (box.height() - icon) / 2.0, icon, icon),
                 row_.selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"), icon,
                 QColor::fromRgba(row_.selected ? theme::cyan : theme::textDim));
    const double w = textWidth(width());
    RowTexts::wrap(row_.option.title, row_.option.subtitle, w).paint(p, theme::rowPadding + icon + gap, w, box.height());
    if (hasFocus())
        paintFocusRing(p, box, theme::rowRadius);
}

} // namespace lumora
