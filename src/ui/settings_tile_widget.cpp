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

SettingsTileWidget::SettingsTileWidget(SettingsTile tile, QWidget* parent) : TapControl(parent), m_tile(std::move(tile))
{
    setAccessibleName(m_tile.title);
    setAccessibleDescription(m_tile.subtitle);
}

double SettingsTileWidget::textWidth(int width) const
{
    // One gap on each side of the text: a tile 320 wide leaves 320 - 28 - 22 - 18 - 28 = 224.
    return std::max(0, width - 2 * theme::rowPadding - theme::iconSize - arrowSize - 2 * gap);
}

int SettingsTileWidget::heightForWidth(int width) const
{
    const RowTexts texts = RowTexts::wrap(m_tile.title, m_tile.subtitle, textWidth(width));
    // Texts 50 high give 78; up to 40 the minimum of 68 applies.
    return std::max(theme::settingsTileMinHeight, int(texts.height()) + 2 * theme::rowPadding);
}

void SettingsTileWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintRowGlass(p, box, hovered(), pressed());
    const int icon = theme::iconSize;
    m_icon.paint(p, QRectF(theme::rowPadding, (box.height() - icon) / 2.0, icon, icon), m_tile.icon, icon,
                QColor::fromRgba(theme::cyan));
    const double w = textWidth(width());
    RowTexts::wrap(m_tile.title, m_tile.subtitle, w).paint(p, theme::rowPadding + icon + gap, w, box.height());
    if (m_tile.leadsOn)
        m_arrow.paint(p, QRectF(box.width() - theme::rowPadding - arrowSize, (box.height() - arrowSize) / 2.0,
                               arrowSize, arrowSize),
                     QStringLiteral("arrow_forward"), arrowSize, QColor::fromRgba(theme::textDim));
    if (hasFocus())
        paintFocusRing(p, box, theme::rowRadius);
}

} // namespace lumora
