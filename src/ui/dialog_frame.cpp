/*
 * Sizes, lays out and paints the frame that holds a dialog's title, scrolling body and actions.
 * setDialog swaps in new widgets and lays them out. fitTo asks naturalHeight for the wanted
 * height, caps it by the window, and layoutContent then gives the body whatever the title and
 * actions leave. Measuring and layout share titleHeight, bodyHeight and actionPlaces, so a change
 * to spacing in one of naturalHeight and layoutContent must be matched in the other.
 */
#include "ui/dialog_frame.h"

#include "ui/dialog_body.h"
#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace lumora {

namespace {
constexpr int pad = 18;
constexpr int gap = 8;
constexpr int actionGap = 6;
// The scroll area reaches this far beyond the inner edges, so that the rows still line up with the
// title and actions.
constexpr int room = DialogBody::glowRoom;
QFont titleFont() { return uiFont(theme::dialogTitlePx, true); }
} // namespace

int dialogFrameWidth(int windowWidth)
{
    // The side inset narrows towards the smallest window, so that rows keep room for whole words.
    // Both sides are rounded together: a whole-pixel inset per side would make the
    // frame shrink by 2 px where the window grows by 1.
    const int span = 2 * (theme::dialogHorizontalInset - theme::dialogNarrowInset);
    // The total of both insets grows linearly with the window between the two theme widths, and
    // the clamp holds it at the end values outside them. Multiplying before dividing keeps the
    // integer division from losing the slope.
    const int insets = std::clamp(2 * theme::dialogNarrowInset + (windowWidth - theme::minWindowWidth) * span /
                                                                     (theme::dialogFullInsetFrom - theme::minWindowWidth),
                                  2 * theme::dialogNarrowInset, 2 * theme::dialogHorizontalInset);
    return std::max(0, std::min(theme::dialogMaxWidth, windowWidth - insets));
}

int dialogFrameHeightLimit(int windowHeight)
{
    // With the header's figures of 64 and 680, a window 700 high allows 636, one 800 high allows
    // 680, and one 50 high gives 0 instead of a negative height.
    return std::max(0, std::min(windowHeight - theme::dialogHeightReserve, theme::dialogMaxHeight));
}

DialogFrame::DialogFrame(const LumoraDialog& dialog, HapticRunner withHaptic, QWidget* parent)
    : QWidget(parent), m_withHaptic(std::move(withHaptic))
{
    m_bodyArea = new QScrollArea(this);
    m_bodyArea->setFrameShape(QFrame::NoFrame);
    m_bodyArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is 6 px wide and the rows end 10 px before the content's right edge, so the bar lies
    // in the glow room and covers no row.
    m_bodyArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content keeps the size that layoutContent gives it; being taller than the viewport is
    // what makes it scroll.
    m_bodyArea->setWidgetResizable(false);
    m_bodyArea->setFocusPolicy(Qt::NoFocus);
    m_bodyArea->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(0,229,255,90); border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    m_bodyArea->viewport()->setAutoFillBackground(false);
    // Must be null before setDialog, which tests it to see whether there is an old body to retire.
    m_bodyContent = nullptr;
    m_actionRow = new QWidget(this);
    setDialog(dialog);
}

void DialogFrame::setDialog(const LumoraDialog& dialog)
{
    m_title = dialog.title;
    setAccessibleName(dialog.title);
    // A handler may be running inside one of the old widgets: hide them now, delete them later.
    if (m_bodyContent) {
        m_bodyContent->hide();
        // Takes the body out of the scroll area's ownership; otherwise setWidget below would
        // delete it at once, perhaps under a running handler.
        m_bodyArea->takeWidget();
        m_bodyContent->deleteLater();
    }
    for (QWidget* w : std::as_const(m_actions)) {
        w->hide();
        w->deleteLater();
    }
    auto* body = new DialogBody;
    m_bodyContent = body;
    // Clears the pointers only: the old rows are children of the old body and are deleted with it.
    m_body.clear();
    for (const DialogComponent& c : dialog.children)
        m_body.append(createDialogComponentWidget(c, m_withHaptic, body));
    body->setRows(m_body);
    m_bodyArea->setWidget(body);
    // Has to follow setWidget, which turns background filling on for the widget it is given.
    body->setAutoFillBackground(false);
    m_actions.clear();
    for (const DialogComponent& c : dialog.actions) {
        QWidget* w = createDialogComponentWidget(c, m_withHaptic, m_actionRow);
        // A child added to a parent that is already visible stays hidden until shown, which
        // matters when the dialog is rebuilt while open.
        w->show();
        m_actions.append(w);
    }
    // Reading order for Tab: body rows, then the actions.
    QWidget* previous = nullptr;
    for (QWidget* w : m_body + m_actions) {
        // The Tab stop of a widget is its focus proxy or itself; if that takes no focus, the last
        // focusable descendant found is used. A widget with none, such as a plain line of text, is
        // skipped.
        QWidget* focusable = w->focusProxy() ? w->focusProxy() : w;
        if (focusable->focusPolicy() == Qt::NoFocus) {
            const auto inner = w->findChildren<QWidget*>();
            focusable = nullptr;
            for (QWidget* child : inner)
                if (child->focusPolicy() != Qt::NoFocus)
                    focusable = child;
            if (!focusable)
                continue;
        }
        if (previous)
            setTabOrder(previous, focusable);
        previous = focusable;
    }
    // Called directly because new content in a frame of unchanged size brings no resize event.
    layoutContent();
    update();
}

int DialogFrame::titleHeight(int width) const
{
    // Three lines at most; paintEvent wraps with the same font, width and limit, so the space kept
    // here matches what is drawn.
    return int(wrapText(m_title, titleFont(), width - 2 * pad, 3).height());
}

int DialogFrame::bodyHeight(int innerWidth) const
{
    if (m_body.isEmpty())
        return 0;
    // The cast holds because setDialog stores nothing but a DialogBody in m_bodyContent.
    return static_cast<DialogBody*>(m_bodyContent)->rowsHeight(innerWidth) + 2 * room;
}

QList<QRect> DialogFrame::actionPlaces(int width, int* height) const
{
    QList<QRect> places(m_actions.size());
    int total = 0;
    // Widths of 100 and 80 need 186 with the gap between them.
    for (qsizetype i = 0; i < m_actions.size(); ++i)
        total += m_actions[i]->sizeHint().width() + (i ? actionGap : 0);
    if (total <= width) {
        // Side by side at the right end, in list order.
        int x = width;
        // Placed from the right end backwards: in a row 300 wide, widths of 100 and 80 put the
        // second action at 220 and the first at 114.
        for (qsizetype i = m_actions.size() - 1; i >= 0; --i) {
            x -= m_actions[i]->sizeHint().width();
            places[i] = QRect(x, 0, m_actions[i]->sizeHint().width(), theme::textButtonHeight);
            x -= actionGap;
        }
        if (height)
            *height = m_actions.isEmpty() ? 0 : theme::textButtonHeight;
        return places;
    }
    // Too wide for one row: one under the other, in list order, still at the right
    // end; a label wider than the row wraps.
    int y = 0;
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        const int w = std::min(m_actions[i]->sizeHint().width(), width);
        // The minimum also covers a widget whose heightForWidth answers -1 because it has no such
        // rule.
        const int h = std::max(theme::textButtonHeight, m_actions[i]->heightForWidth(w));
        places[i] = QRect(width - w, y, w, h);
        y += h + (i + 1 < m_actions.size() ? actionGap : 0);
    }
    if (height)
        *height = y;
    return places;
}

int DialogFrame::naturalHeight(int width) const
{
    const int inner = width - 2 * pad;
    // Rows 200 high give a body of 220. Taking the glow room off again leaves 200 plus a gap of 8
    // on either side, 216 in all; without rows a single gap remains.
    const int body = bodyHeight(inner);
    int actionsH = 0;
    actionPlaces(inner, &actionsH);
    // The body's glow room overlaps the gaps around it.
    return pad + titleHeight(width) + (body ? gap + body - 2 * room + gap : gap) + actionsH + pad;
}

QSize DialogFrame::fitTo(QSize window)
{
    const int w = dialogFrameWidth(window.width());
    // Height cut off by the limit is taken from the body, which then scrolls.
    const int h = std::min(naturalHeight(w), dialogFrameHeightLimit(window.height()));
    resize(w, h);
    // resize sends no event when the size is unchanged, and delays it while the frame is hidden,
    // so the layout is done here as well.
    layoutContent();
    return QSize(w, h);
}

void DialogFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void DialogFrame::layoutContent()
{
    const int w = width();
    const int inner = w - 2 * pad;
    // Too narrow for the padding, as before the first fitTo gives a real width; the children keep
    // their geometry.
    if (inner <= 0)
        return;
    const int titleH = titleHeight(w);
    int actionsH = 0;
    const QList<QRect> places = actionPlaces(inner, &actionsH);
    // Places are relative to the action row, which is pinned to the bottom edge below.
    for (qsizetype i = 0; i < m_actions.size(); ++i)
        m_actions[i]->setGeometry(places[i]);
    m_actionRow->setGeometry(pad, height() - pad - actionsH, inner, actionsH);
    // The body takes what is left between title and actions, glow room included.
    const int top = pad + titleH + gap - room;
    const int bottom = height() - pad - actionsH - gap + room;
    // In a frame 400 high with a title of 24 and actions of 40, the area runs from 40 to 344 and
    // is 304 high. It stops at 0 when title and actions use up the frame.
    const int areaH = std::max(0, bottom - top);
    m_bodyArea->setGeometry(pad - room, top, inner + 2 * room, areaH);
    m_bodyArea->setVisible(!m_body.isEmpty());
    // Full content height, not the visible part, so that the scroll range covers the last row.
    if (m_bodyContent)
        m_bodyContent->resize(inner + 2 * room, bodyHeight(inner));
}

void DialogFrame::ensureVisible(QWidget* widget)
{
    // Actions and the overlay itself lie outside the body and need no scrolling. This test also
    // guarantees that the climb below ends at the body.
    if (!widget || !m_bodyContent || !m_bodyContent->isAncestorOf(widget))
        return;
    // The whole row, also when the focus is on a part of it.
    while (widget->parentWidget() != m_bodyContent)
        widget = widget->parentWidget();
    // The vertical margin brings the row's glow into view with it.
    m_bodyArea->ensureWidgetVisible(widget, 0, room);
}

void DialogFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 px border on whole pixels and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor::fromRgba(theme::dialogBorder), 1));
    p.setBrush(QColor::fromRgba(theme::dialogSurface));
    p.drawRoundedRect(box, theme::dialogRadius, theme::dialogRadius);
    // A neon hairline along the top edge, magenta into cyan.
    QLinearGradient rule(box.left() + theme::dialogRadius, 0, box.right() - theme::dialogRadius, 0);
    rule.setColorAt(0, QColor(255, 0, 184, 0));
    rule.setColorAt(0.3, QColor::fromRgba(theme::magenta));
    rule.setColorAt(0.7, QColor::fromRgba(theme::cyan));
    rule.setColorAt(1, QColor(0, 229, 255, 0));
    // Starts and ends one corner radius in, so the line stays on the straight part of the edge.
    p.fillRect(QRectF(box.left() + theme::dialogRadius, box.top(), box.width() - 2 * theme::dialogRadius, 1.5), rule);
    const WrappedText t = wrapText(m_title, titleFont(), width() - 2 * pad, 3);
    p.setPen(QColor::fromRgba(theme::magenta));
    drawWrappedText(p, t, titleFont(), QPointF(pad, pad), width() - 2 * pad);
}

} // namespace lumora
