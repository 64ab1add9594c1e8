#include "ui/server_choice_row_widget.h"

#include "ui/paint_kit.h"
#include "ui/row_glow.h"
#include "ui/theme.h"

#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int gap = 14;
QFont titleFont() { return uiFont(theme::rowTitlePx, true); }
QFont subtitleFont() { return uiFont(theme::rowSubtitlePx); }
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
    const WrappedText t = wrapText(row_.option.title, titleFont(), textWidth(width), 2);
    const WrappedText s = wrapText(row_.option.subtitle, subtitleFont(), textWidth(width), 2);
    return std::max(theme::serverRowMinHeight, int(t.height() + 2 + s.height()) + 2 * theme::rowPadding);
}

void ServerChoiceRowWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (row_.selected)
        paintGlassPanel(p, box, theme::rowRadius, theme::darkCyanFill, theme::cyan);
    else
        paintGlassPanel(p, box, theme::rowRadius, hovered() ? theme::glassFillHover : theme::glassFill,
                        theme::glassBorder);
    if (pressed())
        p.fillRect(box.adjusted(3, 3, -3, -3), QColor(255, 255, 255, 10));
    const int icon = theme::iconSize;
    radio_.paint(p, QRectF(theme::rowPadding, (box.height() - icon) / 2.0, icon, icon),
                 row_.selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"), icon,
                 QColor::fromRgba(row_.selected ? theme::cyan : theme::textDim));
    const double w = textWidth(width());
    const WrappedText t = wrapText(row_.option.title, titleFont(), w, 2);
    const WrappedText s = wrapText(row_.option.subtitle, subtitleFont(), w, 2);
    const double x = theme::rowPadding + icon + gap;
    const double top = (box.height() - (t.height() + 2 + s.height())) / 2.0;
    p.setPen(QColor::fromRgba(theme::text));
    drawWrappedText(p, t, titleFont(), QPointF(x, top), w);
    p.setPen(QColor::fromRgba(theme::textDim));
    drawWrappedText(p, s, subtitleFont(), QPointF(x, top + t.height() + 2), w);
    if (hasFocus())
        paintFocusRing(p, box, theme::rowRadius);
}

} // namespace lumora
