#include "ui/status_panel.h"

#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QPainter>

namespace lumora {

namespace {
constexpr int titleGap = 6;
QFont titleFont() { return uiFont(theme::statusTitlePx, true); }
QFont subtitleFont() { return uiFont(theme::statusSubtitlePx); }
} // namespace

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {}

void StatusPanel::setContent(const QString& title, const QString& subtitle, QRgb accent)
{
    if (title == title_ && subtitle == subtitle_ && accent == accent_)
        return;
    title_ = title;
    subtitle_ = subtitle;
    accent_ = accent;
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    updateGeometry();
    update();
}

int StatusPanel::heightForWidth(int width) const
{
    const double inner = width - 2 * theme::panelPadding;
    const WrappedText t = wrapText(title_, titleFont(), inner, titleMaxLines);
    const WrappedText s = wrapText(subtitle_, subtitleFont(), inner, subtitleMaxLines);
    return int(2 * theme::panelPadding + t.height() + (s.lines.isEmpty() ? 0 : titleGap + s.height()));
}

QStringList StatusPanel::subtitleLines() const
{
    return wrapText(subtitle_, subtitleFont(), width() - 2 * theme::panelPadding, subtitleMaxLines).lines;
}

void StatusPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintGlassPanel(p, box, theme::panelRadius, theme::glassFill, theme::glassBorder);
    // A short neon rule in the accent colour marks the panel's state.
    QColor accent = QColor::fromRgba(accent_);
    QLinearGradient rule(box.left() + theme::panelRadius, 0, box.right() - theme::panelRadius, 0);
    accent.setAlphaF(0.0);
    rule.setColorAt(0, accent);
    accent.setAlphaF(0.85);
    rule.setColorAt(0.5, accent);
    accent.setAlphaF(0.0);
    rule.setColorAt(1, accent);
    p.fillRect(QRectF(box.left() + theme::panelRadius, box.top(), box.width() - 2 * theme::panelRadius, 1.5), rule);

    const double inner = box.width() - 2 * theme::panelPadding;
    const QFont tf = titleFont();
    const WrappedText t = wrapText(title_, tf, inner, titleMaxLines);
    p.setPen(QColor::fromRgba(accent_));
    drawWrappedText(p, t, tf, QPointF(theme::panelPadding, theme::panelPadding), inner);
    const QFont sf = subtitleFont();
    const WrappedText s = wrapText(subtitle_, sf, inner, subtitleMaxLines);
    p.setPen(QColor::fromRgba(theme::textDim));
    drawWrappedText(p, s, sf, QPointF(theme::panelPadding, theme::panelPadding + t.height() + titleGap), inner);
}

} // namespace lumora
