/*
 * Paints a large button whose picture is worked out from elapsed time rather than stepped frame by
 * frame. setLook, setPulse and interactionChanged store new state and ask for a repaint;
 * paintEvent then reads the clocks to find the colour blend and the hover and press strengths, and
 * paints glow, body and focus ring in that order. A timer requests repaints while something moves
 * and stops itself afterwards. With no fade running and the blend at one of its ends, the body
 * comes from a cached image, which setLook and resizeEvent invalidate.
 */
#include "ui/connect_button.h"

#include "ui/accessibility.h"
#include "ui/theme.h"
#include "visuals/ease_in_out.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace lumora {

namespace {
constexpr double outerSigma = 6.0;
constexpr double innerSigma = 8.0;
constexpr double innerSpread = -6.0;
constexpr int minLabelPx = 10;
constexpr int iconGap = 12;

// Blends each channel linearly, alpha included: t = 0 gives a, t = 1 gives b.
QColor mix(QRgb a, QRgb b, double t)
{
    const QColor ca = QColor::fromRgba(a), cb = QColor::fromRgba(b);
    return QColor::fromRgbF(float(ca.redF() + (cb.redF() - ca.redF()) * t),
                            float(ca.greenF() + (cb.greenF() - ca.greenF()) * t),
                            float(ca.blueF() + (cb.blueF() - ca.blueF()) * t),
                            float(ca.alphaF() + (cb.alphaF() - ca.alphaF()) * t));
}

QFont labelFont(int px)
{
    QFont f = uiFont(px, true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return f;
}
} // namespace

ConnectButton::ConnectButton(QWidget* parent) : TapControl(parent)
{
    // The tap itself still arrives while disabled; this check is what keeps it from going further.
    connect(this, &TapControl::activated, this, [this] {
        if (!m_look.disabled)
            emit pressedWhileEnabled();
    });
    m_transitionFrames.setTimerType(Qt::PreciseTimer);
    connect(&m_transitionFrames, &QTimer::timeout, this, [this] {
        update();
        // The update just asked for paints the settled picture.
        if (!transitionRunning())
            m_transitionFrames.stop();
    });
}

void ConnectButton::Fade::start(double target, std::chrono::milliseconds duration)
{
    // Must come first: value() reads to, length and since, which the next lines overwrite.
    // Starting from the value on screen lets a fade reverse halfway without a jump.
    from = value();
    to = target;
    length = duration;
    since.start();
}

double ConnectButton::Fade::value() const
{
    // A fade that was never started, has ended or has zero length returns its target here, so the
    // division below never sees a zero length.
    if (!running())
        return to;
    return from + (to - from) * easeInOut(double(since.elapsed()) / double(length.count()));
}

bool ConnectButton::Fade::running() const { return since.isValid() && since.elapsed() < length.count(); }

bool ConnectButton::transitionRunning() const
{
    return decorationProgress() < 1.0 || m_hover.running() || m_press.running();
}

void ConnectButton::startTransitionFrames()
{
    update();
    const QWidget* w = window();
    if (!isVisible() || (w && w->isMinimized()))
        return; // the picture is a function of the time: nothing to catch up on later
    // One repaint per refresh of the screen the button is on.
    const double hz = screen() ? std::clamp(screen()->refreshRate(), 24.0, 240.0) : 60.0;
    // 60 Hz gives 16 ms and 240 Hz gives 4 ms. Rounding down keeps the interval no longer than one
    // refresh.
    m_transitionFrames.setInterval(int(std::floor(1000.0 / hz)));
    if (!m_transitionFrames.isActive())
        m_transitionFrames.start();
}

void ConnectButton::interactionChanged()
{
    // Compares with the fade's target, not its current value, so a repeated notification with the
    // same state does not restart a fade already on its way.
    if (m_hover.to != (hovered() ? 1.0 : 0.0))
        m_hover.start(hovered() ? 1.0 : 0.0, theme::hoverChange);
    if (m_press.to != (pressed() ? 1.0 : 0.0))
        m_press.start(pressed() ? 1.0 : 0.0, theme::pressChange);
    startTransitionFrames();
}

void ConnectButton::setLook(const Look& look)
{
    if (look == m_look)
        return;
    bool blend = false;
    if (m_hasLook && look.active != m_look.active) {
        // Blend from the decoration on screen now (a change mid-blend restarts it).
        m_fromActive = m_look.active;
        m_sinceChange.start();
        blend = true;
    } else if (!m_hasLook) {
        // The first look has nothing to blend from, so both ends are set equal and it appears at
        // once.
        m_fromActive = look.active;
    }
    const bool disabledChanged = m_hasLook && look.disabled != m_look.disabled;
    const bool labelChanged = look.label != m_look.label;
    m_hasLook = true;
    m_look = look;
    // The label, icon and colours are all painted into the cached body, so a new look makes the
    // old image useless.
    m_bodyCacheValid = false;
    if (labelChanged)
        setAccessibleName(look.label); // tells screen readers itself
    if (disabledChanged) {
        QAccessible::State changed;
        changed.disabled = true;
        notifyAccessibleState(this, changed);
    }
    if (blend)
        startTransitionFrames();
    else
        update();
}

void ConnectButton::setPulse(double pulseValue)
{
    if (pulseValue == m_pulse)
        return;
    m_pulse = pulseValue;
    // The whole rectangle, not the glow ring around the opaque body: a plain
    // rectangle keeps the repaint on the raster engine's direct blits, which
    // costs less than a ring clipped span by span.
    update();
}

double ConnectButton::decorationProgress() const
{
    // The clock starts only with the first change of active; until then the decoration counts as
    // settled.
    if (!m_sinceChange.isValid())
        return 1.0;
    const double total = double(theme::decorationChange.count());
    return std::clamp(double(m_sinceChange.elapsed()) / total, 0.0, 1.0);
}

QRectF ConnectButton::bodyRect() const
{
    return QRectF(rect()).adjusted(theme::glowMargin, theme::glowMargin, -theme::glowMargin, -theme::glowMargin);
}

int ConnectButton::labelPixelSize() const
{
    // What is left for the text after 20 pixels of padding at each end, the icon and its gap. A
    // label 300 wide in a room of 240 is set at 80% of the normal size, rounded down, but not
    // below minLabelPx.
    const double room = bodyRect().width() - 2 * 20 - theme::connectIconSize - iconGap;
    const double natural = QFontMetricsF(labelFont(theme::connectLabelPx)).horizontalAdvance(m_look.label);
    if (natural <= room || natural <= 0)
        return theme::connectLabelPx;
    return std::max(minLabelPx, int(std::floor(theme::connectLabelPx * room / natural)));
}

void ConnectButton::resizeEvent(QResizeEvent* event)
{
    m_bodyCacheValid = false;
    TapControl::resizeEvent(event);
}

void ConnectButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = easeInOut(decorationProgress());
    // The decoration's blend: 0 is the look it started from, 1 the current one.
    const double activeWeight = m_look.active ? (m_fromActive ? 1.0 : t) : (m_fromActive ? 1.0 - t : 0.0);
    const QRectF body = bodyRect();
    const double radius = theme::connectButtonRadius;
    const double outer = theme::outerGlowBase + theme::outerGlowPulse * m_pulse;
    const double inner = theme::innerGlowBase + theme::innerGlowPulse * m_pulse;
    // The magenta and cyan glows share the strength between them: at weight 0.25, magenta gets
    // three quarters of outer and cyan one quarter. A glow with no share is not painted.
    if (activeWeight < 1.0)
        m_accentGlow[0].paint(p, body, radius, outerSigma, QColor::fromRgba(theme::magenta), outer * (1.0 - activeWeight));
    if (activeWeight > 0.0)
        m_accentGlow[1].paint(p, body, radius, outerSigma, QColor::fromRgba(theme::cyan), outer * activeWeight);
    // innerSpread is negative, so this rectangle is the body drawn in by 6 pixels on every side.
    m_innerGlow.paint(p, body.adjusted(-innerSpread, -innerSpread, innerSpread, innerSpread), radius, innerSigma,
                     QColor::fromRgba(theme::cyan), inner);

    const bool settled = (activeWeight == 0.0 || activeWeight == 1.0) && !m_hover.running() && !m_press.running();
    if (!settled) {
        paintBody(p, activeWeight, m_hover.value(), m_press.value());
    } else {
        const qreal dpr = devicePixelRatioF();
        // The cached body includes the hover and press shading.
        const bool hoveredNow = m_hover.to > 0.5, pressedNow = m_press.to > 0.5;
        // Hover and press are compared by their targets, which equal their values once no fade
        // runs. The pixel ratio is checked too, since moving to another screen can change it
        // without a resize.
        const bool stale = m_cachedHovered != hoveredNow || m_cachedPressed != pressedNow;
        if (!m_bodyCacheValid || stale || m_bodyCache.devicePixelRatio() != dpr) {
            m_bodyCache = renderBody(activeWeight);
            m_bodyCacheValid = true;
            m_cachedHovered = hoveredNow;
            m_cachedPressed = pressedNow;
        }
        p.drawImage(body.topLeft(), m_bodyCache);
    }
    // Painted outside the cached image, so gaining or losing focus needs no new body.
    if (hasFocus())
        paintFocusRing(p, body.adjusted(-4, -4, 4, 4), radius + 4);
}

QImage ConnectButton::renderBody(double t)
{
    const qreal dpr = devicePixelRatioF();
    const QRectF body = bodyRect();
    // Sized in device pixels and rounded up so that the last partial pixel is kept: a body 301
    // wide at a ratio of 1.25 needs 376.25, hence 377.
    QImage image(QSize(int(std::ceil(body.width() * dpr)), int(std::ceil(body.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // paintBody works in widget coordinates; this shift puts the body's corner at the image's
    // origin.
    p.translate(-body.topLeft());
    paintBody(p, t, m_hover.value(), m_press.value());
    return image;
}

void ConnectButton::paintBody(QPainter& p, double t, double hover, double press)
{
    const QRectF body = bodyRect();
    const double radius = theme::connectButtonRadius;
    QLinearGradient fill(body.topLeft(), body.topRight());
    for (int i = 0; i < 3; ++i)
        fill.setColorAt(i / 2.0, mix(theme::buttonInactive[i], theme::buttonActive[i], t));
    QPainterPath shape;
    shape.addRoundedRect(body, radius, radius);
    p.fillPath(shape, fill);
    // Glass sheen on the upper half and a hairline rim.
    QLinearGradient sheen(body.topLeft(), body.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 70));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 8));
    sheen.setColorAt(1, QColor(0, 0, 0, 40));
    p.fillPath(shape, sheen);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    // Pressing takes the hover light away as it darkens: with hover at 1 and press at 0.5, the
    // white has alpha 9 and the black 25.
    if (hover * (1.0 - press) > 0.0)
        p.fillPath(shape, QColor(255, 255, 255, int(std::lround(18 * hover * (1.0 - press)))));
    if (press > 0.0)
        p.fillPath(shape, QColor(0, 0, 0, int(std::lround(50 * press))));

    const int px = labelPixelSize();
    const QFont font = labelFont(px);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(m_look.label);
    const int icon = theme::connectIconSize;
    const double total = icon + iconGap + textWidth;
    // Icon, gap and text are centred as one group, so the text alone sits right of the middle.
    const double x = body.center().x() - total / 2.0;
    // Dark ink on the bright cyan body, white on magenta.
    const QColor ink = mix(0xFFFFFFFF, 0xFF02131A, t);
    m_iconImage.paint(p, QRectF(x, body.center().y() - icon / 2.0, icon, icon), m_look.icon, icon, ink);
    p.setFont(font);
    p.setPen(ink);
    // The 4 extra pixels give slack beyond the measured advance; with left alignment they do not
    // move the text.
    p.drawText(QRectF(x + icon + iconGap, body.top(), textWidth + 4, body.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_look.label);
}

} // namespace lumora
