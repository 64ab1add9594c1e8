#pragma once
// A dialog row may ask for a glow; the dialog body paints it beneath the row.
#include <QColor>

class QWidget;

namespace lumora {

QColor rowGlowColor(const QWidget* row); // transparent: none
void setRowGlowColor(QWidget* row, const QColor& color);

} // namespace lumora
