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
    const Look& look() const { return m_look; }
    // The pulse clock's value; repaints only when it changed.
    void setPulse(double pulseValue);
    double pulse() const { return m_pulse; }
    // 0..1 progress of the decoration change, 1 when settled.
    double decorationProgress() const;
    // 0..1 strength of the hover and press shading as painted now.
    double hoverAmount() const { return m_hover.value(); }
    double pressAmount() const { return m_press.value(); }
    // A blend or fade is running (and the button repaints at the display's rate).
    bool transitionRunning() const;
    int transitionFrameInterval() const { return m_transitionFrames.interval(); }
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

    Look m_look;
    double m_pulse = 0;
    bool m_fromActive = false;
    bool m_hasLook = false;
    QElapsedTimer m_sinceChange;
    GlowImage m_accentGlow[2]; // magenta, cyan
    GlowImage m_innerGlow;
    QImage m_bodyCache;
    bool m_bodyCacheValid = false;
    bool m_cachedHovered = false, m_cachedPressed = false;
    IconImage m_iconImage;
    Fade m_hover, m_press;
    QTimer m_transitionFrames;
};

} // namespace lumora
