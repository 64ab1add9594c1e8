#include "ui/dialog_overlay.h"

#include "ui/accessibility.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_text_field_widget.h"
#include "ui/neon_text_button_widget.h"
#include "ui/server_choice_row_widget.h"
#include "ui/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace lumora {

DialogOverlay::DialogOverlay(QWidget* host, std::shared_ptr<DialogSession> session, HapticRunner withHaptic)
    : QWidget(host), session_(std::move(session)), host_(host), focusBefore_(QApplication::focusWidget())
{
    installAccessibleInterfaces();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);
    frame_ = new DialogFrame(session_->dialog(), std::move(withHaptic), this);
    setAccessibleName(frame_->title());
    host->installEventFilter(this);
    connect(session_.get(), &DialogSession::rebuilt, this, [this] {
        // The focus stays on the control in the same place of the new content.
        const QList<QWidget*> before = frame_->bodyWidgets() + frame_->actionWidgets();
        qsizetype focused = -1;
        for (qsizetype i = 0; i < before.size(); ++i)
            if (before[i]->isAncestorOf(QApplication::focusWidget()) || before[i] == QApplication::focusWidget())
                focused = i;
        frame_->setDialog(session_->dialog());
        fit();
        const QList<QWidget*> after = frame_->bodyWidgets() + frame_->actionWidgets();
        QWidget* same = after.value(focused);
        if (same && same->isEnabled() && same->focusPolicy() != Qt::NoFocus)
            focus(same, Qt::OtherFocusReason);
        else if (!frame_->isAncestorOf(QApplication::focusWidget()))
            focusFirst();
    });
    connect(session_.get(), &DialogSession::closed, this, &DialogOverlay::onClosed);
    fit();
    show();
    raise();
    focusFirst();
}

DialogOverlay::~DialogOverlay()
{
    if (host_)
        host_->removeEventFilter(this);
}

void DialogOverlay::onClosed()
{
    hide();
    if (focusBefore_ && focusBefore_->isVisible())
        focusBefore_->setFocus(Qt::OtherFocusReason);
    // A handler inside this dialog may still be running.
    deleteLater();
}

void DialogOverlay::fit()
{
    if (!host_)
        return;
    setGeometry(host_->rect());
    const QSize frame = frame_->fitTo(size());
    frame_->move((width() - frame.width()) / 2, (height() - frame.height()) / 2);
    update();
}

QWidget* DialogOverlay::mainControl() const
{
    const QList<QWidget*> body = frame_->bodyWidgets();
    const QList<QWidget*> actions = frame_->actionWidgets();
    auto usable = [](QWidget* w) { return w->isEnabled() && w->focusPolicy() != Qt::NoFocus; };
    for (QWidget* w : body)
        if (auto* field = qobject_cast<DialogTextFieldWidget*>(w); field && field->field().autofocus)
            return field;
    for (QWidget* w : actions)
        if (auto* button = qobject_cast<NeonTextButtonWidget*>(w); button && button->button().primary && usable(w))
            return w;
    for (QWidget* w : body)
        if (auto* row = qobject_cast<ServerChoiceRowWidget*>(w); row && row->row().selected)
            return w;
    for (QWidget* w : body)
        if (qobject_cast<TapControl*>(w) && usable(w))
            return w;
    for (QWidget* w : actions)
        if (usable(w))
            return w;
    return nullptr;
}

void DialogOverlay::focusFirst()
{
    QWidget* main = mainControl();
    focus(main ? main : this, Qt::OtherFocusReason);
}

void DialogOverlay::focus(QWidget* widget, Qt::FocusReason reason)
{
    widget->setFocus(reason);
    frame_->ensureVisible(widget);
}

bool DialogOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == host_ && event->type() == QEvent::Resize)
        fit();
    return QWidget::eventFilter(watched, event);
}

void DialogOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(theme::backdropDim));
    const QRectF box = frame_->geometry();
    magentaGlow_.paint(p, box.translated(-6, 4), theme::dialogRadius, theme::dialogGlowSigma,
                       QColor::fromRgba(theme::magenta), 0.30);
    cyanGlow_.paint(p, box.translated(6, -4), theme::dialogRadius, theme::dialogGlowSigma, QColor::fromRgba(theme::cyan),
                    0.22);
}

void DialogOverlay::mousePressEvent(QMouseEvent* event)
{
    pressOutside_ = !frame_->geometry().contains(event->position().toPoint());
    event->accept();
}

void DialogOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    const bool outside = !frame_->geometry().contains(event->position().toPoint());
    event->accept();
    if (pressOutside_ && outside)
        session_->close();
    pressOutside_ = false;
}

void DialogOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        session_->close();
        return;
    }
    // Enter that no focused control took (the code field keeps it to itself).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (auto* main = qobject_cast<TapControl*>(mainControl()); main && !event->isAutoRepeat())
            main->activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DialogOverlay::focusNextPrevChild(bool next)
{
    // Keep Tab inside the dialog: walk the focus chain, skipping what lies outside.
    QWidget* current = QApplication::focusWidget();
    QWidget* candidate = current && isAncestorOf(current) ? current : this;
    for (int guard = 0; guard < 1000; ++guard) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == current)
            break;
        if (candidate != this && isAncestorOf(candidate) && candidate->isVisibleTo(this) && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            focus(candidate, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

} // namespace lumora
