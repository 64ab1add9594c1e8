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
    : QWidget(parent), block_(std::move(block)), text_(new QTextEdit(this))
{
    setAccessibleName(block_.label);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setTabChangesFocus(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setFont(textFont());
    text_->document()->setDocumentMargin(0);
    text_->setPlainText(block_.text);
    text_->setAccessibleName(block_.label);
    text_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: #E6FFFFFF; "
                                        "selection-background-color: #6600E5FF; selection-color: white; }"));
    text_->viewport()->setAutoFillBackground(false);
}

int DiagnosticTextBlockWidget::textHeight(int width) const
{
    QTextDocument doc;
    doc.setDefaultFont(textFont());
    doc.setDocumentMargin(0);
    QTextOption option = doc.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setPlainText(block_.text);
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
    text_->setGeometry(theme::rowPadding, top, width() - 2 * theme::rowPadding, textHeight(width()) + 2);
}

void DiagnosticTextBlockWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlassPanel(p, rect(), theme::rowRadius, theme::glassFill, theme::glassBorder);
    p.setFont(labelFont());
    p.setPen(QColor::fromRgba(theme::diagnosticNeutral));
    p.drawText(QRectF(theme::rowPadding, theme::rowPadding, width() - 2 * theme::rowPadding, labelHeight()),
               Qt::AlignLeft | Qt::AlignVCenter, block_.label);
    if (text_->hasFocus())
        paintFocusRing(p, rect(), theme::rowRadius);
}

} // namespace lumora
