/*
 * Turns mouse and key input into one activated signal and keeps the hover and press state that
 * derived widgets paint. The event handlers go through setHovered and setPressed, which act only
 * on a real change: they store the flag, ask for a repaint and call interactionChanged. A left
 * press followed by a release inside the control activates it; Enter or Space does so at once,
 * without the pressed state.
 */
#include "ui/tap_control.h"

#include "ui/accessibility.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace lumora {

TapControl::TapControl(QWidget* parent) : QWidget(parent)
{
    installAccessibleInterfaces();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TapControl::activate()
{
    // A handler may close the dialog that owns this control.
    QPointer<TapControl> self(this);
    emit activated();
    if (self)
        update();
}

void TapControl::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    // Stored before the hook runs, so an override reads the new value.
    m_hovered = hovered;
    update();
    interactionChanged();
}

void TapControl::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    update();
    QAccessible::State changed;
    // Names the state that changed, not its new value, so it is true on release as well.
    changed.pressed = true;
    notifyAccessibleState(this, changed);
    interactionChanged();
}

void TapControl::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void TapControl::leaveEvent(QEvent* event)
{
    setHovered(false);
    setPressed(false);
    QWidget::leaveEvent(event);
}

void TapControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setPressed(true);
    event->accept();
}

void TapControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before activate(), as a handler may delete this control.
    setPressed(false);
    event->accept();
    // Dragging off and letting go outside cancels the tap.
    if (rect().contains(event->position().toPoint()))
        activate();
}

void TapControl::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Holding the key activates once; its repeats go on to QWidget.
        if (!event->isAutoRepeat()) {
            event->accept();
            activate();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void TapControl::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void TapControl::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

} // namespace lumora
