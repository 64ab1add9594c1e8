/*
 * Shows one server option as a tappable row whose selected state picks the glass, radio mark and
 * glow. The constructor puts the glow colour on the widget, where the code that paints beneath the
 * row can read it. heightForWidth and paintEvent wrap the same texts at the same text width, so
 * measured and painted lines agree.
 */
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
    : TapControl(parent), m_row(std::move(row))
{
    setAccessibleName(m_row.option.title);
    setAccessibleDescription(m_row.option.subtitle);
    // Set once here, as nothing in this class changes m_row later.
    QColor glow = QColor::fromRgba(m_row.selected ? theme::cyan : theme::magenta);
    glow.setAlphaF(m_row.selected ? 0.42 : 0.12);
    setRowGlowColor(this, glow);
}

double ServerChoiceRowWidget::textWidth(int width) const
{
    // A row 320 wide leaves 320 - 28 - 22 - 14 = 256 for the text; a very narrow one gives 0, not
    // a negative width.
    return std::max(0, width - 2 * theme::rowPadding - theme::iconSize - gap);
}

int ServerChoiceRowWidget::heightForWidth(int width) const
{
    const RowTexts texts = RowTexts::wrap(m_row.option.title, m_row.option.subtitle, textWidth(width));
    // Texts 50 high need 50 + 28 = 78; up to 42 the minimum of 70 applies.
    return std::max(theme::serverRowMinHeight, int(texts.height()) + 2 * theme::rowPadding);
}

void ServerChoiceRowWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintRowGlass(p, box, hovered(), pressed(), m_row.selected);
    const int icon = theme::iconSize;
    m_radio.paint(p, QRectF(theme::rowPadding, (box.height() - icon) / 2.0, icon, icon),
                 m_row.selected ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"), icon,
                 QColor::fromRgba(m_row.selected ? theme::cyan : theme::textDim));
    const double w = textWidth(width());
    RowTexts::wrap(m_row.option.title, m_row.option.subtitle, w).paint(p, theme::rowPadding + icon + gap, w, box.height());
    if (hasFocus())
        paintFocusRing(p, box, theme::rowRadius);
}

} // namespace lumora
