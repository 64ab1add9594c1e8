/*
 * Draws a label and its value as wrapped text, or a lone value as a dimmed paragraph. The helpers
 * derive the fonts, the value's left edge and the label's width from the row width. Both
 * heightForWidth and paintEvent go through them, so a change to the geometry belongs in the
 * helpers, or the measured height no longer fits the drawn text.
 */
#include "ui/dialog_line_widget.h"

#include "ui/accessibility.h"
#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int lineLimit = 1000; // a value is never cut
QFont labelFont() { return uiFont(theme::bodyPx); }
QFont valueFont() { return uiFont(theme::bodyPx, true); }
constexpr int minValueWidth = 160;
// Too narrow for the label column beside a readable value: the label goes above it.
bool stacked(const DialogLine& line, int width)
{
    // If 160 px remain beside the label column the two stay side by side; at 159 the label moves
    // above. A line without a label is never stacked.
    return !line.label.isEmpty() && width - theme::dialogLineLabelWidth < minValueWidth;
}
double valueLeft(const DialogLine& line, int width)
{
    return line.label.isEmpty() || stacked(line, width) ? 0 : theme::dialogLineLabelWidth;
}
double labelWidth(const DialogLine& line, int width)
{
    // Beside a value, the label wraps 8 px before the value starts, so the two never touch.
    return stacked(line, width) ? width : valueLeft(line, width) - 8;
}
QFont valueFontFor(const DialogLine& line) { return line.label.isEmpty() ? labelFont() : valueFont(); }
} // namespace

DialogLineWidget::DialogLineWidget(DialogLine line, QWidget* parent) : QWidget(parent), m_line(std::move(line))
{
    installAccessibleInterfaces();
    setAccessibleName(m_line.label.isEmpty() ? m_line.value : m_line.label);
    setAccessibleDescription(m_line.value);
}

int DialogLineWidget::heightForWidth(int width) const
{
    const double left = valueLeft(m_line, width);
    const WrappedText label = wrapText(m_line.label, labelFont(), labelWidth(m_line, width), lineLimit);
    const WrappedText value = wrapText(m_line.value, valueFontFor(m_line), width - left, lineLimit);
    // Stacked texts add up, while side by side the taller one counts. The extra 4 px are 2 above
    // and 2 below the text: 20 and 40 high give 64 stacked and 44 side by side.
    if (stacked(m_line, width))
        return int(label.height() + value.height()) + 4;
    return int(std::max(label.height(), value.height())) + 4;
}

void DialogLineWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double left = valueLeft(m_line, width());
    // Matches the 2 px top margin counted in heightForWidth; a stacked label pushes the value down
    // by its own height.
    double valueTop = 2;
    if (!m_line.label.isEmpty()) {
        const double w = labelWidth(m_line, width());
        const WrappedText label = wrapText(m_line.label, labelFont(), w, lineLimit);
        p.setPen(QColor::fromRgba(theme::textDim));
        drawWrappedText(p, label, labelFont(), QPointF(0, 2), w);
        if (stacked(m_line, width()))
            valueTop += label.height();
    }
    const QFont vf = valueFontFor(m_line);
    const WrappedText value = wrapText(m_line.value, vf, width() - left, lineLimit);
    p.setPen(QColor::fromRgba(m_line.label.isEmpty() ? theme::textDim : theme::text));
    drawWrappedText(p, value, vf, QPointF(left, valueTop), width() - left);
}

} // namespace lumora
