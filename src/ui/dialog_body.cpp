#include "ui/dialog_body.h"

#include "ui/row_glow.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace lumora {

namespace {
int rowHeight(const QWidget* row, int width)
{
    return row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
}
} // namespace

DialogBody::DialogBody(QWidget* parent) : QWidget(parent) {}

void DialogBody::setRows(const QList<QWidget*>& rows)
{
    rows_ = rows;
    glows_.assign(size_t(rows.size()), GlowImage());
    for (QWidget* row : rows)
        row->setParent(this);
    layoutRows();
}

int DialogBody::rowsHeight(int rowWidth) const
{
    int h = 0;
    for (int i = 0; i < rows_.size(); ++i)
        h += rowHeight(rows_[i], rowWidth) + (i ? theme::dialogRowGap : 0);
    return h;
}

void DialogBody::layoutRows()
{
    const int w = width() - 2 * glowRoom;
    int y = glowRoom;
    for (QWidget* row : rows_) {
        const int h = rowHeight(row, w);
        row->setGeometry(glowRoom, y, w, h);
        row->show();
        y += h + theme::dialogRowGap;
    }
}

void DialogBody::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutRows();
}

void DialogBody::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    for (int i = 0; i < rows_.size(); ++i) {
        const QColor glow = rowGlowColor(rows_[i]);
        if (glow.alpha() == 0)
            continue;
        QColor opaque = glow;
        opaque.setAlpha(255);
        // The glow shows around the glass, not through it.
        QPainterPath outside;
        outside.addRect(rect());
        QPainterPath panel;
        panel.addRoundedRect(QRectF(rows_[i]->geometry()), theme::rowRadius, theme::rowRadius);
        p.setClipPath(outside.subtracted(panel));
        glows_[size_t(i)].paint(p, QRectF(rows_[i]->geometry()), theme::rowRadius, theme::rowGlowSigma, opaque,
                                glow.alphaF());
    }
}

} // namespace lumora
