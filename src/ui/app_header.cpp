/*
 * Paints the title and subtitle as one block centred in the widget, and sets the same texts as
 * accessible name and description, because painted text is invisible to screen readers.
 */
#include "ui/app_header.h"

#include "ui/paint_kit.h"
#include "ui/theme.h"
#include "ui/ui_texts.h"

#include <QFontMetricsF>
#include <QPainter>

namespace lumora {

AppHeader::AppHeader(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(ui_texts::headerTitle);
    setAccessibleDescription(ui_texts::headerSubtitle);
}

void AppHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont title = uiFont(theme::headerTitlePx, true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 5);
    const QFontMetricsF tm(title);
    const QFont subtitle = uiFont(theme::headerSubtitlePx);
    const QFontMetricsF sm(subtitle);
    // With line heights of 30 and 16 in a widget 80 high, total is 50, top is 15 and the subtitle
    // starts at 49.
    const double total = tm.height() + 4 + sm.height();
    const double top = (height() - total) / 2.0;
    const QRectF titleBox(0, top, width(), tm.height());
    // Measured with the letter spacing included, so the gradient spans the lettering and not the
    // whole widget.
    const double textWidth = tm.horizontalAdvance(ui_texts::headerTitle);
    // Neon lettering: magenta into cyan across the name.
    QLinearGradient ink(width() / 2.0 - textWidth / 2.0, 0, width() / 2.0 + textWidth / 2.0, 0);
    ink.setColorAt(0, QColor::fromRgba(theme::magenta));
    ink.setColorAt(1, QColor::fromRgba(theme::cyan));
    p.setFont(title);
    // Text is drawn with the pen, so the gradient has to be the pen's brush.
    p.setPen(QPen(QBrush(ink), 1));
    p.drawText(titleBox, Qt::AlignCenter, ui_texts::headerTitle);
    p.setFont(subtitle);
    p.setPen(QColor::fromRgba(theme::textDim));
    p.drawText(QRectF(0, top + tm.height() + 4, width(), sm.height()), Qt::AlignCenter, ui_texts::headerSubtitle);
}

} // namespace lumora
