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

int halfWidth(double width) { return int(std::floor((width - gap) / 2.0)); }

// Two controls share a row only when both show whole at half the width;
// otherwise each takes the full width, one below the other.
template <class A, class B> bool stacks(const A* a, const B* b, int width)
{
    const int half = halfWidth(width);
    return !a->fitsWidth(half) || !b->fitsWidth(width - half - gap);
}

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
    status_ = new StatusPanel(this);
    server_ = new InfoTile(QStringLiteral("auto_awesome"), ui_texts::serverLabel, this);
    access_ = new InfoTile(QStringLiteral("timer"), ui_texts::accessUntilLabel, this);
    button_ = new ConnectButton(this);
    telegram_ = new MiniActionButton(QStringLiteral("vpn_key"), ui_texts::telegramCode, this);
    tariffs_ = new MiniActionButton(QStringLiteral("payments"), ui_texts::tariffs, this);
    news_ = new MiniActionButton(QStringLiteral("campaign"), ui_texts::newsChannel, this);
    support_ = new MiniActionButton(QStringLiteral("support_agent"), ui_texts::support, this);
    settings_ = new MiniActionButton(QStringLiteral("settings"), ui_texts::settings, this);
    // Handlers are read at tap time, so a rebuild never reconnects signals.
    auto run = [this](Action ControlColumn::*member) {
        return [this, member] {
            if (const Action action = column_.*member)
                action();
        };
    };
    connect(button_, &ConnectButton::pressedWhileEnabled, this, run(&ControlColumn::onToggleVpn));
    connect(telegram_, &TapControl::activated, this, run(&ControlColumn::onTelegramCode));
    connect(tariffs_, &TapControl::activated, this, run(&ControlColumn::onTariffs));
    connect(news_, &TapControl::activated, this, run(&ControlColumn::onNewsChannel));
    connect(support_, &TapControl::activated, this, run(&ControlColumn::onSupport));
    connect(settings_, &TapControl::activated, this, run(&ControlColumn::onSettings));
    // Tab order follows reading order.
    setTabOrder(button_, telegram_);
    setTabOrder(telegram_, tariffs_);
    setTabOrder(tariffs_, news_);
    setTabOrder(news_, support_);
    setTabOrder(support_, settings_);
}

bool ControlColumnView::setColumn(const ControlColumn& column)
{
    const bool textChanged = column.statusTitle != column_.statusTitle ||
                             column.statusSubtitle != column_.statusSubtitle ||
                             column.serverTitle != column_.serverTitle || column.accessUntil != column_.accessUntil;
    column_ = column;
    status_->setContent(column.statusTitle, column.statusSubtitle, column.accent());
    server_->setValue(column.serverTitle);
    access_->setValue(column.accessUntil);
    const ConnectButtonLook look = column.buttonLook();
    button_->setLook({column.buttonActive(), column.connected, column.connecting, column.buttonDisabled(),
                      look.label, look.icon});
    button_->setPulse(column.pulseValue);
    if (textChanged)
        layoutChildren();
    return textChanged;
}

void ControlColumnView::setPulse(double pulseValue)
{
    column_.pulseValue = pulseValue;
    button_->setPulse(pulseValue);
}

double ControlColumnView::columnHeight(double width) const
{
    const int w = int(width);
    double h = status_->heightForWidth(w);
    h += gap + pairHeight(server_, access_, w);
    h += buttonGap + theme::connectButtonHeight + buttonGap;
    h += pairHeight(telegram_, tariffs_, w);
    h += gap + pairHeight(news_, support_, w);
    h += gap + settings_->heightForWidth(w);
    return h;
}

void ControlColumnView::placeColumn(const QRectF& column)
{
    const QRect outer = column.adjusted(-gm, -gm, gm, gm).toAlignedRect();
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
    int y = gm + std::max(0, (height() - 2 * gm - total) / 2);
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
    const int statusH = status_->heightForWidth(w);
    status_->setGeometry(gm, y, w, statusH);
    y += statusH + gap;
    pair(server_, access_);
    y += buttonGap;
    button_->setGeometry(0, y - gm, w + 2 * gm, theme::connectButtonHeight + 2 * gm);
    y += theme::connectButtonHeight + buttonGap;
    pair(telegram_, tariffs_);
    y += gap;
    pair(news_, support_);
    y += gap;
    settings_->setGeometry(gm, y, w, settings_->heightForWidth(w));
}

} // namespace lumora
