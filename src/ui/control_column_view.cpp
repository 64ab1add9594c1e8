/*
 * Keeps one ControlColumn value, mirrors it into child widgets and stacks those in a vertically
 * centred column. setColumn stores the value and pushes it to the children, and the tap handlers
 * read that stored copy. columnHeight and layoutChildren walk the same sequence of rows and gaps,
 * so a row or gap changed in one must change in the other. A new position comes in through
 * placeColumn, which reaches layoutChildren directly or by way of resizeEvent.
 */
#include "ui/control_column_view.h"

#include "ui/connect_button.h"
#include "ui/info_tile.h"
#include "ui/mini_action_button.h"
#include "ui/status_panel.h"
#include "ui/theme.h"
#include "ui/ui_texts.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {
constexpr int gm = theme::glowMargin;
constexpr int gap = theme::columnGap;
// The button keeps its glow room clear of its neighbours so its breathing
// repaints nothing else.
constexpr int buttonGap = theme::glowMargin;

// Rounds down, so an odd pixel goes to the right partner: when width - gap is 301, the left half
// is 150 and the right gets width - half - gap = 151.
int halfWidth(double width) { return int(std::floor((width - gap) / 2.0)); }

// Two controls share a row only when both show whole at half the width;
// otherwise each takes the full width, one below the other.
template <class A, class B> bool stacks(const A* a, const B* b, int width)
{
    const int half = halfWidth(width);
    return !a->fitsWidth(half) || !b->fitsWidth(width - half - gap);
}

// Must choose between stacked and side by side with the same test as the pair lambda in
// layoutChildren, or the measured height would not match the placed rows.
template <class A, class B> int pairHeight(const A* a, const B* b, int width)
{
    if (stacks(a, b, width))
        return a->heightForWidth(width) + gap + b->heightForWidth(width);
    const int half = halfWidth(width);
    return std::max(a->heightForWidth(half), b->heightForWidth(width - half - gap));
}
} // namespace

ControlColumnView::ControlColumnView(QWidget* parent) : QWidget(parent)
{
    m_status = new StatusPanel(this);
    m_server = new InfoTile(QStringLiteral("auto_awesome"), ui_texts::serverLabel, this);
    m_access = new InfoTile(QStringLiteral("timer"), ui_texts::accessUntilLabel, this);
    m_button = new ConnectButton(this);
    m_telegram = new MiniActionButton(QStringLiteral("vpn_key"), ui_texts::telegramCode, this);
    m_tariffs = new MiniActionButton(QStringLiteral("payments"), ui_texts::tariffs, this);
    m_news = new MiniActionButton(QStringLiteral("campaign"), ui_texts::newsChannel, this);
    m_support = new MiniActionButton(QStringLiteral("support_agent"), ui_texts::support, this);
    m_settings = new MiniActionButton(QStringLiteral("settings"), ui_texts::settings, this);
    // Handlers are read at tap time, so a rebuild never reconnects signals.
    auto run = [this](Action ControlColumn::*member) {
        return [this, member] {
            // Takes a copy before calling, so a handler that leads back into setColumn cannot
            // replace the action while it runs. An empty action makes the tap do nothing.
            if (const Action action = m_column.*member)
                action();
        };
    };
    connect(m_button, &ConnectButton::pressedWhileEnabled, this, run(&ControlColumn::onToggleVpn));
    connect(m_telegram, &TapControl::activated, this, run(&ControlColumn::onTelegramCode));
    connect(m_tariffs, &TapControl::activated, this, run(&ControlColumn::onTariffs));
    connect(m_news, &TapControl::activated, this, run(&ControlColumn::onNewsChannel));
    connect(m_support, &TapControl::activated, this, run(&ControlColumn::onSupport));
    connect(m_settings, &TapControl::activated, this, run(&ControlColumn::onSettings));
    // Tab order follows reading order.
    setTabOrder(m_button, m_telegram);
    setTabOrder(m_telegram, m_tariffs);
    setTabOrder(m_tariffs, m_news);
    setTabOrder(m_news, m_support);
    setTabOrder(m_support, m_settings);
}

bool ControlColumnView::setColumn(const ControlColumn& column)
{
    // Compared before m_column is overwritten. For the traffic text only its appearing or
    // vanishing counts; a change from one figure to another skips the layout.
    const bool textChanged = column.statusTitle != m_column.statusTitle ||
                             column.statusSubtitle != m_column.statusSubtitle ||
                             column.trafficText.isEmpty() != m_column.trafficText.isEmpty() ||
                             column.serverTitle != m_column.serverTitle || column.accessUntil != m_column.accessUntil;
    m_column = column;
    m_status->setContent(column.statusTitle, column.statusSubtitle, column.accent());
    m_status->setTraffic(column.trafficText);
    m_server->setValue(column.serverTitle);
    m_access->setValue(column.accessUntil);
    const ConnectButtonLook look = column.buttonLook();
    m_button->setLook({column.buttonActive(), column.connected, column.connecting, column.buttonDisabled(),
                      look.label, look.icon});
    m_button->setPulse(column.pulseValue);
    // The widget's own rectangle may stay the same after a text change, in which case no resize
    // event would move the children.
    if (textChanged)
        layoutChildren();
    return textChanged;
}

void ControlColumnView::setPulse(double pulseValue)
{
    // Stored as well as shown, so m_column agrees with the button until the next setColumn brings
    // its own value.
    m_column.pulseValue = pulseValue;
    m_button->setPulse(pulseValue);
}

double ControlColumnView::columnHeight(double width) const
{
    // Drops the fraction, so a column 320.9 wide is measured at 320 and text is not assumed to
    // have more room than there is.
    const int w = int(width);
    double h = m_status->heightForWidth(w);
    h += gap + pairHeight(m_server, m_access, w);
    h += buttonGap + theme::connectButtonHeight + buttonGap;
    h += pairHeight(m_telegram, m_tariffs, w);
    h += gap + pairHeight(m_news, m_support, w);
    h += gap + m_settings->heightForWidth(w);
    return h;
}

void ControlColumnView::placeColumn(const QRectF& column)
{
    // Adds the glow room, then rounds outwards to whole pixels so that no edge of a fractional
    // rectangle is cut off.
    const QRect outer = column.adjusted(-gm, -gm, gm, gm).toAlignedRect();
    // Setting an unchanged geometry sends no resize event, so that case lays out the children
    // itself.
    if (outer != geometry())
        setGeometry(outer);
    else
        layoutChildren();
}

void ControlColumnView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ControlColumnView::layoutChildren()
{
    const int w = width() - 2 * gm;
    if (w <= 0)
        return;
    const int half = halfWidth(w);
    const int otherHalf = w - half - gap;
    const int total = int(std::ceil(columnHeight(w)));
    // Half of the spare height goes above the column: 700 available for 600 gives 50. When the
    // content is taller than the room, the offset is 0 and the surplus runs off the bottom instead
    // of the top.
    int y = gm + std::max(0, (height() - 2 * gm - total) / 2);
    // Places two controls and moves y to the bottom edge of their row, without a gap; the caller
    // adds the gap that fits what follows.
    auto pair = [&](auto* a, auto* b) {
        if (stacks(a, b, w)) {
            const int ha = a->heightForWidth(w), hb = b->heightForWidth(w);
            a->setGeometry(gm, y, w, ha);
            b->setGeometry(gm, y + ha + gap, w, hb);
            y += ha + gap + hb;
            return;
        }
        const int h = std::max(a->heightForWidth(half), b->heightForWidth(otherHalf));
        a->setGeometry(gm, y, half, h);
        b->setGeometry(gm + half + gap, y, otherHalf, h);
        y += h;
    };
    const int statusH = m_status->heightForWidth(w);
    m_status->setGeometry(gm, y, w, statusH);
    y += statusH + gap;
    pair(m_server, m_access);
    y += buttonGap;
    // Starts at x = 0 and reaches gm beyond the visible button on each side. y then advances by
    // the bare button height, so the glow room fills exactly the buttonGap above and below.
    m_button->setGeometry(0, y - gm, w + 2 * gm, theme::connectButtonHeight + 2 * gm);
    y += theme::connectButtonHeight + buttonGap;
    pair(m_telegram, m_tariffs);
    y += gap;
    pair(m_news, m_support);
    y += gap;
    m_settings->setGeometry(gm, y, w, m_settings->heightForWidth(w));
}

} // namespace lumora
