/*
 * Sets up the styled line edit of a dialog and keeps the string behind the field's text pointer in
 * step with it. The constructor first loads that string and then connects textChanged, so later
 * edits are written back and can be read without the widget.
 */
#include "ui/dialog_text_field_widget.h"

#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QKeyEvent>

namespace lumora {

DialogTextFieldWidget::DialogTextFieldWidget(DialogTextField field, QWidget* parent)
    : QLineEdit(parent), m_field(std::move(field))
{
    setPlaceholderText(m_field.hint);
    setAccessibleName(m_field.hint);
    setFont(uiFont(theme::rowTitlePx + 1));
    setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
    // The pointer may be null: the entry then starts empty and edits are stored nowhere else.
    if (m_field.text)
        setText(*m_field.text);
    setStyleSheet(QStringLiteral(
        "QLineEdit { background: rgba(255,255,255,18); color: white; border: 1px solid rgba(255,255,255,56);"
        " border-radius: 14px; padding: 0 14px; selection-background-color: rgba(0,229,255,110); }"
        "QLineEdit:focus { border: 1px solid #00E5FF; background: rgba(0,229,255,14); }"));
    // The palette's placeholder colour: dimmed white on the dark glass.
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, QColor::fromRgba(theme::textFaint));
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);
    // The connection holds its own copy of the pointer, not a reference to m_field.
    auto text = m_field.text;
    connect(this, &QLineEdit::textChanged, this, [text](const QString& value) {
        if (text)
            *text = value;
    });
}

int DialogTextFieldWidget::heightForWidth(int) const { return theme::textFieldHeight; }

void DialogTextFieldWidget::keyPressEvent(QKeyEvent* event)
{
    // Enter does not submit the code: swallow it here so nothing else acts on it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting stops the key from reaching the overlay, where Enter would activate the main
        // control.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace lumora
