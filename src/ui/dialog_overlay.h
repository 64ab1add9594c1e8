#pragma once
// One open dialog over the window: the dimmed backdrop and the frame centred
// on it. A tap outside the frame or Escape closes the session without a
// result. The dialog opens with the focus on its main control, which Enter
// activates; Tab cycles inside the dialog only, scrolling the focused row into
// view; on closing, the focus returns to where it was before.
#include "app/dialog_model.h"
#include "ui/dialog_component_widget.h"
#include "ui/paint_kit.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace lumora {

class DialogFrame;

class DialogOverlay : public QWidget {
    Q_OBJECT
public:
    DialogOverlay(QWidget* host, std::shared_ptr<DialogSession> session, HapticRunner withHaptic);
    ~DialogOverlay() override;

    DialogFrame* frame() const { return m_frame; }
    // The code field the dialog asks to focus, else the first highlighted action,
    // else the selected row, else the first row that can be tapped, else the first action.
    QWidget* mainControl() const;
    const std::shared_ptr<DialogSession>& session() const { return m_session; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    void focusFirst();
    void focus(QWidget* widget, Qt::FocusReason reason);
    void onClosed();

    std::shared_ptr<DialogSession> m_session;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_focusBefore;
    DialogFrame* m_frame;
    bool m_pressOutside = false;
    GlowImage m_magentaGlow, m_cyanGlow;
};

} // namespace lumora
