/*
 * Paints a plan as a row of fixed height, placing the arrow and price from the right edge and
 * giving the title and badge what is left. The price is measured first and never shortened, so in
 * a narrow row the other two texts are cut with an ellipsis. TapControl supplies the hover, press
 * and focus state read while painting.
 */
#include "ui/tariff_row_widget.h"

#include "ui/row_paint.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int gap = 14;
constexpr int arrowSize = 18;
QFont titleFont() { return uiFont(theme::rowTitlePx, true); }
QFont badgeFont() { return uiFont(theme::rowSubtitlePx); }
QFont priceFont() { return uiFont(theme::rowTitlePx + 2, true); }
} // namespace

TariffRowWidget::TariffRowWidget(TariffRow row, QWidget* parent) : TapControl(parent), m_row(std::move(row))
{
    // The price is part of the name, so screen readers get it together with the title.
    setAccessibleName(m_row.plan.title + QStringLiteral(", ") + m_row.plan.priceLabel());
    setAccessibleDescription(m_row.plan.badge);
}

// The texts stay on one line each instead of wrapping, so the width has no say in the height.
int TariffRowWidget::heightForWidth(int) const { return theme::tariffRowHeight; }

void TariffRowWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintRowGlass(p, box, hovered(), pressed());
    const int icon = theme::iconSize;
    m_icon.paint(p, QRectF(theme::rowPadding, (box.height() - icon) / 2.0, icon, icon), QStringLiteral("payments"), icon,
                QColor::fromRgba(theme::magenta).lighter(130));
    const QString price = m_row.plan.priceLabel();
    const double priceWidth = QFontMetricsF(priceFont()).horizontalAdvance(price) + 2;
    // The price ends 10 pixels before the arrow: at 400 wide, 400 - 14 - 18 - 10 = 358.
    const double right = box.width() - theme::rowPadding - arrowSize - 10;
    p.setFont(priceFont());
    p.setPen(QColor::fromRgba(theme::cyan));
    p.drawText(QRectF(right - priceWidth, 0, priceWidth, box.height()), Qt::AlignRight | Qt::AlignVCenter, price);
    m_arrow.paint(p, QRectF(box.width() - theme::rowPadding - arrowSize, (box.height() - arrowSize) / 2.0, arrowSize,
                           arrowSize),
                 QStringLiteral("arrow_forward"), arrowSize, QColor::fromRgba(theme::textDim));

    const double x = theme::rowPadding + icon + gap;
    // In that row x is 14 + 22 + 14 = 50, so a price 60 wide leaves 358 - 60 - 14 - 50 = 234.
    const double w = std::max(0.0, right - priceWidth - gap - x);
    const QFontMetricsF tm(titleFont()), bm(badgeFont());
    const double top = (box.height() - tm.lineSpacing() - bm.lineSpacing()) / 2.0;
    p.setFont(titleFont());
    p.setPen(QColor::fromRgba(theme::text));
    p.drawText(QRectF(x, top, w, tm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_row.plan.title, Qt::ElideRight, w));
    p.setFont(badgeFont());
    p.setPen(QColor::fromRgba(theme::textDim));
    p.drawText(QRectF(x, top + tm.lineSpacing(), w, bm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
               bm.elidedText(m_row.plan.badge, Qt::ElideRight, w));
    if (hasFocus())
        paintFocusRing(p, box, theme::rowRadius);
}

} // namespace lumora
