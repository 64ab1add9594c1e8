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
constexpr int room = DialogBody::glowRoom;
QFont titleFont() { return uiFont(theme::dialogTitlePx, true); }
} // namespace

int dialogFrameWidth(int windowWidth)
{
    // The side inset narrows towards the smallest window, so that rows keep room for whole words.
    // Both sides are rounded together: a whole-pixel inset per side would make the
    // frame shrink by 2 px where the window grows by 1.
    const int span = 2 * (theme::dialogHorizontalInset - theme::dialogNarrowInset);
    const int insets = std::clamp(2 * theme::dialogNarrowInset + (windowWidth - theme::minWindowWidth) * span /
                                                                     (theme::dialogFullInsetFrom - theme::minWindowWidth),
                                  2 * theme::dialogNarrowInset, 2 * theme::dialogHorizontalInset);
    return std::max(0, std::min(theme::dialogMaxWidth, windowWidth - insets));
}

int dialogFrameHeightLimit(int windowHeight)
{
    return std::max(0, std::min(windowHeight - theme::dialogHeightReserve, theme::dialogMaxHeight));
}

DialogFrame::DialogFrame(const LumoraDialog& dialog, HapticRunner withHaptic, QWidget* parent)
    : QWidget(parent), withHaptic_(std::move(withHaptic))
{
    bodyArea_ = new QScrollArea(this);
    bodyArea_->setFrameShape(QFrame::NoFrame);
    bodyArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bodyArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bodyArea_->setWidgetResizable(false);
    bodyArea_->setFocusPolicy(Qt::NoFocus);
    bodyArea_->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(0,229,255,90); border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    bodyArea_->viewport()->setAutoFillBackground(false);
    bodyContent_ = nullptr;
    actionRow_ = new QWidget(this);
    setDialog(dialog);
}

void DialogFrame::setDialog(const LumoraDialog& dialog)
{
    title_ = dialog.title;
    setAccessibleName(dialog.title);
    // A handler may be running inside one of the old widgets: hide them now, delete them later.
    if (bodyContent_) {
        bodyContent_->hide();
        bodyArea_->takeWidget();
        bodyContent_->deleteLater();
    }
    for (QWidget* w : std::as_const(actions_)) {
        w->hide();
        w->deleteLater();
    }
    auto* body = new DialogBody;
    bodyContent_ = body;
    body_.clear();
    for (const DialogComponent& c : dialog.children)
        body_.append(createDialogComponentWidget(c, withHaptic_, body));
    body->setRows(body_);
    bodyArea_->setWidget(body);
    body->setAutoFillBackground(false);
    actions_.clear();
    for (const DialogComponent& c : dialog.actions) {
        QWidget* w = createDialogComponentWidget(c, withHaptic_, actionRow_);
        w->show();
        actions_.append(w);
    }
    // Reading order for Tab: body rows, then the actions.
    QWidget* previous = nullptr;
    for (QWidget* w : body_ + actions_) {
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
    layoutContent();
    update();
}

int DialogFrame::titleHeight(int width) const
{
    return int(wrapText(title_, titleFont(), width - 2 * pad, 3).height());
}

int DialogFrame::bodyHeight(int innerWidth) const
{
    if (body_.isEmpty())
        return 0;
    return static_cast<DialogBody*>(bodyContent_)->rowsHeight(innerWidth) + 2 * room;
}

QList<QRect> DialogFrame::actionPlaces(int width, int* height) const
{
    QList<QRect> places(actions_.size());
    int total = 0;
    for (qsizetype i = 0; i < actions_.size(); ++i)
        total += actions_[i]->sizeHint().width() + (i ? actionGap : 0);
    if (total <= width) {
        // Side by side at the right end, in list order.
        int x = width;
        for (qsizetype i = actions_.size() - 1; i >= 0; --i) {
            x -= actions_[i]->sizeHint().width();
            places[i] = QRect(x, 0, actions_[i]->sizeHint().width(), theme::textButtonHeight);
            x -= actionGap;
        }
        if (height)
            *height = actions_.isEmpty() ? 0 : theme::textButtonHeight;
        return places;
    }
    // Too wide for one row: one under the other, in list order, still at the right
    // end; a label wider than the row wraps.
    int y = 0;
    for (qsizetype i = 0; i < actions_.size(); ++i) {
        const int w = std::min(actions_[i]->sizeHint().width(), width);
        const int h = std::max(theme::textButtonHeight, actions_[i]->heightForWidth(w));
        places[i] = QRect(width - w, y, w, h);
        y += h + (i + 1 < actions_.size() ? actionGap : 0);
    }
    if (height)
        *height = y;
    return places;
}

int DialogFrame::naturalHeight(int width) const
{
    const int inner = width - 2 * pad;
    const int body = bodyHeight(inner);
    int actionsH = 0;
    actionPlaces(inner, &actionsH);
    // The body's glow room overlaps the gaps around it.
    return pad + titleHeight(width) + (body ? gap + body - 2 * room + gap : gap) + actionsH + pad;
}

QSize DialogFrame::fitTo(QSize window)
{
    const int w = dialogFrameWidth(window.width());
    const int h = std::min(naturalHeight(w), dialogFrameHeightLimit(window.height()));
    resize(w, h);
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
    if (inner <= 0)
        return;
    const int titleH = titleHeight(w);
    int actionsH = 0;
    const QList<QRect> places = actionPlaces(inner, &actionsH);
    for (qsizetype i = 0; i < actions_.size(); ++i)
        actions_[i]->setGeometry(places[i]);
    actionRow_->setGeometry(pad, height() - pad - actionsH, inner, actionsH);
    // The body takes what is left between title and actions, glow room included.
    const int top = pad + titleH + gap - room;
    const int bottom = height() - pad - actionsH - gap + room;
    const int areaH = std::max(0, bottom - top);
    bodyArea_->setGeometry(pad - room, top, inner + 2 * room, areaH);
    bodyArea_->setVisible(!body_.isEmpty());
    if (bodyContent_)
        bodyContent_->resize(inner + 2 * room, bodyHeight(inner));
}

void DialogFrame::ensureVisible(QWidget* widget)
{
    if (!widget || !bodyContent_ || !bodyContent_->isAncestorOf(widget))
        return;
    // The whole row, also when the focus is on a part of it.
    while (widget->parentWidget() != bodyContent_)
        widget = widget->parentWidget();
    bodyArea_->ensureWidgetVisible(widget, 0, room);
}

void DialogFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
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
    p.fillRect(QRectF(box.left() + theme::dialogRadius, box.top(), box.width() - 2 * theme::dialogRadius, 1.5), rule);
    const WrappedText t = wrapText(title_, titleFont(), width() - 2 * pad, 3);
    p.setPen(QColor::fromRgba(theme::magenta));
    drawWrappedText(p, t, titleFont(), QPointF(pad, pad), width() - 2 * pad);
}

} // namespace lumora
