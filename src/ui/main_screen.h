#pragma once
// The home screen: space backdrop, header, and the main area with the globe
// and the control column, wide (side by side) or narrow (one scrolling
// column). Renders from the home state's fields on every change; a frame timer
// moves the globe, halo and button while the window is visible.
#include "ui/main_content.h"
#include "ui/main_layout.h"
#include "visuals/space_background.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QScrollArea;
class QScrollBar;

namespace lumora {

class AppHeader;
class ControlColumnView;
class GlobeView;
class LumoraHomeState;

class MainScreen : public QWidget {
    Q_OBJECT
public:
    struct FrameValues {
        double spin = 0;
        double pulse = 0;
    };
    using FrameSource = std::function<FrameValues()>;

    explicit MainScreen(LumoraHomeState& state, QWidget* parent = nullptr, QString assetDir = QString());

    // Where the clock values come from (the state's clocks unless replaced).
    void setFrameSource(FrameSource source);
    // Reads the clocks once and moves what they drive.
    void tick();
    // Rebuilds from the state's fields.
    void rebuild();

    const MainLayout& mainLayout() const { return m_layout; }
    QSizeF contentArea() const;
    bool animating() const { return m_frameTimer.isActive(); }
    int ticks() const { return m_ticks; }
    AppHeader* header() const { return m_header; }
    GlobeView* globe() const { return m_globe; }
    ControlColumnView* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void updateAnimation();

    QPointer<LumoraHomeState> m_state;
    FrameSource m_frameSource;
    SpaceBackgroundLayer m_background;
    AppHeader* m_header;
    QScrollArea* m_scroll;
    QScrollBar* m_scrollBar;
    QWidget* m_content;
    GlobeView* m_globe;
    ControlColumnView* m_column;
    MainLayout m_layout;
    QTimer m_frameTimer;
    int m_ticks = 0;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace lumora
