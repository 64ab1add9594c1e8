#pragma once
// The main screen's geometry as pure functions of the window size: wide or
// narrow, the globe size, where the globe and the control column go.
#include <QRectF>
#include <QSizeF>
#include <functional>

namespace lumora {

// The content area is wide enough for the side-by-side layout (after the width cap).
bool isWideLayout(double contentWidth);
// Edge of the square globe area for a content area of this size.
double globeSizeFor(QSizeF contentArea);

struct MainLayout {
    bool wide = true;
    double globeSize = 0;
    QRectF globeSquare;   // the globe's own square
    QRectF globeSlot;     // the part of the content the globe animates (its share or its row)
    QRectF column;        // the control column (without its glow room)
    double contentHeight = 0; // height of the scrolled content; more than the area means scrolling
};

// `columnHeight` answers the control column's height for a width.
MainLayout computeMainLayout(QSizeF contentArea, const std::function<double(double)>& columnHeight);

} // namespace lumora
