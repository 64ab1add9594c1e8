#pragma once
// A glass row, 66 high: payments icon, the plan's title over its badge, the price and an arrow.
#include "app/dialog_model.h"
#include "ui/material_icon.h"
#include "ui/tap_control.h"

namespace lumora {

class TariffRowWidget : public TapControl {
    Q_OBJECT
public:
    explicit TariffRowWidget(TariffRow row, QWidget* parent = nullptr);
    const TariffRow& row() const { return m_row; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TariffRow m_row;
    IconImage m_icon, m_arrow;
};

} // namespace lumora
