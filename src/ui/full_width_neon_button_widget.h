#pragma once
// A full-width button, 62 high, magenta into cyan, icon and label in black.
#include "app/dialog_model.h"
#include "ui/material_icon.h"
#include "ui/tap_control.h"

namespace lumora {

class FullWidthNeonButtonWidget : public TapControl {
    Q_OBJECT
public:
    explicit FullWidthNeonButtonWidget(FullWidthNeonButton button, QWidget* parent = nullptr);
    const FullWidthNeonButton& button() const { return m_button; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FullWidthNeonButton m_button;
    IconImage m_icon;
};

} // namespace lumora
