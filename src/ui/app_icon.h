#pragma once
// The application's own icon, drawn from its artwork (icons/lumora_app_icon.svg),
// and the tray's three looks of it.
#include <QIcon>
#include <QImage>
#include <array>

namespace lumora {

// The sizes Windows asks of a program icon (title bar, taskbar, Alt+Tab, Explorer).
inline constexpr std::array<int, 9> appIconSizes = {16, 20, 24, 32, 40, 48, 64, 128, 256};

// The artwork at size x size pixels; a null image when it cannot be read.
QImage renderAppIcon(int size);
// Every size of appIconSizes, rendered once.
QIcon lumoraAppIcon();

// What the notification-area icon shows.
enum class TrayLook { Disconnected, Connecting, Connected };
// The artwork, greyed when disconnected; a pale ring when connecting and a cyan
// dot when connected, in the lower right corner.
QImage renderTrayImage(TrayLook look, int size);
QIcon trayIcon(TrayLook look);

} // namespace lumora
