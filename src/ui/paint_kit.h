#pragma once
// Small painting pieces shared by the widgets: fonts, glass panels, glows and
// wrapped text with a line limit.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QStringList>

class QPainter;

namespace lumora {

// The UI font at a pixel size; bold when asked.
QFont uiFont(int pixelSize, bool bold = false);

// A translucent white panel with a thin white border and rounded corners.
void paintGlassPanel(QPainter& painter, const QRectF& rect, qreal radius, QRgb fill, QRgb border);
// The focus outline drawn around a control that has keyboard focus.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius);

// A rounded rectangle of `color` under a Gaussian blur of sigma, as a
// premultiplied image; the body sits `margin()` logical pixels in from each side.
class GlowImage {
public:
    static int marginFor(double sigma);
    // Renders again only when the size, radius, sigma, colour or pixel ratio changed.
    const QImage& get(QSizeF body, qreal radius, double sigma, const QColor& color, qreal dpr);
    // Draws the glow around `body` at `opacity`.
    void paint(QPainter& painter, const QRectF& body, qreal radius, double sigma, const QColor& color,
               double opacity);

private:
    QImage m_image;
    QSizeF m_body;
    qreal m_radius = -1, m_dpr = 0;
    double m_sigma = -1;
    QRgb m_color = 0;
};

// A blur of the alpha-carrying premultiplied image in place (three box passes).
void blurImage(QImage& image, double sigma);

// Text broken into lines that fit `width`, at most `maxLines`; the last line is
// cut with "…" when the text is longer.
struct WrappedText {
    QStringList lines;
    qreal lineHeight = 0;
    qreal height() const { return lines.size() * lineHeight; }
};
WrappedText wrapText(const QString& text, const QFont& font, qreal width, int maxLines);
// Whether the text fits `width` in at most `maxLines` lines, broken only between
// words: no word is split and nothing is cut.
bool fitsWithoutBreaking(const QString& text, const QFont& font, qreal width, int maxLines);
// Draws the lines from `topLeft`, aligned left, centred or right in `width`.
void drawWrappedText(QPainter& painter, const WrappedText& text, const QFont& font, QPointF topLeft, qreal width,
                     Qt::Alignment horizontal = Qt::AlignLeft);

} // namespace lumora
