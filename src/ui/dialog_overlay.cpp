/*
 * Covers the host widget with a dimmed backdrop, centres the dialog frame on it and handles focus,
 * keys and outside taps while the session is open. Input that dismisses the dialog only calls
 * close on the session; the session's closed signal then leads to onClosed, which hides the
 * overlay and gives the focus back. A rebuilt signal refills the frame in place, and a resize of
 * the host, seen through an event filter, fits it again.
 */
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

// The focused widget is recorded here, before focusFirst moves the focus into the dialog.
DialogOverlay::DialogOverlay(QWidget* host, std::shared_ptr<DialogSession> session, HapticRunner withHaptic)
    : QWidget(host), m_session(std::move(session)), m_host(host), m_focusBefore(QApplication::focusWidget())
{
    installAccessibleInterfaces();
    setFocusPolicy(Qt::StrongFocus);
    // Keeps mouse events the overlay does not handle from passing on to the host beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    m_frame = new DialogFrame(m_session->dialog(), std::move(withHaptic), this);
    setAccessibleName(m_frame->title());
    host->installEventFilter(this);
    connect(m_session.get(), &DialogSession::rebuilt, this, [this] {
        // The focus stays on the control in the same place of the new content.
        const QList<QWidget*> before = m_frame->bodyWidgets() + m_frame->actionWidgets();
        // The place must be found before setDialog retires the old widgets; -1 means that none of
        // them held the focus.
        qsizetype focused = -1;
        for (qsizetype i = 0; i < before.size(); ++i)
            if (before[i]->isAncestorOf(QApplication::focusWidget()) || before[i] == QApplication::focusWidget())
                focused = i;
        m_frame->setDialog(m_session->dialog());
        fit();
        const QList<QWidget*> after = m_frame->bodyWidgets() + m_frame->actionWidgets();
        // Gives null for -1 and for a place beyond the end of a shorter new list, so both cases
        // fall through to the test of the current focus.
        QWidget* same = after.value(focused);
        if (same && same->isEnabled() && same->focusPolicy() != Qt::NoFocus)
            focus(same, Qt::OtherFocusReason);
        else if (!m_frame->isAncestorOf(QApplication::focusWidget()))
            focusFirst();
    });
    connect(m_session.get(), &DialogSession::closed, this, &DialogOverlay::onClosed);
    fit();
    show();
    raise();
    focusFirst();
}

DialogOverlay::~DialogOverlay()
{
    // The pointer reads null once the host is gone, in which case there is no filter to remove.
    if (m_host)
        m_host->removeEventFilter(this);
}

void DialogOverlay::onClosed()
{
    hide();
    // The earlier widget may have been deleted or hidden while the dialog was open; the focus is
    // then left alone.
    if (m_focusBefore && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    // A handler inside this dialog may still be running.
    deleteLater();
}

void DialogOverlay::fit()
{
    if (!m_host)
        return;
    setGeometry(m_host->rect());
    const QSize frame = m_frame->fitTo(size());
    // Centres the frame: one 500 wide in a window of 1000 starts at 250.
    m_frame->move((width() - frame.width()) / 2, (height() - frame.height()) / 2);
    update();
}

QWidget* DialogOverlay::mainControl() const
{
    const QList<QWidget*> body = m_frame->bodyWidgets();
    const QList<QWidget*> actions = m_frame->actionWidgets();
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
    // With nothing to choose, focusFirst focuses the overlay itself, so Escape and Tab still
    // arrive here.
    return nullptr;
}

void DialogOverlay::focusFirst()
{
    QWidget* main = mainControl();
    focus(main ? main : this, Qt::OtherFocusReason);
}

// Focus changes go through here so that a row scrolled out of view comes into sight; for an action
// or the overlay, ensureVisible does nothing.
void DialogOverlay::focus(QWidget* widget, Qt::FocusReason reason)
{
    widget->setFocus(reason);
    m_frame->ensureVisible(widget);
}

bool DialogOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the event is not consumed, and the host still handles its own resize.
    if (watched == m_host && event->type() == QEvent::Resize)
        fit();
    return QWidget::eventFilter(watched, event);
}

void DialogOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(theme::backdropDim));
    const QRectF box = m_frame->geometry();
    // The glows are shifted in opposite directions, so magenta shows more at the lower left and
    // cyan at the upper right of the frame.
    m_magentaGlow.paint(p, box.translated(-6, 4), theme::dialogRadius, theme::dialogGlowSigma,
                       QColor::fromRgba(theme::magenta), 0.30);
    m_cyanGlow.paint(p, box.translated(6, -4), theme::dialogRadius, theme::dialogGlowSigma, QColor::fromRgba(theme::cyan),
                    0.22);
}

void DialogOverlay::mousePressEvent(QMouseEvent* event)
{
    // Presses that the frame ignores also arrive here, hence the test against its geometry. Both
    // press and release must lie outside: pressing on the title and letting go on the backdrop
    // keeps the dialog open.
    m_pressOutside = !m_frame->geometry().contains(event->position().toPoint());
    event->accept();
}

void DialogOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    const bool outside = !m_frame->geometry().contains(event->position().toPoint());
    event->accept();
    if (m_pressOutside && outside)
        m_session->close();
    // The overlay still exists here even if close has already run onClosed, because that deletes
    // it later.
    m_pressOutside = false;
}

void DialogOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        m_session->close();
        return;
    }
    // Enter that no focused control took (the code field keeps it to itself).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Holding Enter does not activate again, though repeats are still consumed. A text field
        // as main control is not a TapControl, so Enter does nothing then.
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
    // The focus chain is circular and runs through the whole window. The walk normally ends on
    // returning to the focused widget; the count ends it when no widget has the focus and that
    // return never comes.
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
    // True even if no other stop was found, so that Tab is treated as handled and the focus does
    // not leave the dialog.
    return true;
}

} // namespace lumora
