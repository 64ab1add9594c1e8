#pragma once
// A label in a fixed-width column and the value filling the rest, wrapping;
// in a row too narrow for both, the label above the value. Without a label
// the value is a paragraph across the whole width.
#include "app/dialog_model.h"

#include <QWidget>

namespace lumora {

class DialogLineWidget : public QWidget {
    Q_OBJECT
public:
    explicit DialogLineWidget(DialogLine line, QWidget* parent = nullptr);
    const DialogLine& line() const { return m_line; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DialogLine m_line;
};

} // namespace lumora
