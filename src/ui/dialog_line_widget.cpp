#include "ui/dialog_line_widget.h"

#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int lineLimit = 1000; // a value is never cut
QFont labelFont() { return uiFont(theme::bodyPx); }
QFont valueFont() { return uiFont(theme::bodyPx, true); }
double valueLeft(const DialogLine& line) { return line.label.isEmpty() ? 0 : theme::dialogLineLabelWidth; }
QFont valueFontFor(const DialogLine& line) { return line.label.isEmpty() ? labelFont() : valueFont(); }
} // namespace

DialogLineWidget::DialogLineWidget(DialogLine line, QWidget* parent) : QWidget(parent), line_(std::move(line))
{
    setAccessibleName(line_.label.isEmpty() ? line_.value : line_.label);
    setAccessibleDescription(line_.value);
}

int DialogLineWidget::heightForWidth(int width) const
{
    const double left = valueLeft(line_);
    const WrappedText label = wrapText(line_.label, labelFont(), left - 8, lineLimit);
    const WrappedText value = wrapText(line_.value, valueFontFor(line_), width - left, lineLimit);
    return int(std::max(label.height(), value.height())) + 4;
}

void DialogLineWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double left = valueLeft(line_);
    if (!line_.label.isEmpty()) {
        const WrappedText label = wrapText(line_.label, labelFont(), left - 8, lineLimit);
        p.setPen(QColor::fromRgba(theme::textDim));
        drawWrappedText(p, label, labelFont(), QPointF(0, 2), left - 8);
    }
    const QFont vf = valueFontFor(line_);
    const WrappedText value = wrapText(line_.value, vf, width() - left, lineLimit);
    p.setPen(QColor::fromRgba(line_.label.isEmpty() ? theme::textDim : theme::text));
    drawWrappedText(p, value, vf, QPointF(left, 2), width() - left);
}

} // namespace lumora
