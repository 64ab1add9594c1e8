/*
 * Shared drawing helpers: fonts, glass panels, focus rings, blurred glows and wrapped text. A glow
 * is a rounded rectangle drawn into an image with room around it, blurred once and then reused
 * until its shape, colour or pixel ratio changes. Text is first split into lines by wrapText and
 * then drawn by drawWrappedText, so callers can measure before painting; both need the same font.
 */
#include "ui/paint_kit.h"

#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace lumora {

QFont uiFont(int pixelSize, bool bold)
{
    QFont font;
    QStringList families;
    for (const char* family : theme::fontFamilies)
        families << QString::fromLatin1(family);
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void paintGlassPanel(QPainter& painter, const QRectF& rect, qreal radius, QRgb fill, QRgb border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A one pixel pen is centred on the path, so the half pixel inset makes the border fill whole
    // pixels and stay inside rect.
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // A faint top-lit sheen makes the glass read as glass.
    QLinearGradient sheen(r.topLeft(), r.bottomLeft());
    QColor top = QColor::fromRgba(fill);
    // An alpha of 0.5 becomes 0.8 at the top; 0.7 would give 1.12, so it is capped at 1.
    top.setAlphaF(std::min(1.0, top.alphaF() * 1.6));
    sheen.setColorAt(0, top);
    sheen.setColorAt(1, QColor::fromRgba(fill));
    painter.setBrush(sheen);
    painter.setPen(QPen(QColor::fromRgba(border), 1.0));
    painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(theme::focusRing), 2.0));
    // Half the pen's width of 2, so the ring stays within rect.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

// Room for the blur on each side, in logical pixels: sigma 2.5 gives 8. Rendering and placement
// must both use this value or the glow would shift against its body.
int GlowImage::marginFor(double sigma) { return int(std::ceil(3.0 * sigma)); }

// Returns the cached image, rendering it again when an argument differs. The reference points to
// the member, so a later call with other arguments changes what it shows.
const QImage& GlowImage::get(QSizeF body, qreal radius, double sigma, const QColor& color, qreal dpr)
{
    if (body == m_body && radius == m_radius && sigma == m_sigma && color.rgba() == m_color && dpr == m_dpr &&
        !m_image.isNull())
        return m_image;
    m_body = body;
    m_radius = radius;
    m_sigma = sigma;
    m_color = color.rgba();
    m_dpr = dpr;
    const int margin = marginFor(sigma);
    // A body 100 wide with sigma 4 at ratio 1.5 needs (100 + 24) * 1.5 = 186 device pixels.
    const QSize device(int(std::ceil((body.width() + 2 * margin) * dpr)),
                       int(std::ceil((body.height() + 2 * margin) * dpr)));
    m_image = QImage(device, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    {
        QPainter p(&m_image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(QPointF(margin, margin), body), radius, radius);
    }
    // The blur counts device pixels, so sigma is scaled too; otherwise the glow would look tighter
    // on denser screens.
    blurImage(m_image, sigma * dpr);
    m_image.setDevicePixelRatio(dpr);
    return m_image;
}

void GlowImage::paint(QPainter& painter, const QRectF& body, qreal radius, double sigma, const QColor& color,
                      double opacity)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage& image = get(body.size(), radius, sigma, color, dpr);
    const int margin = marginFor(sigma);
    painter.save();
    // Opacity is applied here and is not part of the cache key, so a pulsing glow needs no new
    // blur. Multiplying keeps any fade the caller has already set.
    painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
    painter.drawImage(QRectF(body.topLeft() - QPointF(margin, margin),
                             QSizeF(body.width() + 2 * margin, body.height() + 2 * margin)),
                      image);
    painter.restore();
}

namespace {

// One box pass of radius r along rows (horizontal) or columns over all four channels.
void boxPass(std::vector<uint32_t>& src, std::vector<uint32_t>& dst, int w, int h, int r, bool horizontal)
{
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> uint32_t& {
            return horizontal ? src[size_t(line) * size_t(w) + size_t(i)] : src[size_t(i) * size_t(w) + size_t(line)];
        };
        auto out = [&](int i) -> uint32_t& {
            return horizontal ? dst[size_t(line) * size_t(w) + size_t(i)] : dst[size_t(i) * size_t(w) + size_t(line)];
        };
        uint32_t sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            // Pixels beyond the ends count as transparent while the divisor stays the full window,
            // so colour fades out at the image's edges.
            if (i < 0 || i >= length)
                return;
            const uint32_t p = at(i);
            // A sign of -1 becomes the largest uint32_t, and modular arithmetic turns the product
            // into a subtraction: 300 with 100 removed gives 200.
            for (int c = 0; c < 4; ++c)
                sum[c] += uint32_t(sign) * ((p >> (8 * c)) & 0xffu);
        };
        for (int i = -r; i <= r; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            uint32_t v = 0;
            // Adding half the window rounds to nearest. A full window of 5 gives (1275 + 2) / 5 =
            // 255, so a channel cannot spill into the next one.
            for (int c = 0; c < 4; ++c)
                v |= ((sum[c] + uint32_t(window / 2)) / uint32_t(window)) << (8 * c);
            out(i) = v;
            // Moves the window one pixel on, making the cost independent of r. The pixel leaving
            // is read from src after its output was written, so src and dst must be different
            // buffers.
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

} // namespace

// Blurs in place, converting to premultiplied ARGB first so that transparent pixels add no colour.
// Setting three box variances equal to sigma squared gives d = sqrt(4 * sigma^2 + 1) and r = (d -
// 1) / 2: sigma 6 gives d of about 12.04 and r 6. The radius is at least 1, so even a tiny
// positive sigma softens the image.
void blurImage(QImage& image, double sigma)
{
    if (sigma <= 0.0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    // Three box passes approximate a Gaussian: each box has variance (d^2-1)/12.
    const int r = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    std::vector<uint32_t> a(size_t(w) * size_t(h)), b(a.size());
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const uint32_t*>(image.constScanLine(y)), w, a.begin() + ptrdiff_t(y) * w);
    // Each round goes from a to b and back, so the result always ends up in a.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(a, b, w, h, r, true);
        boxPass(b, a, w, h, r, false);
    }
    for (int y = 0; y < h; ++y)
        std::copy_n(a.begin() + ptrdiff_t(y) * w, w, reinterpret_cast<uint32_t*>(image.scanLine(y)));
}

WrappedText wrapText(const QString& text, const QFont& font, qreal width, int maxLines)
{
    WrappedText result;
    const QFontMetricsF metrics(font);
    // Set before the early return, so even a result without lines carries the font's line height.
    result.lineHeight = std::ceil(metrics.lineSpacing());
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return result;
    QString laidOut = text;
    // One character replaces one character, so positions in the layout also hold for the original
    // text.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line breaks, so it must be set before the start and length
        // are read.
        line.setLineWidth(width);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    for (int i = 0; i < ranges.size() && i < maxLines; ++i) {
        // With five lines and a limit of 3, the third takes all the text from its start onwards,
        // joined by single spaces and cut with an ellipsis. If the text fits the limit, nothing is
        // elided.
        const bool lastAllowed = i == maxLines - 1 && ranges.size() > maxLines;
        if (lastAllowed) {
            const QString rest = text.mid(ranges[i].first).simplified();
            result.lines << metrics.elidedText(rest, Qt::ElideRight, width);
        } else {
            QString line = text.mid(ranges[i].first, ranges[i].second);
            // Trailing breaks and spaces would count towards the line's width and push centred
            // text to the left.
            while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char(' ')) || line.endsWith(QChar::LineSeparator))
                line.chop(1);
            result.lines << line;
        }
    }
    return result;
}

// Wraps between words only, unlike wrapText, so a word that is too long shows up as a line wider
// than allowed. Explicit line breaks count towards maxLines.
bool fitsWithoutBreaking(const QString& text, const QFont& font, qreal width, int maxLines)
{
    if (text.isEmpty())
        return true;
    if (width <= 0 || maxLines <= 0)
        return false;
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap); // a word too long for a line overflows it
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    bool fits = true;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The small tolerance keeps floating point noise from rejecting a line that fits exactly.
        if (++lines > maxLines || line.naturalTextWidth() > width + 0.01)
            fits = false;
    }
    layout.endLayout();
    return fits;
}

void drawWrappedText(QPainter& painter, const WrappedText& text, const QFont& font, QPointF topLeft, qreal width,
                     Qt::Alignment horizontal)
{
    painter.setFont(font);
    qreal y = topLeft.y();
    for (const QString& line : text.lines) {
        const QRectF box(topLeft.x(), y, width, text.lineHeight);
        // The lines are already broken, so single line mode keeps drawText from breaking them
        // again. The pen is the caller's.
        painter.drawText(box, int(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, line);
        y += text.lineHeight;
    }
}

} // namespace lumora
