#include "ui/main_screen.h"

#include "app/lumora_home_state.h"
#include "ui/app_header.h"
#include "ui/control_column_view.h"
#include "ui/globe_view.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

namespace lumora {

MainScreen::MainScreen(LumoraHomeState& state, QWidget* parent, QString assetDir)
    : QWidget(parent), state_(&state)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    frameSource_ = [this]() -> FrameValues {
        if (!state_)
            return {};
        return {state_->spin().value(), state_->pulse().value()};
    };
    header_ = new AppHeader(this);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The visible bar floats over the content so it never narrows the layout.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll_->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    content_->setAttribute(Qt::WA_TranslucentBackground);
    globe_ = new GlobeView(content_, assetDir);
    globe_->setBackdrop(&background_, this);
    column_ = new ControlColumnView(content_);
    scroll_->setWidget(content_);

    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #%2; border-radius: %3px; min-height: 40px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                                  .arg(theme::scrollBarWidth)
                                  .arg(theme::scrollHandle, 8, 16, QLatin1Char('0'))
                                  .arg(theme::scrollBarWidth / 2));
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    QScrollBar* inner = scroll_->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, scrollBar_, [this](int min, int max) {
        scrollBar_->setRange(min, max);
        scrollBar_->setPageStep(scroll_->verticalScrollBar()->pageStep());
        scrollBar_->setVisible(max > min);
    });
    connect(inner, &QScrollBar::valueChanged, scrollBar_, &QScrollBar::setValue);
    connect(scrollBar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    scrollBar_->hide();

    frameTimer_.setInterval(theme::frameInterval);
    frameTimer_.setTimerType(Qt::CoarseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &MainScreen::tick);
    connect(&state, &LumoraHomeState::changed, this, &MainScreen::rebuild);
    rebuild();
}

void MainScreen::setFrameSource(FrameSource source)
{
    frameSource_ = std::move(source);
    tick();
}

void MainScreen::tick()
{
    const FrameValues v = frameSource_ ? frameSource_() : FrameValues{};
    ++ticks_;
    globe_->setFrame(v.spin, v.pulse);
    column_->setPulse(v.pulse);
}

void MainScreen::rebuild()
{
    if (!state_)
        return;
    const FrameValues v = frameSource_ ? frameSource_() : FrameValues{};
    const MainContent content = buildMainContent(*state_, layout_.globeSize, v.spin, v.pulse);
    if (column_->setColumn(content.column))
        relayout();
}

// The scroll area has no frame and no bars of its own, so its size is the viewport's,
// also before a hidden viewport has caught up with a resize. It reaches down to the
// window's edge, so scrolled rows leave through that edge instead of being cut a
// margin above it; the content area ends a margin higher.
QSizeF MainScreen::contentArea() const
{
    return QSizeF(scroll_->width(), std::max(0, scroll_->height() - theme::windowMargin));
}

void MainScreen::relayout()
{
    const int m = theme::windowMargin;
    header_->setGeometry(m, m, std::max(0, width() - 2 * m), theme::headerHeight);
    const QRect area(m, m + theme::headerHeight, std::max(0, width() - 2 * m),
                     std::max(0, height() - 2 * m - theme::headerHeight));
    scroll_->setGeometry(area.adjusted(0, 0, 0, m));
    scrollBar_->setGeometry(area.right() + 1 - theme::scrollBarWidth + m / 2, area.top(), theme::scrollBarWidth,
                            area.height());
    const QSizeF viewport = contentArea();
    layout_ = computeMainLayout(viewport, [this](double w) { return column_->columnHeight(w); });
    // The bottom margin scrolls with the content: the last row ends a margin above the edge.
    content_->resize(int(viewport.width()), int(std::ceil(layout_.contentHeight)) + m);
    globe_->setGeometry(layout_.globeSlot.toAlignedRect());
    globe_->setPlacement(layout_.globeSquare.translated(-globe_->pos()));
    column_->placeColumn(layout_.column);
    column_->raise();
}

void MainScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void MainScreen::paintEvent(QPaintEvent*)
{
    // The backdrop is a cached image: a frame only copies the part it repaints.
    QPainter p(this);
    background_.paint(p, size());
}

void MainScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout();
    if (QWidget* w = window(); w && w != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        w->installEventFilter(this);
    }
    updateAnimation();
}

void MainScreen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateAnimation();
}

bool MainScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            // After the window's own handling, so isMinimized() is current.
            QMetaObject::invokeMethod(this, &MainScreen::updateAnimation, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainScreen::updateAnimation()
{
    const QWidget* w = window();
    const bool visible = isVisible() && w && !w->isMinimized() && !(w->windowState() & Qt::WindowMinimized);
    if (visible && !frameTimer_.isActive()) {
        // Values come from the time, so the picture resumes where it should be.
        tick();
        frameTimer_.start();
    } else if (!visible && frameTimer_.isActive()) {
        frameTimer_.stop();
    }
}

} // namespace lumora
