/*
 * Floats one message over its host widget and hides it when a timer runs out. showMessage stores
 * the text, places and raises the bar, starts the timer and announces the text; dismiss stops the
 * timer, clears the text and hides the bar. An event filter on the host keeps the bar in place and
 * on top while it shows.
 */
#include "ui/snack_bar.h"

#include "ui/accessibility.h"
#include "ui/paint_kit.h"
#include "ui/theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace lumora {

namespace {
constexpr int hPad = 18;
constexpr int vPad = 14;
constexpr int maxLines = 4;
QFont snackFont() { return uiFont(theme::snackPx); }
} // namespace

SnackBar::SnackBar(QWidget* host) : QWidget(host), m_host(host)
{
    installAccessibleInterfaces();
    setAccessibleName(QStringLiteral("snack"));
    m_timer.setSingleShot(true);
    m_timer.setInterval(theme::snackDisplay);
    connect(&m_timer, &QTimer::timeout, this, &SnackBar::dismiss);
    host->installEventFilter(this);
    hide();
}

void SnackBar::showMessage(const QString& text)
{
    if (text.isEmpty()) {
        dismiss();
        return;
    }
    m_text = text;
    // Must follow the new m_text, as the bar's height comes from the wrapped text.
    place();
    show();
    raise();
    update();
    // Starting a running timer restarts it, so a replacing message gets its full time.
    m_timer.start();
    // Read out every message, also one that repeats the last.
    setAccessibleName(text);
    notifyAccessible(this, QAccessible::Alert);
}

void SnackBar::dismiss()
{
    m_timer.stop();
    m_text.clear();
    hide();
}

void SnackBar::place()
{
    if (!m_host)
        return;
    // A host 800 wide gives a bar 560 wide at x 120; one 320 wide gives 320 - 48 = 272 at x 24.
    const int w = std::min(theme::snackMaxWidth, m_host->width() - 2 * theme::snackBottom);
    const WrappedText t = wrapText(m_text, snackFont(), w - 2 * hPad, maxLines);
    const int h = int(t.height()) + 2 * vPad;
    // The bottom edge is fixed, so a longer text grows the bar upwards.
    setGeometry((m_host->width() - w) / 2, m_host->height() - theme::snackBottom - h, w, h);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden bar can wait, as showMessage places it afresh.
    if (watched == m_host && event->type() == QEvent::Resize && isVisible())
        place();
    if (watched == m_host && event->type() == QEvent::ChildAdded && isVisible())
        raise(); // stays above dialogs opened after it
    return QWidget::eventFilter(watched, event);
}

// Accepting the press keeps it from passing on to the host.
void SnackBar::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SnackBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1 pixel border lies wholly inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor::fromRgba(theme::snackBorder), 1));
    p.setBrush(QColor::fromRgba(theme::snackSurface));
    p.drawRoundedRect(box, theme::snackRadius, theme::snackRadius);
    const WrappedText t = wrapText(m_text, snackFont(), width() - 2 * hPad, maxLines);
    p.setPen(QColor::fromRgba(theme::text));
    drawWrappedText(p, t, snackFont(), QPointF(hPad, vPad), width() - 2 * hPad);
}

} // namespace lumora
