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
    return !line.label.isEmpty() && width - theme::dialogLineLabelWidth < minValueWidth;
}
double valueLeft(const DialogLine& line, int width)
{
    return line.label.isEmpty() || stacked(line, width) ? 0 : theme::dialogLineLabelWidth;
}
double labelWidth(const DialogLine& line, int width)
{
    return stacked(line, width) ? width : valueLeft(line, width) - 8;
}
QFont valueFontFor(const DialogLine& line) { return line.label.isEmpty() ? labelFont() : valueFont(); }
} // namespace

DialogLineWidget::DialogLineWidget(DialogLine line, QWidget* parent) : QWidget(parent), line_(std::move(line))
{
    installAccessibleInterfaces();
    setAccessibleName(line_.label.isEmpty() ? line_.value : line_.label);
    setAccessibleDescription(line_.value);
}

int DialogLineWidget::heightForWidth(int width) const
{
    const double left = valueLeft(line_, width);
    const WrappedText label = wrapText(line_.label, labelFont(), labelWidth(line_, width), lineLimit);
    const WrappedText value = wrapText(line_.value, valueFontFor(line_), width - left, lineLimit);
    if (stacked(line_, width))
        return int(label.height() + value.height()) + 4;
    return int(std::max(label.height(), value.height())) + 4;
}

void DialogLineWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double left = valueLeft(line_, width());
    double valueTop = 2;
    if (!line_.label.isEmpty()) {
        const double w = labelWidth(line_, width());
        const WrappedText label = wrapText(line_.label, labelFont(), w, lineLimit);
        p.setPen(QColor::fromRgba(theme::textDim));
        drawWrappedText(p, label, labelFont(), QPointF(0, 2), w);
        if (stacked(line_, width()))
            valueTop += label.height();
    }
    const QFont vf = valueFontFor(line_);
    const WrappedText value = wrapText(line_.value, vf, width() - left, lineLimit);
    p.setPen(QColor::fromRgba(line_.label.isEmpty() ? theme::textDim : theme::text));
    drawWrappedText(p, value, vf, QPointF(left, valueTop), width() - left);
}

} // namespace lumora
