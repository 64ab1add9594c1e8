#pragma once
// A server option: dark cyan with a cyan border and glow when selected, glass
// with a faint magenta glow otherwise; a radio mark, title over subtitle.
#include "app/dialog_model.h"
#include "ui/material_icon.h"
#include "ui/tap_control.h"

namespace lumora {

class ServerChoiceRowWidget : public TapControl {
    Q_OBJECT
public:
    explicit ServerChoiceRowWidget(ServerChoiceRow row, QWidget* parent = nullptr);
    const ServerChoiceRow& row() const { return m_row; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double textWidth(int width) const;

    ServerChoiceRow m_row;
    IconImage m_radio;
};

} // namespace lumora
