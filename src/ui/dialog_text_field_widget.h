#pragma once
// The single-line entry of a dialog: glass look, cyan border while focused, a
// hint, capitals preferred; Enter submits nothing.
#include "app/dialog_model.h"

#include <QLineEdit>

namespace lumora {

class DialogTextFieldWidget : public QLineEdit {
    Q_OBJECT
public:
    explicit DialogTextFieldWidget(DialogTextField field, QWidget* parent = nullptr);
    const DialogTextField& field() const { return m_field; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DialogTextField m_field;
};

} // namespace lumora
