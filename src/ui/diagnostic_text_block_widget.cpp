/*
 * Shows a labelled block of plain text that can be selected and copied but not edited. The label
 * and the glass panel are painted here, while a child text editor with a transparent background
 * shows the text over them. The editor never scrolls, so the block must be as tall as its wrapped
 * text: textHeight measures that for heightForWidth and again when resizeEvent places the editor.
 */
#include "ui/diagnostic_text_block_widget.h"

#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>

namespace lumora {

namespace {
constexpr int labelGap = 6;
QFont labelFont() { return uiFont(theme::rowSubtitlePx, true); }
QFont textFont() { return uiFont(theme::bodyPx); }
int labelHeight() { return int(std::ceil(QFontMetricsF(labelFont()).lineSpacing())); }
} // namespace

DiagnosticTextBlockWidget::DiagnosticTextBlockWidget(DiagnosticTextBlock block, QWidget* parent)
    : QWidget(parent), m_block(std::move(block)), m_text(new QTextEdit(this))
{
    setAccessibleName(m_block.label);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab moves on to the next control, so keyboard users are not held in the text.
    m_text->setTabChangesFocus(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setFont(textFont());
    m_text->document()->setDocumentMargin(0);
    m_text->setPlainText(m_block.text);
    m_text->setAccessibleName(m_block.label);
    m_text->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: #E6FFFFFF; "
                                        "selection-background-color: #6600E5FF; selection-color: white; }"));
    m_text->viewport()->setAutoFillBackground(false);
}

int DiagnosticTextBlockWidget::textHeight(int width) const
{
    // Measures in a separate document, so any width can be tried without disturbing the visible
    // text. Font, margin and wrap mode must match those set in the constructor, or the measured
    // height would not fit what is shown.
    QTextDocument doc;
    doc.setDefaultFont(textFont());
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setPlainText(m_block.text);
    // A negative text width would mean no wrapping at all to QTextDocument, so very narrow widths
    // are held at 1.
    doc.setTextWidth(std::max(1, width - 2 * theme::rowPadding));
    return int(std::ceil(doc.size().height()));
}

int DiagnosticTextBlockWidget::heightForWidth(int width) const
{
    return 2 * theme::rowPadding + labelHeight() + labelGap + textHeight(width);
}

void DiagnosticTextBlockWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int top = theme::rowPadding + labelHeight() + labelGap;
    // The 2 extra pixels are slack for the last line and come out of the bottom padding.
    m_text->setGeometry(theme::rowPadding, top, width() - 2 * theme::rowPadding, textHeight(width()) + 2);
}

void DiagnosticTextBlockWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlassPanel(p, rect(), theme::rowRadius, theme::glassFill, theme::glassBorder);
    p.setFont(labelFont());
    p.setPen(QColor::fromRgba(theme::diagnosticNeutral));
    p.drawText(QRectF(theme::rowPadding, theme::rowPadding, width() - 2 * theme::rowPadding, labelHeight()),
               Qt::AlignLeft | Qt::AlignVCenter, m_block.label);
    if (m_text->hasFocus())
        paintFocusRing(p, rect(), theme::rowRadius);
}

} // namespace lumora
