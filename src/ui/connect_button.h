#pragma once
// The large connect button: a gradient body (cyan with access, magenta
// without), a glow that breathes with the pulse clock, a 260 ms blend when the
// decoration changes, hover and press shading that fade, and a label that
// shrinks to stay on one line. While a blend or fade runs the button repaints
// at the display's rate; settled, only the pulse clock repaints it. The widget
// is larger than the body by the glow's room on every side.
#include "ui/material_icon.h"
#include "ui/paint_kit.h"
#include "ui/tap_control.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <chrono>

namespace lumora {

class ConnectButton : public TapControl {
    Q_OBJECT
public:
    struct Look {
        bool active = false;
        bool connected = false;
        bool connecting = false;
        bool disabled = false;
        QString label;
        QString icon;
        bool operator==(const Look&) const = default;
    };

    explicit ConnectButton(QWidget* parent = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return look_; }
    // The pulse clock's value; repaints only when it changed.
    void setPulse(double pulseValue);
    double pulse() const { return pulse_; }
    // 0..1 progress of the decoration change, 1 when settled.
    double decorationProgress() const;
    // 0..1 strength of the hover and press shading as painted now.
    double hoverAmount() const { return hover_.value(); }
    double pressAmount() const { return press_.value(); }
    // A blend or fade is running (and the button repaints at the display's rate).
    bool transitionRunning() const;
    int transitionFrameInterval() const { return transitionFrames_.interval(); }
    // The label's pixel size after shrinking to fit the body.
    int labelPixelSize() const;
    QRectF bodyRect() const;

signals:
    // A tap that is not ignored (taps are ignored while disabled).
    void pressedWhileEnabled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void interactionChanged() override;

private:
    // A value easing from one end to the other over a fixed time.
    struct Fade {
        double from = 0, to = 0;
        std::chrono::milliseconds length{0};
        QElapsedTimer since;
        void start(double target, std::chrono::milliseconds duration);
        double value() const;
        bool running() const;
    };

    void startTransitionFrames();
    void paintBody(QPainter& p, double t, double hover, double press);
    QImage renderBody(double t);

    Look look_;
    double pulse_ = 0;
    bool fromActive_ = false;
    bool hasLook_ = false;
    QElapsedTimer sinceChange_;
    GlowImage accentGlow_[2]; // magenta, cyan
    GlowImage innerGlow_;
    QImage bodyCache_;
    bool bodyCacheValid_ = false;
    bool cachedHovered_ = false, cachedPressed_ = false;
    IconImage iconImage_;
    Fade hover_, press_;
    QTimer transitionFrames_;
};

} // namespace lumora
