#pragma once
// A glass action button: icon and label side by side, centred; the label
// wraps to at most 2 lines. Always enabled.
#include "ui/material_icon.h"
#include "ui/tap_control.h"

namespace lumora {

class MiniActionButton : public TapControl {
    Q_OBJECT
public:
    static constexpr int labelMaxLines = 2;

    MiniActionButton(QString icon, QString label, QWidget* parent = nullptr);
    const QString& label() const { return m_label; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Whether the label shows whole at this width (no word split, nothing cut).
    bool fitsWidth(int width) const;
    // The label as painted at the current width.
    QStringList labelLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double labelWidth(int width) const;

    QString m_icon, m_label;
    IconImage m_iconImage;
};

} // namespace lumora
