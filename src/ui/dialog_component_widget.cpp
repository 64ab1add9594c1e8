/*
 * Builds the widget that shows a dialog component and connects taps to the component's handler.
 * The visitor picks the widget class by the component's type; wire then connects the result if it
 * is a TapControl, and other widgets are returned unwired.
 */
#include "ui/dialog_component_widget.h"

#include "ui/dialog_line_widget.h"
#include "ui/dialog_text_field_widget.h"
#include "ui/diagnostic_row_widget.h"
#include "ui/diagnostic_text_block_widget.h"
#include "ui/full_width_neon_button_widget.h"
#include "ui/neon_text_button_widget.h"
#include "ui/server_choice_row_widget.h"
#include "ui/settings_tile_widget.h"
#include "ui/tariff_row_widget.h"

namespace lumora {

namespace {
// Merges several lambdas into one callable for std::visit. An exact match on a component type
// beats the generic lambda, which therefore serves as the fallback for types not listed.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

void wire(TapControl* control, const DialogComponent& component, const HapticRunner& withHaptic)
{
    const Action handler = componentTapHandler(component);
    if (!handler)
        return;
    // Without a runner the handler is called directly, since calling an empty std::function would
    // throw.
    if (componentTapUsesHaptic(component) && withHaptic) {
        // The handler is captured by value, so the component may go away after this call. The
        // control as context ends the connection when it is destroyed.
        QObject::connect(control, &TapControl::activated, control, [handler, withHaptic] { withHaptic(handler); });
    } else {
        QObject::connect(control, &TapControl::activated, control, [handler] { handler(); });
    }
}
} // namespace

QWidget* createDialogComponentWidget(const DialogComponent& component, const HapticRunner& withHaptic,
                                     QWidget* parent)
{
    QWidget* widget = std::visit(
        Overloaded{
            [&](const DialogLine& c) -> QWidget* { return new DialogLineWidget(c, parent); },
            [&](const NeonTextButton& c) -> QWidget* { return new NeonTextButtonWidget(c, parent); },
            [&](const FullWidthNeonButton& c) -> QWidget* { return new FullWidthNeonButtonWidget(c, parent); },
            [&](const SettingsTile& c) -> QWidget* { return new SettingsTileWidget(c, parent); },
            [&](const DiagnosticRow& c) -> QWidget* { return new DiagnosticRowWidget(c, parent); },
            [&](const DiagnosticTextBlock& c) -> QWidget* { return new DiagnosticTextBlockWidget(c, parent); },
            [&](const TariffRow& c) -> QWidget* { return new TariffRowWidget(c, parent); },
            [&](const ServerChoiceRow& c) -> QWidget* { return new ServerChoiceRowWidget(c, parent); },
            [&](const DialogTextField& c) -> QWidget* { return new DialogTextFieldWidget(c, parent); },
            // A plain paragraph (and any text-only component): dimmed text across the width.
            [&](const auto&) -> QWidget* {
                return new DialogLineWidget(DialogLine{QString(), componentLabel(component)}, parent);
            },
        },
        component);
    // The cast gives null for a widget that is not a TapControl, and wiring is skipped.
    if (auto* control = qobject_cast<TapControl*>(widget))
        wire(control, component, withHaptic);
    return widget;
}

} // namespace lumora
