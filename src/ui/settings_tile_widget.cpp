#include "ui/settings_tile_widget.h"

#include "ui/row_paint.h"
#include "ui/theme.h"

#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int gap = 14;
constexpr int arrowSize = 18;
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
    const RowTexts texts = RowTexts::wrap(tile_.title, tile_.subtitle, textWidth(width));
    return std::max(theme::settingsTileMinHeight, int(texts.height()) + 2 * theme::rowPadding);
}

void SettingsTileWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintRowGlass(p, box, hovered(), pressed());
    const int icon = theme::iconSize;
    icon_.paint(p, QRectF(theme::rowPadding, (box.height() - icon) / 2.0, icon, icon), tile_.icon, icon,
                QColor::fromRgba(theme::cyan));
    const double w = textWidth(width());
    RowTexts::wrap(tile_.title, tile_.subtitle, w).paint(p, theme::rowPadding + icon + gap, w, box.height());
    arrow_.paint(p, QRectF(box.width() - theme::rowPadding - arrowSize, (box.height() - arrowSize) / 2.0, arrowSize,
                           arrowSize),
                 QStringLiteral("arrow_forward"), arrowSize, QColor::fromRgba(theme::textDim));
    if (hasFocus())
        paintFocusRing(p, box, theme::rowRadius);
}

} // namespace lumora
