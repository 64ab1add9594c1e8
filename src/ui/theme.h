#pragma once
// Every colour, size and duration of the window in one place. Sizes are
// logical pixels; colours are ARGB.
#include <QRgb>
#include <chrono>

namespace lumora::theme {

// ---- colours that carry a meaning ----
inline constexpr QRgb cyan = 0xFF00E5FF;
inline constexpr QRgb paleCyan = 0xFFBFF8FF;
inline constexpr QRgb pink = 0xFFFF6A9E;
inline constexpr QRgb magenta = 0xFFFF00B8;
inline constexpr QRgb diagnosticNeutral = 0xFF94F5FF;
inline constexpr QRgb darkCyanFill = 0xFF001A24;
inline constexpr QRgb windowBackground = 0xFF000000;

// Connect button gradients, left to right.
inline constexpr QRgb buttonActive[3] = {0xFF001A24, 0xFF00E5FF, 0xFFBFF8FF};
inline constexpr QRgb buttonInactive[3] = {0xFF1B002D, 0xFFFF00B8, 0xFF00E5FF};
// Full-width dialog button: magenta to cyan.
inline constexpr QRgb fullWidthGradient[2] = {0xFFFF00B8, 0xFF00E5FF};

// ---- glass and text ----
inline constexpr QRgb text = 0xFFFFFFFF;
inline constexpr QRgb textDim = 0x9EFFFFFF;   // dimmed white
inline constexpr QRgb textFaint = 0x70FFFFFF; // labels above values
inline constexpr QRgb glassFill = 0x12FFFFFF;
inline constexpr QRgb glassFillHover = 0x1CFFFFFF;
inline constexpr QRgb glassBorder = 0x29FFFFFF;
inline constexpr QRgb focusRing = 0xFF00E5FF;
inline constexpr QRgb dialogSurface = 0xF20A0612;
inline constexpr QRgb dialogBorder = 0x33FFFFFF;
inline constexpr QRgb backdropDim = 0x8A000000; // the toolkit's usual black at 54 %
inline constexpr QRgb snackSurface = 0xF5181422;
inline constexpr QRgb snackBorder = 0x5500E5FF;
inline constexpr QRgb buttonLabelDark = 0xFF000000;
inline constexpr QRgb scrollHandle = 0x5500E5FF;

// ---- type (pixel sizes) ----
inline constexpr const char* fontFamilies[] = {"Segoe UI", "DejaVu Sans"};
inline constexpr int headerTitlePx = 30;
inline constexpr int headerSubtitlePx = 14;
inline constexpr int statusTitlePx = 24;
inline constexpr int statusSubtitlePx = 15;
inline constexpr int tileLabelPx = 12;
inline constexpr int tileValuePx = 17;
inline constexpr int connectLabelPx = 22;
inline constexpr int miniLabelPx = 14;
inline constexpr int dialogTitlePx = 21;
inline constexpr int rowTitlePx = 15;
inline constexpr int rowSubtitlePx = 13;
inline constexpr int bodyPx = 14;
inline constexpr int textButtonPx = 15;
inline constexpr int snackPx = 14;

// ---- main screen layout ----
inline constexpr int windowMargin = 20;
inline constexpr int headerHeight = 78;
inline constexpr int contentMaxWidth = 1120;
inline constexpr int wideBreakpoint = 980;
inline constexpr int globeShares = 11;
inline constexpr int columnShares = 10;
inline constexpr double wideGlobeHeightFactor = 0.62;
inline constexpr double wideGlobeCap = 430;
inline constexpr double narrowGlobeWidthFactor = 0.86;
inline constexpr double narrowGlobeCap = 330;
inline constexpr int columnGap = 12;
inline constexpr int columnPadding = 8; // around the column inside its share
inline constexpr int panelRadius = 20;
inline constexpr int panelPadding = 16;
inline constexpr int tileRadius = 18;
inline constexpr int iconSize = 22;
inline constexpr int smallIconSize = 20;
inline constexpr int connectButtonHeight = 76;
inline constexpr int connectButtonRadius = 24;
inline constexpr int connectIconSize = 28;
inline constexpr int glowMargin = 18; // room around the connect button for its glow
inline constexpr double glowSigma = 9.0;
inline constexpr double outerGlowBase = 0.38, outerGlowPulse = 0.16;
inline constexpr double innerGlowBase = 0.18, innerGlowPulse = 0.08;
inline constexpr int miniButtonMinHeight = 52;
inline constexpr int minWindowWidth = 320;
inline constexpr int minWindowHeight = 360;
inline constexpr int defaultWindowWidth = 1280;
inline constexpr int defaultWindowHeight = 800;
inline constexpr int scrollBarWidth = 6;

// ---- dialog kit ----
inline constexpr int dialogMaxWidth = 500;
inline constexpr int dialogMaxHeight = 680;
inline constexpr int dialogHeightReserve = 64;  // window height minus this is the other limit
inline constexpr int dialogHorizontalInset = 40; // to the window's sides
inline constexpr int dialogNarrowInset = 12;     // in the narrowest window, growing to the above
inline constexpr int dialogFullInsetFrom = 400;  // window width
inline constexpr int dialogRadius = 26;
inline constexpr int dialogPadding = 22;
inline constexpr int dialogGap = 14;
inline constexpr int dialogRowGap = 10;
inline constexpr int dialogGlow = 24;
inline constexpr double dialogGlowSigma = 12.0;
inline constexpr int fullWidthButtonHeight = 62;
inline constexpr int settingsTileMinHeight = 68;
inline constexpr int diagnosticRowMinHeight = 54;
inline constexpr int tariffRowHeight = 66;
inline constexpr int serverRowMinHeight = 70;
inline constexpr int rowRadius = 16;
inline constexpr int rowPadding = 14;
inline constexpr int dialogLineLabelWidth = 150;
inline constexpr int textButtonHeight = 40;
inline constexpr int textFieldHeight = 48;
inline constexpr int rowGlowMargin = 8;
inline constexpr double rowGlowSigma = 5.0;

// ---- message bar ----
inline constexpr int snackMaxWidth = 560;
inline constexpr int snackBottom = 24;
inline constexpr int snackRadius = 12;

// ---- motion ----
// 20 frames a second: the globe's equator moves under 1 px a frame (about 12 px/s
// at 1280 x 800) and the halo under 2 of 255 levels, so motion stays smooth.
inline constexpr std::chrono::milliseconds frameInterval{50};
inline constexpr std::chrono::milliseconds decorationChange{260};
// The connect button's hover and press shading fade in and out.
inline constexpr std::chrono::milliseconds hoverChange{150};
inline constexpr std::chrono::milliseconds pressChange{90};
inline constexpr std::chrono::milliseconds snackDisplay{4000};

} // namespace lumora::theme
