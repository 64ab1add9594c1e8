#include "ui/widget_dialog_presenter.h"

#include "ui/dialog_overlay.h"

namespace lumora {

WidgetDialogPresenter::WidgetDialogPresenter(QWidget* host, HapticRunner withHaptic)
    : host_(host), withHaptic_(std::move(withHaptic))
{
}

std::shared_ptr<DialogSession> WidgetDialogPresenter::show(DialogSession::Builder builder)
{
    auto session = std::make_shared<DialogSession>(std::move(builder));
    if (!host_) {
        // No window any more: the dialog is closed at once, without a result.
        session->close();
        return session;
    }
    overlays_.removeAll(nullptr);
    overlays_.append(new DialogOverlay(host_, session, withHaptic_));
    return session;
}

DialogOverlay* WidgetDialogPresenter::topOverlay() const
{
    for (auto it = overlays_.crbegin(); it != overlays_.crend(); ++it)
        if (*it && (*it)->isVisible() && (*it)->session()->isOpen())
            return *it;
    return nullptr;
}

} // namespace lumora
