#include "ui/settings_tile_widget.h"

#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int gap = 14;
constexpr int arrowSize = 18;
QFont titleFont() { return uiFont(theme::rowTitlePx, true); }
QFont subtitleFont() { return uiFont(theme::rowSubtitlePx); }
} // namespace

SettingsTileWidget::SettingsTileWidget(SettingsTile tile, QWidget* parent) : TapControl(parent), tile_(std::move(tile))
{
    setAccessibleName(tile_.title);
    setAccessibleDescription(tile_.subtitle);
}

double SettingsTileWidget::textWidth(int width) const
{
    return std::max(0, width - 2 * theme::rowPadding - theme::iconSize - arrowSize - 2 * gap);
}

int SettingsTileWidget::heightForWidth(int width) const
{
    const WrappedText t = wrapText(tile_.title, titleFont(), textWidth(width), 2);
    const WrappedText s = wrapText(tile_.subtitle, subtitleFont(), textWidth(width), 2);
    return std::max(theme::settingsTileMinHeight, int(t.height() + 2 + s.height()) + 2 * theme::rowPadding);
}

void SettingsTileWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintGlassPanel(p, box, theme::rowRadius, hovered() ? theme::glassFillHover : theme::glassFill,
                    theme::glassBorder);
    if (pressed())
        p.fillRect(box.adjusted(3, 3, -3, -3), QColor(255, 255, 255, 10));
    const int icon = theme::iconSize;
    icon_.paint(p, QRectF(theme::rowPadding, (box.height() - icon) / 2.0, icon, icon), tile_.icon, icon,
                QColor::fromRgba(theme::cyan));
    const double w = textWidth(width());
    const WrappedText t = wrapText(tile_.title, titleFont(), w, 2);
    const WrappedText s = wrapText(tile_.subtitle, subtitleFont(), w, 2);
    const double x = theme::rowPadding + icon + gap;
    const double top = (box.height() - (t.height() + 2 + s.height())) / 2.0;
    p.setPen(QColor::fromRgba(theme::text));
    drawWrappedText(p, t, titleFont(), QPointF(x, top), w);
    p.setPen(QColor::fromRgba(theme::textDim));
    drawWrappedText(p, s, subtitleFont(), QPointF(x, top + t.height() + 2), w);
    arrow_.paint(p, QRectF(box.width() - theme::rowPadding - arrowSize, (box.height() - arrowSize) / 2.0, arrowSize,
                           arrowSize),
                 QStringLiteral("arrow_forward"), arrowSize, QColor::fromRgba(theme::textDim));
    if (hasFocus())
        paintFocusRing(p, box, theme::rowRadius);
}

} // namespace lumora
