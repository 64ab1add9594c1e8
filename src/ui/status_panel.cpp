/*
 * Draws the status panel from three stored strings and an accent colour, and works out the height
 * they need. The setters compare new values with the stored ones, store what changed and then ask
 * for a new layout, a repaint or both. No wrapped text is kept: measuring, painting and the line
 * getters each wrap the strings again for their width. They therefore have to agree on fonts, side
 * padding and line limits, or the layout would reserve room for different lines than those
 * painted.
 */
#include "ui/status_panel.h"

#include "ui/accessibility.h"
#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QPainter>

namespace lumora {

namespace {
constexpr int titleGap = 6;
constexpr int narrowPanel = 300;
constexpr int narrowSidePadding = 8;
QFont titleFont() { return uiFont(theme::statusTitlePx, true); }
QFont subtitleFont() { return uiFont(theme::statusSubtitlePx); }

// In the narrowest windows the text takes some of the side padding, so that the
// longest subtitle still fits its four lines.
int sidePadding(double width) { return width < narrowPanel ? narrowSidePadding : theme::panelPadding; }

// Leaves only what is not a digit, so "9:59" and "10:00" both become ":" and compare equal even
// though the number of digits grew.
QString withoutDigits(QString text)
{
    text.removeIf([](QChar c) { return c.isDigit(); });
    return text;
}
} // namespace

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) { installAccessibleInterfaces(); }

void StatusPanel::setContent(const QString& title, const QString& subtitle, QRgb accent)
{
    if (title == m_title && subtitle == m_subtitle && accent == m_accent)
        return;
    // Both comparisons need the old members, so they come before the assignments. A change of
    // accent alone sets neither flag and only leads to a new layout and repaint.
    const bool titleChanged = title != m_title;
    // A clock ticking in the subtitle every second would drown everything else out.
    const bool subtitleChanged = subtitle != m_subtitle && (titleChanged || withoutDigits(subtitle) != withoutDigits(m_subtitle));
    m_title = title;
    m_subtitle = subtitle;
    m_accent = accent;
    if (titleChanged)
        setAccessibleName(title); // tells screen readers itself
    if (subtitleChanged)
        notifyAccessible(this, QAccessible::DescriptionChanged);
    updateGeometry();
    update();
}

void StatusPanel::setTraffic(const QString& traffic)
{
    if (traffic == m_traffic)
        return;
    // Only going from empty to filled or back alters the height, because heightForWidth reserves
    // the full line count for any traffic that wraps to at least one line.
    const bool shapeChanged = traffic.isEmpty() != m_traffic.isEmpty();
    m_traffic = traffic;
    if (shapeChanged)
        updateGeometry();
    update();
}

int StatusPanel::heightForWidth(int width) const
{
    // The text width jumps at the threshold: a panel 299 wide leaves 299 - 16 = 283, one 300 wide
    // leaves 300 - 32 = 268. The padding above and below stays the same.
    const double inner = width - 2 * sidePadding(width);
    const WrappedText t = wrapText(m_title, titleFont(), inner, titleMaxLines);
    const WrappedText s = wrapText(m_subtitle, subtitleFont(), inner, subtitleMaxLines);
    // Room for the traffic lines as they wrap at this width, so the panel does
    // not change height as the figures change.
    const WrappedText r = wrapText(m_traffic, subtitleFont(), inner, trafficMaxLines);
    return int(2 * theme::panelPadding + t.height() + (s.lines.isEmpty() ? 0 : titleGap + s.height()) +
               (r.lines.isEmpty() ? 0 : titleGap + r.lineHeight * trafficMaxLines));
}

QStringList StatusPanel::trafficLines() const
{
    return wrapText(m_traffic, subtitleFont(), width() - 2 * sidePadding(width()), trafficMaxLines).lines;
}

QStringList StatusPanel::titleLines() const
{
    return wrapText(m_title, titleFont(), width() - 2 * sidePadding(width()), titleMaxLines).lines;
}

QStringList StatusPanel::subtitleLines() const
{
    return wrapText(m_subtitle, subtitleFont(), width() - 2 * sidePadding(width()), subtitleMaxLines).lines;
}

void StatusPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    paintGlassPanel(p, box, theme::panelRadius, theme::glassFill, theme::glassBorder);
    // A short neon rule in the accent colour marks the panel's state.
    QColor accent = QColor::fromRgba(m_accent);
    // The rule starts and ends one corner radius in, clear of the rounded corners: in a box 400
    // wide it runs from 20 to 380 and peaks at 200.
    QLinearGradient rule(box.left() + theme::panelRadius, 0, box.right() - theme::panelRadius, 0);
    accent.setAlphaF(0.0);
    rule.setColorAt(0, accent);
    accent.setAlphaF(0.85);
    rule.setColorAt(0.5, accent);
    accent.setAlphaF(0.0);
    rule.setColorAt(1, accent);
    p.fillRect(QRectF(box.left() + theme::panelRadius, box.top(), box.width() - 2 * theme::panelRadius, 1.5), rule);

    const int side = sidePadding(box.width());
    const double inner = box.width() - 2 * side;
    const QFont tf = titleFont();
    const WrappedText t = wrapText(m_title, tf, inner, titleMaxLines);
    p.setPen(QColor::fromRgba(m_accent));
    drawWrappedText(p, t, tf, QPointF(side, theme::panelPadding), inner);
    const QFont sf = subtitleFont();
    const WrappedText s = wrapText(m_subtitle, sf, inner, subtitleMaxLines);
    p.setPen(QColor::fromRgba(theme::textDim));
    const double subtitleTop = theme::panelPadding + t.height() + titleGap;
    drawWrappedText(p, s, sf, QPointF(side, subtitleTop), inner);
    if (!m_traffic.isEmpty()) {
        const WrappedText r = wrapText(m_traffic, sf, inner, trafficMaxLines);
        p.setPen(QColor::fromRgba(m_accent));
        drawWrappedText(p, r, sf, QPointF(side, subtitleTop + s.height() + titleGap), inner);
    }
}

} // namespace lumora
