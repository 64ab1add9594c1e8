/*
 * Plays a user's session against the real window: start, trial, connect, diagnostics, report,
 * disconnect. run() chains the steps, and each one finds controls by accessible name, clicks them
 * through the window and waits for the status title or top dialog to change. Waiting goes through
 * waitFor(), which keeps the event loop turning, samples the status recorder and gives up once
 * interrupted_ is set. Failures go through fail(), which keeps the first reason for run() to
 * print. The order is fixed, because each step relies on the dialogs and connection state left by
 * the one before.
 */
#include "window_driver.h"

#include "app/diagnostics_report.h"
#include "app/lumora_home_state.h"
#include "platform/autostart_task.h"
#include "demo_output.h"
#include "status_recorder.h"
#include "ui/connect_button.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_overlay.h"
#include "ui/lumora_home.h"
#include "ui/main_screen.h"
#include "ui/snack_bar.h"
#include "ui/ui_texts.h"
#include "ui/widget_dialog_presenter.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <memory>

namespace lumora::demo {

namespace {

// Texts the drive looks for on screen.
const QString kAccessInactive = QStringLiteral("Доступ не активен");
const QString kAccessActive = QStringLiteral("Доступ активен");
const QString kConnecting = QStringLiteral("Подключаем");
const QString kConnected = QStringLiteral("VPN подключён");
const QString kConnectError = QStringLiteral("Ошибка подключения");
const QString kTariffDialog = QStringLiteral("Доступ Lumora");
const QString kTrialButton = QStringLiteral("Бесплатно на 3 дня");
const QString kSettingsDialog = QStringLiteral("Настройки");
// Found through findByName(), which also accepts a longer accessible name that begins with this
// text.
const QString kVersionRow = QStringLiteral("Версия приложения");
const QString kStartWithWindows = QStringLiteral("Запускать вместе с Windows");
const QString kDiagnosticsDialog = QStringLiteral("Диагностика");
const QString kCopyReport = QStringLiteral("Скопировать отчёт");
const QString kReportCopied = QStringLiteral("Отчёт скопирован");
// Compared as a prefix of the clipboard text, not as a whole.
const QString kReportStart = QStringLiteral("Lumora VPN Windows");
const QString kClose = QStringLiteral("Закрыть");
const QString kUpdateDialog = QStringLiteral("Доступна новая версия Lumora VPN");
const QString kRemindLater = QStringLiteral("Напомнить позже");

// Whether a tap on the control would do anything now. The connect button stays
// enabled as a widget and ignores taps while its look says disabled.
bool takesTaps(const QWidget* w)
{
    if (!w->isEnabled())
        return false;
    const auto* button = qobject_cast<const ConnectButton*>(w);
    return !button || !button->look().disabled;
}

// How the registered logon task differs from the one the state asks for ("" when it does not).
QCoro::Task<> readTaskDifference(QPointer<LumoraHomeState> state, std::shared_ptr<std::optional<QString>> out)
{
    // If the state is already gone, *out stays without a value, which the caller treats as a read
    // still running.
    if (!state)
        co_return;
    // A local copy, so nothing after the co_await touches the state. The shared pointer likewise
    // keeps the result's storage alive if the caller has stopped waiting.
    const AutostartTask task = state->autostartTask();
    *out = autostartTaskDifference(co_await task.readBack(), task.definition());
}

// The flag is shared because start() may time out and return before this coroutine resumes; a
// reference to its local would then dangle.
QCoro::Task<> markStarted(LumoraHomeState* state, std::shared_ptr<bool> done)
{
    co_await state->whenStarted();
    *done = true;
}

} // namespace

// The window and the recorder are held by reference and not owned, so both must exist for as long
// as run() is active.
WindowDriver::WindowDriver(LumoraHome& home, StatusRecorder& status, QDir screenshots, QString reportPath,
                           DriveLimits limits)
    : home_(home), status_(status), screenshotDir_(std::move(screenshots)), reportPath_(std::move(reportPath)),
      limits_(limits)
{
}

bool WindowDriver::run()
{
    say(QStringLiteral("drive: the window (%1 platform) at %2x%3, mouse clicks through the window")
            .arg(QGuiApplication::platformName()).arg(home_.width()).arg(home_.height()));
    // The && chain stops at the first step that returns false, so later steps do not click in a
    // window left in an unexpected state.
    const bool ok = step("start", [this] { return start(); })
                    && step("activate the trial", [this] { return activateTrial(); })
                    && step("connect", [this] { return connectVpn(); })
                    && step("open the diagnostics", [this] { return openDiagnostics(); })
                    && step("copy the report", [this] { return copyReport(); })
                    && step("disconnect", [this] { return disconnectVpn(); });
    if (!ok) {
        say(QStringLiteral("drive FAILED: %1").arg(failure_));
        say(QStringLiteral("status now: %1 | %2").arg(status_.title(), status_.subtitle()));
        screenshot(QStringLiteral("failure.png"));
    }
    return ok;
}

// The body must record its reason through fail() before it returns false; nothing is added here.
// An interruption between two steps is caught before the next body runs.
bool WindowDriver::step(const QString& name, const std::function<bool()>& body)
{
    say(QStringLiteral("step: %1").arg(name));
    if (interrupted_)
        return fail(QStringLiteral("stopped before \"%1\"").arg(name));
    if (!body())
        return false;
    say(QStringLiteral("done: %1").arg(name));
    return true;
}

// Returns false so that callers can write "return fail(...)". The first reason stays and later
// ones are dropped. After an interruption the reason is wrapped, as in: interrupted (access did
// not become active).
bool WindowDriver::fail(const QString& why)
{
    if (failure_.isEmpty())
        failure_ = interrupted_ ? QStringLiteral("interrupted (%1)").arg(why) : why;
    return false;
}

// Returns at once if the condition already holds. The condition is evaluated again after the wait,
// so it must give the same answer when called once more.
bool WindowDriver::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const bool ended = QTest::qWaitFor([&] { return interrupted_ || condition(); }, int(limit.count()));
    // Brings the recorder up to date, so callers may read status_.title() right after any wait,
    // even one that timed out.
    status_.sample();
    return ended && !interrupted_ && condition();
}

// An exact name wins wherever it stands among the children; otherwise the first visible name
// beginning with the text is taken. Searching for "Save" among "Save as" and "Save" returns the
// second.
QWidget* WindowDriver::findByName(QWidget* root, const QString& name) const
{
    if (!root)
        return nullptr;
    QWidget* prefixMatch = nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&home_))
            continue;
        const QString n = w->accessibleName();
        if (n == name)
            return w;
        if (!prefixMatch && n.startsWith(name))
            prefixMatch = w;
    }
    return prefixMatch;
}

QWidget* WindowDriver::mainControl(const QString& name) const
{
    return findByName(home_.mainScreen(), name);
}

// Searches the topmost dialog alone, so a control with the same name in a dialog beneath it is not
// picked.
QWidget* WindowDriver::dialogControl(const QString& name) const
{
    DialogOverlay* top = home_.dialogs().topOverlay();
    return top ? findByName(top->frame(), name) : nullptr;
}

// Empty when no dialog is open; waitForDialog() relies on this to wait for closing.
QString WindowDriver::topDialogTitle() const
{
    DialogOverlay* top = home_.dialogs().topOverlay();
    return top ? top->frame()->accessibleName() : QString();
}

QString WindowDriver::connectLabel() const
{
    auto* button = home_.findChild<ConnectButton*>();
    return button ? button->accessibleName() : QString();
}

bool WindowDriver::tapMain(const QString& name)
{
    return tap([&] { return mainControl(name); }, name);
}

bool WindowDriver::tapDialog(const QString& name)
{
    return tap([&] { return dialogControl(name); }, name);
}

// Takes a finder instead of a widget, because the control may be rebuilt while waiting. Each poll
// looks it up afresh, and so does the final click.
bool WindowDriver::tap(const std::function<QWidget*()>& find, const QString& what)
{
    if (!waitFor([&] { QWidget* w = find(); return w && takesTaps(w); }, limits_.control)) {
        // Looking once more tells a control that is present but refuses taps from one that is not
        // on screen.
        if (find())
            return fail(QStringLiteral("\"%1\" did not take taps within %2 s")
                            .arg(what).arg(limits_.control.count() / 1000));
        return fail(QStringLiteral("no visible control named \"%1\"").arg(what));
    }
    return click(find(), what);
}

// Clicks a window position instead of calling the widget, so the click lands where a mouse would.
// That is why the control must be scrolled into view and uncovered first.
bool WindowDriver::click(QWidget* widget, const QString& what)
{
    if (!widget)
        return fail(QStringLiteral("no visible control named \"%1\"").arg(what));
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            area->ensureWidgetVisible(widget);
    // Lets the scrolling take effect before the position is computed.
    QCoreApplication::processEvents();
    // For a 100 by 40 control at (200, 300) in the window, the centre is (49, 19) and the click
    // goes to (249, 319).
    const QPoint at = widget->mapTo(&home_, widget->rect().center());
    QWidget* hit = home_.childAt(at);
    // A message bar over the control goes away by itself; a person waits for it.
    const auto inSnackBar = [](QWidget* w) {
        for (; w; w = w->parentWidget())
            if (qobject_cast<SnackBar*>(w))
                return true;
        return false;
    };
    // The result of the wait is ignored on purpose: the second hit test decides whether the
    // control is free.
    if (hit != widget && inSnackBar(hit))
        waitFor([&] { return !home_.snackBar()->isShowing(); }, limits_.snack);
    hit = home_.childAt(at);
    // A child of the control, such as a label inside a button, counts as a hit. A null hit fails
    // and is reported as "nothing".
    if (hit != widget && !widget->isAncestorOf(hit))
        return fail(QStringLiteral("\"%1\" is covered at (%2, %3) by %4 \"%5\"")
                        .arg(what).arg(at.x()).arg(at.y())
                        .arg(hit ? QString::fromLatin1(hit->metaObject()->className()) : QStringLiteral("nothing"),
                             hit ? hit->accessibleName() : QString()));
    QTest::mouseClick(home_.windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    return true;
}

// An empty title means "wait until no dialog is open", and the failure text changes to match.
bool WindowDriver::waitForDialog(const QString& title)
{
    if (waitFor([&] { return topDialogTitle() == title; }, limits_.dialog))
        return true;
    return fail(title.isEmpty() ? QStringLiteral("the dialog \"%1\" did not close").arg(topDialogTitle())
                                : QStringLiteral("the dialog \"%1\" did not open (top: \"%2\")").arg(title, topDialogTitle()));
}

// A picture that cannot be written is reported but does not fail the step; shots_ lists the saved
// ones.
void WindowDriver::screenshot(const QString& name)
{
    QCoreApplication::processEvents();
    const QString path = screenshotDir_.absoluteFilePath(name);
    if (home_.grab().save(path)) {
        shots_ << path;
        say(QStringLiteral("screenshot: %1").arg(path));
    } else {
        say(QStringLiteral("screenshot could not be written: %1").arg(path));
    }
}

bool WindowDriver::start()
{
    auto started = std::make_shared<bool>(false);
    markStarted(&home_.state(), started);
    if (!waitFor([&] { return *started && !status_.title().isEmpty(); }, limits_.start))
        return fail(QStringLiteral("the start-up loads did not finish"));
    // The drive needs an account whose trial is unused; one that already has access stops here.
    if (status_.title() != kAccessInactive)
        return fail(QStringLiteral("a fresh account should show \"%1\"").arg(kAccessInactive));
    // The daily update check runs at start; the sandbox offers a newer version.
    if (waitFor([&] { return topDialogTitle() == kUpdateDialog; }, limits_.updateOffer)) {
        screenshot(QStringLiteral("01-update-offer.png"));
        // The dialog must be gone before the next step, as it would cover the main screen's
        // controls.
        if (!tapDialog(kRemindLater) || !waitForDialog(QString()))
            return false;
        say(QStringLiteral("the update offer was put off with \"%1\"").arg(kRemindLater));
    } else if (!topDialogTitle().isEmpty()) {
        return fail(QStringLiteral("unexpected dialog at start: \"%1\"").arg(topDialogTitle()));
    } else {
        say(QStringLiteral("no update was offered"));
    }
    screenshot(QStringLiteral("02-start.png"));
    return true;
}

bool WindowDriver::activateTrial()
{
    if (!tapMain(ui_texts::tariffs) || !waitForDialog(kTariffDialog))
        return false;
    screenshot(QStringLiteral("03-tariffs.png"));
    if (!tapDialog(kTrialButton) || !waitForDialog(QString()))
        return false;
    if (!waitFor([&] { return status_.title() == kAccessActive; }, limits_.access))
        return fail(QStringLiteral("access did not become active"));
    screenshot(QStringLiteral("04-access-active.png"));
    return true;
}

bool WindowDriver::connectVpn()
{
    if (!tapMain(ui_texts::connect))
        return false;
    // Connected is accepted too, since a quick attempt may be over before a poll sees the cancel
    // label.
    if (!waitFor([&] { return connectLabel() == ui_texts::cancel || status_.title() == kConnected; }, limits_.dialog))
        return fail(QStringLiteral("the connect button did not start an attempt"));
    if (status_.title() == kConnecting)
        screenshot(QStringLiteral("05-connecting.png"));
    // The error title also ends the wait, so a failed attempt is reported at once with its
    // subtitle and not after the full limit.
    if (!waitFor([&] { return status_.title() == kConnected || status_.title() == kConnectError; }, limits_.connect))
        return fail(QStringLiteral("not connected within %1 s").arg(limits_.connect.count() / 1000));
    if (status_.title() != kConnected)
        return fail(QStringLiteral("the connection failed: %1").arg(status_.subtitle()));
    if (connectLabel() != ui_texts::disconnect)
        return fail(QStringLiteral("connected, but the button reads \"%1\"").arg(connectLabel()));
    // Let the connected time run for a moment, as a person would look at it.
    waitFor([] { return false; }, limits_.connectedPause);
    // The pause above returns false in either case, so interruption has to be checked separately.
    if (interrupted_)
        return fail(QStringLiteral("while connected"));
    if (status_.title() != kConnected)
        return fail(QStringLiteral("the tunnel dropped: %1").arg(status_.subtitle()));
    screenshot(QStringLiteral("06-connected.png"));
    return true;
}

bool WindowDriver::openDiagnostics()
{
    if (!tapMain(ui_texts::settings) || !waitForDialog(kSettingsDialog))
        return false;
    // Start with Windows: the switch registers the logon task with the schtasks stand-in.
    if (!tapDialog(kStartWithWindows))
        return false;
    // No value means no answer yet, an empty string means the task matches, and other text says
    // how it differs.
    auto difference = std::make_shared<std::optional<QString>>();
    bool checking = false;
    // Each poll advances one read at a time. For example: the first poll starts a read, later ones
    // wait, a difference starts another read, and an empty answer ends the wait with true.
    const bool registered = waitFor([&] {
        if (checking && !difference->has_value())
            return false; // a read-back is running
        if (difference->has_value() && (*difference)->isEmpty())
            return true;
        // Cleared before the new read starts; otherwise the next poll would take the old
        // difference for the new answer.
        difference->reset();
        checking = true;
        readTaskDifference(QPointer<LumoraHomeState>(&home_.state()), difference);
        return false;
    }, limits_.report);
    if (!registered)
        return fail(QStringLiteral("\"%1\" registered no logon task (%2)")
                        .arg(kStartWithWindows, difference->value_or(QStringLiteral("still reading it back"))));
    say(QStringLiteral("\"%1\" on: the logon task %2 is registered")
            .arg(kStartWithWindows, home_.state().autostartTask().name()));
    screenshot(QStringLiteral("07-settings.png"));
    int taps = 0;
    // Ends when another dialog comes to the top or the tap limit is reached; the check after the
    // loop tells which.
    while (topDialogTitle() == kSettingsDialog && taps < limits_.maxVersionTaps) {
        // The dialog is rebuilt after each tap: find the row again.
        if (!tapDialog(kVersionRow))
            return false;
        ++taps;
        // Gives the switch to the diagnostics up to 50 ms to appear, which avoids a needless extra
        // tap. Timing out here is normal.
        waitFor([&] { return topDialogTitle() != kSettingsDialog; }, std::chrono::milliseconds(50));
    }
    if (!waitForDialog(kDiagnosticsDialog))
        return false;
    // The tap count is printed beside the expected one but not compared with it.
    say(QStringLiteral("the diagnostics unlocked after %1 taps on \"%2\" (expected %3)")
            .arg(taps).arg(kVersionRow).arg(kDiagnosticsUnlockTapCount));
    screenshot(QStringLiteral("08-diagnostics.png"));
    return true;
}

bool WindowDriver::copyReport()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without this, a report left from an earlier run would satisfy the check below.
    clipboard->clear();
    if (!tapDialog(kCopyReport))
        return false;
    if (!waitFor([&] { return clipboard->text().startsWith(kReportStart); }, limits_.report))
        return fail(QStringLiteral("the clipboard holds no report"));
    const QString report = clipboard->text();
    if (!waitFor([&] { return home_.snackBar()->text() == kReportCopied; }, limits_.report))
        return fail(QStringLiteral("no \"%1\" message").arg(kReportCopied));
    screenshot(QStringLiteral("09-report-copied.png"));
    QFile out(reportPath_);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(report.toUtf8()) < 0)
        return fail(QStringLiteral("cannot write %1").arg(reportPath_));
    out.close();
    // Text ending in a line break counts one extra empty line: "a\nb\n" gives 3.
    const QStringList lines = report.split(u'\n');
    say(QStringLiteral("report copied (%1 lines), saved to %2; it begins:").arg(lines.size()).arg(reportPath_));
    for (const QString& line : lines.mid(0, 8))
        say(QStringLiteral("    ") + line);
    if (topDialogTitle() == kDiagnosticsDialog && !tapDialog(kClose))
        return false;
    // No dialog may remain, because the disconnect step clicks on the main screen.
    return waitForDialog(QString());
}

bool WindowDriver::disconnectVpn()
{
    if (!tapMain(ui_texts::disconnect))
        return false;
    // The title alone is the one shown before connecting, so the button must offer connecting
    // again as well.
    if (!waitFor([&] { return status_.title() == kAccessActive && connectLabel() == ui_texts::connect; },
                 limits_.disconnect))
        return fail(QStringLiteral("the tunnel did not stop"));
    screenshot(QStringLiteral("10-disconnected.png"));
    return true;
}

} // namespace lumora::demo
