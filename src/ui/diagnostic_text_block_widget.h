#pragma once
// A glass panel with a label and, below it, text the user can select and copy
// with the platform's usual selection menu.
#include "app/dialog_model.h"

#include <QWidget>

class QLabel;
class QTextEdit;

namespace lumora {

class DiagnosticTextBlockWidget : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticTextBlockWidget(DiagnosticTextBlock block, QWidget* parent = nullptr);
    const DiagnosticTextBlock& block() const { return m_block; }
    QTextEdit* textView() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int textHeight(int width) const;

    DiagnosticTextBlock m_block;
    QTextEdit* m_text;
};

} // namespace lumora
