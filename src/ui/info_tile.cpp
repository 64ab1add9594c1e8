/*
 * Draws a round icon badge beside a label and a wrapped value on a glass panel, and tells the
 * layout how high that is for a given width. Measuring, the fit test and painting share
 * textWidth() and the two font helpers, so a change to one of them has to suit all three.
 */
#include "ui/info_tile.h"

#include "ui/accessibility.h"
#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int padding = 14;
constexpr int badge = 38; // the round backing of the icon
constexpr int gap = 12;
QFont labelFont() { return uiFont(theme::tileLabelPx); }
QFont valueFont() { return uiFont(theme::tileValuePx, true); }
} // namespace

InfoTile::InfoTile(QString icon, QString label, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_label(std::move(label))
{
    installAccessibleInterfaces();
    setAccessibleName(m_label);
}

void InfoTile::setValue(const QString& value)
{
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleDescription(value);
    // A new value may wrap to another number of lines, so the layout has to ask for the height
    // again; a repaint alone would keep the old one.
    updateGeometry();
    update();
}

// A tile 200 wide leaves 200 - 28 - 38 - 12 = 122 for text. Below 78 the result is held at 0
// instead of going negative.
double InfoTile::textWidth(int width) const { return std::max(0, width - 2 * padding - badge - gap); }

QStringList InfoTile::valueLines() const { return wrapText(m_value, valueFont(), textWidth(width()), valueMaxLines).lines; }

int InfoTile::heightForWidth(int width) const
{
    const double label = QFontMetricsF(labelFont()).lineSpacing();
    const WrappedText v = wrapText(m_value, valueFont(), textWidth(width), valueMaxLines);
    // The taller of badge and text block decides. If the label took 15 and the value 18, the block
    // would be 35, so the badge's 38 wins and the tile is 66 high.
    return int(std::max<double>(badge, label + 2 + v.height()) + 2 * padding);
}

bool InfoTile::fitsWidth(int width) const
{
    const double w = textWidth(width);
    return fitsWithoutBreaking(m_label, labelFont(), w, 1) && fitsWithoutBreaking(m_value, valueFont(), w, valueMaxLines);
}

void InfoTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlassPanel(p, rect(), theme::tileRadius, theme::glassFill, theme::glassBorder);
    const QRectF badgeRect(padding, (height() - badge) / 2.0, badge, badge);
    QColor ring = QColor::fromRgba(theme::cyan);
    ring.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(badgeRect);
    m_iconImage.paint(p, badgeRect, m_icon, theme::smallIconSize, QColor::fromRgba(theme::cyan));

    const QFont lf = labelFont();
    const QFont vf = valueFont();
    const double w = textWidth(width());
    const double labelHeight = QFontMetricsF(lf).lineSpacing();
    const WrappedText v = wrapText(m_value, vf, w, valueMaxLines);
    const double x = padding + badge + gap;
    // The same sum as in heightForWidth(), here used to centre the text block vertically.
    const double top = (height() - (labelHeight + 2 + v.height())) / 2.0;
    p.setFont(lf);
    p.setPen(QColor::fromRgba(theme::textFaint));
    p.drawText(QRectF(x, top, w, labelHeight), Qt::AlignLeft | Qt::AlignVCenter, m_label);
    p.setPen(QColor::fromRgba(theme::text));
    drawWrappedText(p, v, vf, QPointF(x, top + labelHeight + 2), w);
}

} // namespace lumora
