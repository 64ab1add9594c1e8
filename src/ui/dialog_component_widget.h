#pragma once
// One widget per dialog component, wired to the component's handler.
#include "app/dialog_model.h"

#include <functional>

class QWidget;

namespace lumora {

// Runs a row's handler after the selection haptic.
using HapticRunner = std::function<void(const Action&)>;

QWidget* createDialogComponentWidget(const DialogComponent& component, const HapticRunner& withHaptic,
                                     QWidget* parent);

} // namespace lumora
