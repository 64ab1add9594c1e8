#pragma once
// The desktop implementations of the small platform services: the system's
// URL handler, the system clipboard, no haptics, and debug output.
#include "platform/platform_services.h"

namespace lumora {

class DesktopUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> open(QUrl url) override;
};

class SystemClipboard : public Clipboard {
public:
    void setText(const QString& text) override;
};

// Desktops have no selection-click haptic.
class SilentHaptics : public Haptics {
public:
    void selectionClick() override {}
};

class QtDebugOutput : public DebugOutput {
public:
    void write(const QString& line) override;
};

} // namespace lumora
