#pragma once
// The base of every tappable custom-painted control: hover and press state,
// a click or Enter/Space activates it, focus by Tab, an accessible name, role
// and state (accessibility.h).
#include <QWidget>

namespace lumora {

class TapControl : public QWidget {
    Q_OBJECT
public:
    explicit TapControl(QWidget* parent = nullptr);

    bool hovered() const { return m_hovered; }
    bool pressed() const { return m_pressed; }
    // Runs what a tap runs, as Enter or Space would.
    void activate();

signals:
    void activated();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // After the hover or press state changed (a repaint is already asked for).
    virtual void interactionChanged() {}

private:
    void setHovered(bool hovered);
    void setPressed(bool pressed);

    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace lumora
