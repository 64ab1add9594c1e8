#pragma once
// Shows the controller's dialogs over the window as widgets.
#include "app/dialog_model.h"
#include "ui/dialog_component_widget.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace lumora {

class DialogOverlay;

class WidgetDialogPresenter : public DialogPresenter {
public:
    WidgetDialogPresenter(QWidget* host, HapticRunner withHaptic);

    std::shared_ptr<DialogSession> show(DialogSession::Builder builder) override;
    // The newest dialog still on screen, or null.
    DialogOverlay* topOverlay() const;

private:
    QPointer<QWidget> m_host;
    HapticRunner m_withHaptic;
    QList<QPointer<DialogOverlay>> m_overlays;
};

} // namespace lumora
