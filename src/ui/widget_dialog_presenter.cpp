/*
 * Opens a dialog as an overlay on the host window and gives the caller the session it shares with
 * that overlay. The overlays are remembered in opening order through guarded pointers, so the
 * topmost is found by searching from the back.
 */
#include "ui/widget_dialog_presenter.h"

#include "ui/dialog_overlay.h"

namespace lumora {

WidgetDialogPresenter::WidgetDialogPresenter(QWidget* host, HapticRunner withHaptic)
    : m_host(host), m_withHaptic(std::move(withHaptic))
{
}

std::shared_ptr<DialogSession> WidgetDialogPresenter::show(DialogSession::Builder builder)
{
    auto session = std::make_shared<DialogSession>(std::move(builder));
    if (!m_host) {
        // No window any more: the dialog is closed at once, without a result.
        session->close();
        return session;
    }
    // Deleted overlays leave null QPointers behind; dropping them keeps the list short.
    m_overlays.removeAll(nullptr);
    m_overlays.append(new DialogOverlay(m_host, session, m_withHaptic));
    return session;
}

DialogOverlay* WidgetDialogPresenter::topOverlay() const
{
    for (auto it = m_overlays.crbegin(); it != m_overlays.crend(); ++it)
        if (*it && (*it)->isVisible() && (*it)->session()->isOpen())
            return *it;
    return nullptr;
}

} // namespace lumora
