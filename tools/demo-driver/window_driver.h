#pragma once
// Drives the window as a person would, with mouse clicks on the widgets found
// by their accessible names: activate the trial, connect, open the hidden
// diagnostics, copy the report, disconnect. Screenshots along the way.
#include <QDir>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class QWidget;

namespace lumora {
class LumoraHome;
}

namespace lumora::demo {

class StatusRecorder;

struct DriveLimits {
    std::chrono::milliseconds start{30000};
    std::chrono::milliseconds dialog{10000};
    std::chrono::milliseconds access{20000};
    std::chrono::milliseconds connect{120000};
    std::chrono::milliseconds disconnect{30000};
    std::chrono::milliseconds report{10000};
    std::chrono::milliseconds updateOffer{5000};
    std::chrono::milliseconds snack{8000};
    // How long a control may stay away or ignore taps before the drive gives up.
    std::chrono::milliseconds control{10000};
    // How long the connected tunnel is shown before the diagnostics.
    std::chrono::milliseconds connectedPause{3000};
    int maxVersionTaps = 20;
};

class WindowDriver {
public:
    WindowDriver(LumoraHome& home, StatusRecorder& status, QDir screenshots, QString reportPath,
                 DriveLimits limits = {});

    // The whole drive; true only when every step happened.
    bool run();
    // A signal arrived: every wait ends and the drive gives up.
    void interrupt() { interrupted_ = true; }

    const QStringList& screenshots() const { return shots_; }

private:
    bool step(const QString& name, const std::function<bool()>& body);
    bool fail(const QString& why);
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

    // The visible widget with this accessible name (exact, else as a prefix) under root,
    // whether or not it takes taps now.
    QWidget* findByName(QWidget* root, const QString& name) const;
    QWidget* mainControl(const QString& name) const;
    QWidget* dialogControl(const QString& name) const;
    QString topDialogTitle() const;
    QString connectLabel() const;
    // Waits, as a person does, until the named control is shown and takes taps (a
    // status text can change before the control does), then clicks it.
    bool tapMain(const QString& name);
    bool tapDialog(const QString& name);
    bool tap(const std::function<QWidget*()>& find, const QString& what);
    // Scrolls the widget into view and clicks its centre through the window,
    // after checking that nothing covers it there.
    bool click(QWidget* widget, const QString& what);
    bool waitForDialog(const QString& title);
    void screenshot(const QString& name);

    bool start();
    bool activateTrial();
    bool connectVpn();
    bool openDiagnostics();
    bool copyReport();
    bool disconnectVpn();

    LumoraHome& home_;
    StatusRecorder& status_;
    QDir screenshotDir_;
    QString reportPath_;
    DriveLimits limits_;
    QStringList shots_;
    bool interrupted_ = false;
    QString failure_;
};

} // namespace lumora::demo
