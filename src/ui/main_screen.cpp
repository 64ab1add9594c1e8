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
    : QWidget(parent), m_state(&state)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameSource = [this]() -> FrameValues {
        if (!m_state)
            return {};
        return {m_state->spin().value(), m_state->pulse().value()};
    };
    m_header = new AppHeader(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The visible bar floats over the content so it never narrows the layout.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    m_scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    m_globe = new GlobeView(m_content, assetDir);
    m_globe->setBackdrop(&m_background, this);
    m_column = new ControlColumnView(m_content);
    m_scroll->setWidget(m_content);

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #%2; border-radius: %3px; min-height: 40px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                                  .arg(theme::scrollBarWidth)
                                  .arg(theme::scrollHandle, 8, 16, QLatin1Char('0'))
                                  .arg(theme::scrollBarWidth / 2));
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    QScrollBar* inner = m_scroll->verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, m_scrollBar, [this](int min, int max) {
        m_scrollBar->setRange(min, max);
        m_scrollBar->setPageStep(m_scroll->verticalScrollBar()->pageStep());
        m_scrollBar->setVisible(max > min);
    });
    connect(inner, &QScrollBar::valueChanged, m_scrollBar, &QScrollBar::setValue);
    connect(m_scrollBar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    m_scrollBar->hide();

    m_frameTimer.setInterval(theme::frameInterval);
    m_frameTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &MainScreen::tick);
    connect(&state, &LumoraHomeState::changed, this, &MainScreen::rebuild);
    rebuild();
}

void MainScreen::setFrameSource(FrameSource source)
{
    m_frameSource = std::move(source);
    tick();
}

void MainScreen::tick()
{
    const FrameValues v = m_frameSource ? m_frameSource() : FrameValues{};
    ++m_ticks;
    m_globe->setFrame(v.spin, v.pulse);
    m_column->setPulse(v.pulse);
}

void MainScreen::rebuild()
{
    if (!m_state)
        return;
    const FrameValues v = m_frameSource ? m_frameSource() : FrameValues{};
    const MainContent content = buildMainContent(*m_state, m_layout.globeSize, v.spin, v.pulse);
    if (m_column->setColumn(content.column))
        relayout();
}

// The scroll area has no frame and no bars of its own, so its size is the viewport's,
// also before a hidden viewport has caught up with a resize. It reaches down to the
// window's edge, so scrolled rows leave through that edge instead of being cut a
// margin above it; the content area ends a margin higher.
QSizeF MainScreen::contentArea() const
{
    return QSizeF(m_scroll->width(), std::max(0, m_scroll->height() - theme::windowMargin));
}

void MainScreen::relayout()
{
    const int m = theme::windowMargin;
    m_header->setGeometry(m, m, std::max(0, width() - 2 * m), theme::headerHeight);
    const QRect area(m, m + theme::headerHeight, std::max(0, width() - 2 * m),
                     std::max(0, height() - 2 * m - theme::headerHeight));
    m_scroll->setGeometry(area.adjusted(0, 0, 0, m));
    m_scrollBar->setGeometry(area.right() + 1 - theme::scrollBarWidth + m / 2, area.top(), theme::scrollBarWidth,
                            area.height());
    const QSizeF viewport = contentArea();
    m_layout = computeMainLayout(viewport, [this](double w) { return m_column->columnHeight(w); });
    // The bottom margin scrolls with the content: the last row ends a margin above the edge.
    m_content->resize(int(viewport.width()), int(std::ceil(m_layout.contentHeight)) + m);
    m_globe->setGeometry(m_layout.globeSlot.toAlignedRect());
    m_globe->setPlacement(m_layout.globeSquare.translated(-m_globe->pos()));
    m_column->placeColumn(m_layout.column);
    m_column->raise();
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
    m_background.paint(p, size());
}

void MainScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout();
    if (QWidget* w = window(); w && w != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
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
    if (watched == m_watchedWindow) {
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
    if (visible && !m_frameTimer.isActive()) {
        // Values come from the time, so the picture resumes where it should be.
        tick();
        m_frameTimer.start();
    } else if (!visible && m_frameTimer.isActive()) {
        m_frameTimer.stop();
    }
}

} // namespace lumora
