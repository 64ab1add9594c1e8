#pragma once
// What screen readers get from the custom-painted widgets: a role, a name and
// a state through Qt's accessibility interface, a press action for every
// tappable control, and the events that announce status and message changes.
#include <QAccessible>

class QWidget;

namespace lumora {

// Registers the interfaces of the window's own widgets; later calls do nothing.
// Every such widget calls it when it is made, before anything asks for it.
void installAccessibleInterfaces();

// Tells assistive technology that something of `widget` changed.
void notifyAccessible(QWidget* widget, QAccessible::Event event);
void notifyAccessibleState(QWidget* widget, const QAccessible::State& changed);

} // namespace lumora
