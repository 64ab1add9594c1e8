/*
 * Keeps a row's glow colour in a dynamic property, so any QWidget can carry one.
 */
#include "ui/row_glow.h"

#include <QVariant>
#include <QWidget>

namespace lumora {

namespace {
constexpr const char* property = "lumoraRowGlow";
}

QColor rowGlowColor(const QWidget* row)
{
    // A null row and a row never given a colour both read as transparent.
    const QVariant v = row ? row->property(property) : QVariant();
    return v.isValid() ? v.value<QColor>() : QColor(Qt::transparent);
}

void setRowGlowColor(QWidget* row, const QColor& color) { row->setProperty(property, color); }

} // namespace lumora
