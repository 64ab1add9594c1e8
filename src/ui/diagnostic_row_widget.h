#pragma once
// A glass row, at least 54 high, glowing faintly in its status colour: icon,
// label (2 lines), value right-aligned (3 lines) in the status colour.
#include "app/dialog_model.h"
#include "ui/material_icon.h"

#include <QWidget>

namespace lumora {

class DiagnosticRowWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int labelMaxLines = 2;
    static constexpr int valueMaxLines = 3;

    explicit DiagnosticRowWidget(DiagnosticRow row, QWidget* parent = nullptr);
    const DiagnosticRow& row() const { return m_row; }
    // Pale cyan without a verdict, cyan when ok, pink when not.
    static QRgb statusColor(std::optional<bool> ok);
    QStringList valueLines() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double valueWidth(int width) const;
    double labelWidth(int width) const;

    DiagnosticRow m_row;
    IconImage m_icon;
};

} // namespace lumora
