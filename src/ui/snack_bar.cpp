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

SnackBar::SnackBar(QWidget* host) : QWidget(host), host_(host)
{
    installAccessibleInterfaces();
    setAccessibleName(QStringLiteral("snack"));
    timer_.setSingleShot(true);
    timer_.setInterval(theme::snackDisplay);
    connect(&timer_, &QTimer::timeout, this, &SnackBar::dismiss);
    host->installEventFilter(this);
    hide();
}

void SnackBar::showMessage(const QString& text)
{
    if (text.isEmpty()) {
        dismiss();
        return;
    }
    text_ = text;
    place();
    show();
    raise();
    update();
    timer_.start();
    // Read out every message, also one that repeats the last.
    setAccessibleName(text);
    notifyAccessible(this, QAccessible::Alert);
}

void SnackBar::dismiss()
{
    timer_.stop();
    text_.clear();
    hide();
}

void SnackBar::place()
{
    if (!host_)
        return;
    const int w = std::min(theme::snackMaxWidth, host_->width() - 2 * theme::snackBottom);
    const WrappedText t = wrapText(text_, snackFont(), w - 2 * hPad, maxLines);
    const int h = int(t.height()) + 2 * vPad;
    setGeometry((host_->width() - w) / 2, host_->height() - theme::snackBottom - h, w, h);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == host_ && event->type() == QEvent::Resize && isVisible())
        place();
    if (watched == host_ && event->type() == QEvent::ChildAdded && isVisible())
        raise(); // stays above dialogs opened after it
    return QWidget::eventFilter(watched, event);
}

void SnackBar::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SnackBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor::fromRgba(theme::snackBorder), 1));
    p.setBrush(QColor::fromRgba(theme::snackSurface));
    p.drawRoundedRect(box, theme::snackRadius, theme::snackRadius);
    const WrappedText t = wrapText(text_, snackFont(), width() - 2 * hPad, maxLines);
    p.setPen(QColor::fromRgba(theme::text));
    drawWrappedText(p, t, snackFont(), QPointF(hPad, vPad), width() - 2 * hPad);
}

} // namespace lumora
