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

    const MainLayout& mainLayout() const { return layout_; }
    QSizeF contentArea() const;
    bool animating() const { return frameTimer_.isActive(); }
    int ticks() const { return ticks_; }
    AppHeader* header() const { return header_; }
    GlobeView* globe() const { return globe_; }
    ControlColumnView* column() const { return column_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void updateAnimation();

    QPointer<LumoraHomeState> state_;
    FrameSource frameSource_;
    SpaceBackgroundLayer background_;
    AppHeader* header_;
    QScrollArea* scroll_;
    QScrollBar* scrollBar_;
    QWidget* content_;
    GlobeView* globe_;
    ControlColumnView* column_;
    MainLayout layout_;
    QTimer frameTimer_;
    int ticks_ = 0;
    QPointer<QWidget> watchedWindow_;
};

} // namespace lumora
