#pragma once
// The rows of a dialog stacked top to bottom at full width, with the glow of
// each glowing row painted beneath it. Room for the glows is kept around the rows.
#include "ui/paint_kit.h"

#include <QList>
#include <QWidget>
#include <vector>

namespace lumora {

class DialogBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int glowRoom = 10;

    explicit DialogBody(QWidget* parent = nullptr);
    // Takes the rows as children, in order.
    void setRows(const QList<QWidget*>& rows);
    // Height of the rows and gaps at this row width (the glow room excluded).
    int rowsHeight(int rowWidth) const;
    void layoutRows();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QWidget*> m_rows;
    std::vector<GlowImage> m_glows;
};

} // namespace lumora
