#include "ui/accessibility.h"

#include "ui/connect_button.h"
#include "ui/diagnostic_row_widget.h"
#include "ui/dialog_line_widget.h"
#include "ui/dialog_overlay.h"
#include "ui/info_tile.h"
#include "ui/server_choice_row_widget.h"
#include "ui/snack_bar.h"
#include "ui/status_panel.h"
#include "ui/tap_control.h"

#include <QAccessibleWidget>

namespace lumora {

namespace {

// A tappable control: a button that can be pressed through the interface too.
class TapControlAccessible : public QAccessibleWidget {
public:
    // The role is a parameter so that ServerRowAccessible can reuse the press action and state
    // while reporting a radio button.
    explicit TapControlAccessible(TapControl* control, QAccessible::Role role = QAccessible::Button)
        : QAccessibleWidget(control, role)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = control()->pressed();
        s.hotTracked = control()->hovered();
        return s;
    }

    QStringList actionNames() const override
    {
        // The press action comes first, ahead of what the base class offers, such as setting the
        // focus.
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction())
            return QAccessibleWidget::doAction(name);
        // A press on a disabled widget is dropped silently. Otherwise it goes through the
        // control's own activate.
        if (control()->isEnabled())
            control()->activate();
    }

protected:
    // The cast holds because the constructor accepts nothing but a TapControl.
    TapControl* control() const { return static_cast<TapControl*>(widget()); }
};

// The connect button stays focusable while it ignores taps, so that state is told.
class ConnectButtonAccessible : public TapControlAccessible {
public:
    explicit ConnectButtonAccessible(ConnectButton* button) : TapControlAccessible(button) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = TapControlAccessible::state();
        // Reads the button's look, because the widget itself remains enabled to keep the focus and
        // the base state would not show this.
        if (static_cast<const ConnectButton*>(control())->look().disabled)
            s.disabled = true;
        return s;
    }
};

// One option of the server selector: a radio button, checked and selected when chosen.
class ServerRowAccessible : public TapControlAccessible {
public:
    explicit ServerRowAccessible(ServerChoiceRowWidget* row) : TapControlAccessible(row, QAccessible::RadioButton) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = TapControlAccessible::state();
        const bool selected = static_cast<const ServerChoiceRowWidget*>(control())->row().selected;
        // Set for unchosen rows too, so that a reader can announce them as not checked instead of
        // as having no check state.
        s.checkable = true;
        s.checked = selected;
        s.selectable = true;
        s.selected = selected;
        return s;
    }
};

// The status panel: its title is the name, its subtitle the description, read
// as they are now (the panel announces their changes itself).
class StatusPanelAccessible : public QAccessibleWidget {
public:
    explicit StatusPanelAccessible(StatusPanel* panel) : QAccessibleWidget(panel, QAccessible::StatusBar) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* panel = static_cast<const StatusPanel*>(widget());
        switch (t) {
        case QAccessible::Name:
            return panel->title();
        case QAccessible::Description:
            return panel->subtitle();
        case QAccessible::Value:
            // Read on request with the traffic figures, which send no event.
            return panel->traffic().isEmpty() ? panel->subtitle()
                                              : panel->subtitle() + u'\n' + panel->traffic();
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* lumoraAccessibleFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    // The order of these tests matters: the connect button and the server row are TapControls as
    // well, so testing for TapControl first would give them the plain interface and lose their
    // extra state.
    if (auto* button = qobject_cast<ConnectButton*>(widget))
        return new ConnectButtonAccessible(button);
    if (auto* row = qobject_cast<ServerChoiceRowWidget*>(widget))
        return new ServerRowAccessible(row);
    if (auto* control = qobject_cast<TapControl*>(widget))
        return new TapControlAccessible(control);
    if (auto* panel = qobject_cast<StatusPanel*>(widget))
        return new StatusPanelAccessible(panel);
    // These widgets need only a role. Their name and description come from the accessible texts
    // set on the widget itself.
    if (qobject_cast<InfoTile*>(widget) || qobject_cast<DialogLineWidget*>(widget) ||
        qobject_cast<DiagnosticRowWidget*>(widget))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    if (qobject_cast<SnackBar*>(widget))
        return new QAccessibleWidget(widget, QAccessible::AlertMessage);
    if (qobject_cast<DialogOverlay*>(widget))
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    // Null tells Qt that this factory has no interface for the object, so it can look elsewhere.
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    // The initializer of a function-local static runs once, even with calls from several threads,
    // so the factory is registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(lumoraAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void notifyAccessible(QWidget* widget, QAccessible::Event event)
{
    QAccessibleEvent e(widget, event);
    QAccessible::updateAccessibility(&e);
}

void notifyAccessibleState(QWidget* widget, const QAccessible::State& changed)
{
    // The set bits in changed name the flags that changed, not their new values. The new values
    // are read from the interface's state().
    QAccessibleStateChangeEvent e(widget, changed);
    QAccessible::updateAccessibility(&e);
}

} // namespace lumora
