/*
 * Shows one diagnostic result as an icon, a label and a value on a glass panel. The value's width
 * is settled first and the label takes what remains. heightForWidth and paintEvent both wrap the
 * texts through these two widths, with the same fonts and line limits; if they differed, the
 * painted text would no longer match the height reported to the layout.
 */
#include "ui/diagnostic_row_widget.h"

#include "ui/accessibility.h"
#include "ui/paint_kit.h"
#include "ui/row_glow.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int gap = 12;
QFont labelFont() { return uiFont(theme::rowTitlePx - 1); }
QFont valueFont() { return uiFont(theme::rowTitlePx - 1, true); }
} // namespace

DiagnosticRowWidget::DiagnosticRowWidget(DiagnosticRow row, QWidget* parent) : QWidget(parent), m_row(std::move(row))
{
    installAccessibleInterfaces();
    setAccessibleName(m_row.label);
    setAccessibleDescription(m_row.value);
    QColor glow = QColor::fromRgba(statusColor(m_row.ok));
    glow.setAlphaF(0.16);
    setRowGlowColor(this, glow);
}

QRgb DiagnosticRowWidget::statusColor(std::optional<bool> ok)
{
    // No verdict is a case of its own, so it must be tested before the value is read.
    if (!ok)
        return theme::diagnosticNeutral;
    return *ok ? theme::cyan : theme::pink;
}

double DiagnosticRowWidget::valueWidth(int width) const
{
    // The space left for both texts. With inner at 300, a value 80 wide gets 81 and the label 219;
    // a value 200 wide is held to 165, leaving 135. The lower bound of 0 covers rows narrower than
    // their padding and icon.
    const double inner = width - 2 * theme::rowPadding - theme::iconSize - 2 * gap;
    const double natural = QFontMetricsF(valueFont()).horizontalAdvance(m_row.value) + 1;
    return std::max(0.0, std::min(natural, inner * 0.55));
}

double DiagnosticRowWidget::labelWidth(int width) const
{
    return std::max(0.0, width - 2 * theme::rowPadding - theme::iconSize - 2 * gap - valueWidth(width));
}

QStringList DiagnosticRowWidget::valueLines() const
{
    // Wraps at the widget's present width, so the result can change after a resize.
    return wrapText(m_row.value, valueFont(), valueWidth(width()), valueMaxLines).lines;
}

int DiagnosticRowWidget::heightForWidth(int width) const
{
    const WrappedText l = wrapText(m_row.label, labelFont(), labelWidth(width), labelMaxLines);
    const WrappedText v = wrapText(m_row.value, valueFont(), valueWidth(width), valueMaxLines);
    return std::max(theme::diagnosticRowMinHeight, int(std::max(l.height(), v.height())) + 2 * theme::rowPadding);
}

void DiagnosticRowWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintGlassPanel(p, box, theme::rowRadius, theme::glassFill, theme::glassBorder);
    const QColor c = QColor::fromRgba(statusColor(m_row.ok));
    const int icon = theme::iconSize;
    m_icon.paint(p, QRectF(theme::rowPadding, (box.height() - icon) / 2.0, icon, icon), m_row.icon, icon, c);
    const double lw = labelWidth(width());
    const double vw = valueWidth(width());
    const WrappedText l = wrapText(m_row.label, labelFont(), lw, labelMaxLines);
    const WrappedText v = wrapText(m_row.value, valueFont(), vw, valueMaxLines);
    p.setPen(QColor::fromRgba(theme::text));
    // Each text is centred vertically by its own height, so a one-line label stays level with the
    // middle of a three-line value.
    drawWrappedText(p, l, labelFont(), QPointF(theme::rowPadding + icon + gap, (box.height() - l.height()) / 2.0), lw);
    p.setPen(c);
    drawWrappedText(p, v, valueFont(), QPointF(box.width() - theme::rowPadding - vw, (box.height() - v.height()) / 2.0),
                    vw, Qt::AlignRight);
}

} // namespace lumora
