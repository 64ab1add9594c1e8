/*
 * Samples the title and subtitle of the status panel into a list of changes and prints each new
 * pair. State changes and a 25 ms timer both lead to sample(), so it must cope with repeated calls
 * that find nothing new.
 */
#include "status_recorder.h"

#include "app/lumora_home_state.h"
#include "demo_output.h"
#include "ui/lumora_home.h"
#include "ui/status_panel.h"

namespace lumora::demo {

namespace {
constexpr int kSampleIntervalMs = 25;
}

StatusRecorder::StatusRecorder(LumoraHome& home) : QObject(&home), home_(&home)
{
    panel_ = home.findChild<StatusPanel*>();
    // The panel renders on the same change notification; read it once that is done.
    connect(&home.state(), &LumoraHomeState::changed, this, [this] { QTimer::singleShot(0, this, &StatusRecorder::sample); });
    connect(&timer_, &QTimer::timeout, this, &StatusRecorder::sample);
    timer_.start(kSampleIntervalMs);
}

QString StatusRecorder::title() const { return panel_ ? panel_->title() : QString(); }

QString StatusRecorder::subtitle() const { return panel_ ? panel_->subtitle() : QString(); }

void StatusRecorder::sample()
{
    if (!panel_)
        return;
    const QPair<QString, QString> now{panel_->title(), panel_->subtitle()};
    // Only the last entry is compared: the readings A, A, B, A are kept as A, B, A.
    if (now.first.isEmpty() || (!seen_.isEmpty() && seen_.last() == now))
        return;
    seen_.append(now);
    say(QStringLiteral("status: %1 | %2").arg(now.first, now.second));
}

} // namespace lumora::demo
