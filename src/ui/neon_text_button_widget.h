#pragma once
// A flat text button: cyan label when primary, dimmed white otherwise;
// without a handler it is disabled and does nothing.
#include "app/dialog_model.h"
#include "ui/tap_control.h"

namespace lumora {

class NeonTextButtonWidget : public TapControl {
    Q_OBJECT
public:
    explicit NeonTextButtonWidget(NeonTextButton button, QWidget* parent = nullptr);
    const NeonTextButton& button() const { return m_button; }
    // One line wide; narrower, the label wraps between words and the button grows.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QColor labelColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NeonTextButton m_button;
};

} // namespace lumora
