#pragma once
// A glass tile, at least 68 high: icon, title over subtitle (2 lines each), forward arrow.
#include "app/dialog_model.h"
#include "ui/material_icon.h"
#include "ui/tap_control.h"

namespace lumora {

class SettingsTileWidget : public TapControl {
    Q_OBJECT
public:
    explicit SettingsTileWidget(SettingsTile tile, QWidget* parent = nullptr);
    const SettingsTile& tile() const { return m_tile; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double textWidth(int width) const;

    SettingsTile m_tile;
    IconImage m_icon, m_arrow;
};

} // namespace lumora
