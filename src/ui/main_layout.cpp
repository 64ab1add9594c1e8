/*
 * Places the globe and the control column by arithmetic alone and keeps nothing between calls. The
 * capped width picks side by side or stacked, the column then reports its height for the width it
 * is given, and that height fixes the content height and the vertical positions. Rectangles are in
 * content coordinates, so they may reach below the visible area.
 */
#include "ui/main_layout.h"

#include "ui/theme.h"

#include <algorithm>

namespace lumora {

bool isWideLayout(double contentWidth)
{
    return std::min(contentWidth, double(theme::contentMaxWidth)) >= theme::wideBreakpoint;
}

double globeSizeFor(QSizeF contentArea)
{
    if (contentArea.width() >= theme::wideBreakpoint)
        return std::min(theme::wideGlobeHeightFactor * contentArea.height(), theme::wideGlobeCap);
    return std::min(theme::narrowGlobeWidthFactor * contentArea.width(), theme::narrowGlobeCap);
}

MainLayout computeMainLayout(QSizeF area, const std::function<double(double)>& columnHeight)
{
    MainLayout layout;
    const double W = area.width(), H = area.height();
    const double w = std::min(W, double(theme::contentMaxWidth));
    const double left = (W - w) / 2.0;
    layout.wide = isWideLayout(w);
    layout.globeSize = std::max(0.0, globeSizeFor(area));
    const double g = layout.globeSize;
    const double pad = theme::columnPadding;
    if (layout.wide) {
        const int shares = theme::globeShares + theme::columnShares;
        const double globeShare = w * theme::globeShares / shares;
        const double columnWidth = w * theme::columnShares / shares - 2 * pad;
        const double columnH = columnHeight(columnWidth);
        layout.contentHeight = std::max(H, columnH + 2 * pad);
        // The globe and the column both centre on this line: in content 600 high, a column of 500
        // starts at 50.
        const double middle = layout.contentHeight / 2.0;
        layout.globeSlot = QRectF(left, 0, globeShare, layout.contentHeight);
        layout.globeSquare = QRectF(left + (globeShare - g) / 2.0, middle - g / 2.0, g, g);
        layout.column = QRectF(left + globeShare + pad, middle - columnH / 2.0, columnWidth, columnH);
    } else {
        const double columnWidth = std::max(0.0, W - 2 * pad);
        const double columnH = columnHeight(columnWidth);
        const double total = g + theme::columnGap + columnH + 2 * pad;
        layout.contentHeight = std::max(H, total);
        // Spare height is split evenly, so H 800 and total 600 give 100 plus pad. When total
        // exceeds H the content starts at pad and grows downwards.
        const double top = std::max(0.0, (H - total) / 2.0) + pad;
        layout.globeSquare = QRectF((W - g) / 2.0, top, g, g);
        layout.globeSlot = QRectF(0, 0, W, top + g + theme::columnGap / 2.0);
        layout.column = QRectF(pad, top + g + theme::columnGap, columnWidth, columnH);
    }
    return layout;
}

} // namespace lumora
