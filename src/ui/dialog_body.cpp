/*
 * Stacks the rows of a dialog vertically and paints a soft halo behind those that have a glow
 * colour. setRows adopts the rows and places them; a later resize places them again, and painting
 * reads the geometry that the layout left on the rows. Measuring and placing share one height
 * rule, so a widget made as tall as rowsHeight plus the glow room fits its rows.
 */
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
    m_rows = rows;
    // Entry i belongs to row i; paintEvent indexes both lists together, so they must change
    // together.
    m_glows.assign(size_t(rows.size()), GlowImage());
    for (QWidget* row : rows)
        row->setParent(this);
    layoutRows();
}

int DialogBody::rowsHeight(int rowWidth) const
{
    int h = 0;
    // Gaps go between rows only: three rows count two gaps, and an empty list gives 0.
    for (int i = 0; i < m_rows.size(); ++i)
        h += rowHeight(m_rows[i], rowWidth) + (i ? theme::dialogRowGap : 0);
    return h;
}

void DialogBody::layoutRows()
{
    const int w = width() - 2 * glowRoom;
    int y = glowRoom;
    for (QWidget* row : m_rows) {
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
    for (int i = 0; i < m_rows.size(); ++i) {
        const QColor glow = rowGlowColor(m_rows[i]);
        if (glow.alpha() == 0)
            continue;
        // The colour goes in opaque and its alpha separately as the strength.
        QColor opaque = glow;
        opaque.setAlpha(255);
        // The glow shows around the glass, not through it.
        QPainterPath outside;
        outside.addRect(rect());
        QPainterPath panel;
        panel.addRoundedRect(QRectF(m_rows[i]->geometry()), theme::rowRadius, theme::rowRadius);
        p.setClipPath(outside.subtracted(panel));
        m_glows[size_t(i)].paint(p, QRectF(m_rows[i]->geometry()), theme::rowRadius, theme::rowGlowSigma, opaque,
                                glow.alphaF());
    }
}

} // namespace lumora
