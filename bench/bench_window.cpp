// One frame of the whole window at 1280 x 800 during the animation, against a
// reference: the same window repainted with the clocks standing still (only
// the compositing work); and one animation tick as the window really does it
// (the clocks move one frame interval, only what they moved is repainted into
// the backing store). With --process-cpu it measures instead the CPU time of a
// real window process over 10 s visible and 10 s minimised, its frame rate,
// resident memory and the time to its first frame, and the connect button's
// repaint rate during its transitions (decoration blend, hover) (run under Xvfb).
//
// For instruction counts run a fixed number of frames without the benchmark
// framework and subtract a run of zero frames:
//   valgrind --tool=callgrind bench_window --frames=PART:N   (PART: tick, render)
#include "app/animation_clock.h"
#include "app/lumora_home_state.h"
#include "platform/credential_protector.h"
#include "platform/qsettings_preference_store.h"
#include "ui/connect_button.h"
#include "ui/control_column_view.h"
#include "ui/globe_view.h"
#include "ui/lumora_home.h"
#include "ui/lumora_windows_app.h"
#include "ui/main_screen.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace lumora;

HomeEnvironment quietEnvironment(const QString& dir)
{
    HomeEnvironment env = LumoraWindowsApp::productionEnvironment();
    env.preferences = std::make_shared<QSettingsPreferenceStoreOpener>(dir + "/prefs.ini");
    env.credentials = std::make_shared<UserCredentialProtector>(dir + "/credentials.key");
    env.apiBaseUrl = QStringLiteral("http://127.0.0.1:9"); // refused at once
    return env;
}

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<LumoraHome> home;
    QImage target{1280, 800, QImage::Format_ARGB32_Premultiplied};
    Window()
    {
        home = std::make_unique<LumoraHome>(quietEnvironment(dir.path()));
        home->resize(1280, 800);
        home->show();
        if (!QTest::qWaitForWindowExposed(home.get()))
            std::fprintf(stderr, "window not exposed\n");
        QElapsedTimer t;
        t.start();
        while (!home->mainScreen()->globe()->showsTexturedGlobe() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    void frame(double spin, double pulse)
    {
        home->mainScreen()->setFrameSource([=] { return MainScreen::FrameValues{spin, pulse}; });
        QPainter p(&target);
        home->render(&p);
    }
    // Tick k of the running clocks: set the values, then let the window repaint
    // what moved, as its frame timer and update request would.
    void tick(long long k)
    {
        static const AnimationClock spinClock(std::chrono::seconds(96), AnimationClock::Mode::Forward);
        static const AnimationClock pulseClock(std::chrono::milliseconds(2400), AnimationClock::Mode::ForwardAndBack);
        const auto at = std::chrono::nanoseconds(theme::frameInterval) * (k + 1000);
        const MainScreen::FrameValues v{spinClock.valueAt(at), pulseClock.valueAt(at)};
        home->mainScreen()->setFrameSource([v] { return v; });
        // What the window's update request does: paint the dirty regions, flush them.
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(home.get(), &request);
    }
};

// Made on first use, gone before the application (main resets it).
std::unique_ptr<Window>& windowSlot()
{
    static std::unique_ptr<Window> w;
    return w;
}

Window& window()
{
    if (!windowSlot())
        windowSlot() = std::make_unique<Window>();
    return *windowSlot();
}

void BM_WindowFrameAnimating(benchmark::State& state)
{
    Window& w = window();
    int i = 0;
    for (auto _ : state) {
        ++i;
        w.frame(0.001 * (i % 1000), (i % 100) / 100.0);
        benchmark::DoNotOptimize(w.target.constBits());
    }
}
BENCHMARK(BM_WindowFrameAnimating)->Unit(benchmark::kMillisecond);

void BM_WindowFrameStill(benchmark::State& state)
{
    Window& w = window();
    w.frame(0.5, 0.5);
    for (auto _ : state) {
        w.frame(0.5, 0.5);
        benchmark::DoNotOptimize(w.target.constBits());
    }
}
BENCHMARK(BM_WindowFrameStill)->Unit(benchmark::kMillisecond);

void BM_WindowTick(benchmark::State& state)
{
    Window& w = window();
    long long k = 0;
    for (auto _ : state)
        w.tick(++k);
}
BENCHMARK(BM_WindowTick)->Unit(benchmark::kMillisecond);

int fixedFrames(const std::string& part, long long count)
{
    Window& w = window();
    const int composedBefore = w.home->mainScreen()->globe()->composedFrames();
    for (long long k = 1; k <= count; ++k) {
        if (part == "tick")
            w.tick(k);
        else
            w.frame(0.001 * double(k % 1000), double(k % 100) / 100.0);
    }
    std::printf("%lld %s frames, %d globe frames composed\n", count, part.c_str(),
                w.home->mainScreen()->globe()->composedFrames() - composedBefore);
    return 0;
}

// ---- the process measurement ----

double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks; // utime, stime
}

qint64 residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Repaints of one widget, with their times.
struct PaintTimes : QObject {
    QElapsedTimer clock;
    QList<qint64> times;
    PaintTimes() { clock.start(); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            times.append(clock.elapsed());
        return false;
    }
    // Repaints a second inside the windows [start, start + length).
    double rateIn(const QList<qint64>& starts, qint64 length) const
    {
        int n = 0;
        for (qint64 t : times)
            for (qint64 s : starts)
                if (t >= s && t < s + length)
                    ++n;
        return starts.isEmpty() ? 0 : n * 1000.0 / double(starts.size() * length);
    }
};

// Six decoration blends (access toggled) and six hover changes, 400 ms apart;
// prints the connect button's repaint rate inside the 260 ms of each blend and
// the first 150 ms of each hover change, then deletes itself.
class TransitionProbe : public QObject {
public:
    explicit TransitionProbe(LumoraHome& home) : home_(home), button_(home.mainScreen()->column()->connectButton())
    {
        button_->installEventFilter(&paints_);
        timer_.setInterval(400);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        timer_.start();
    }
    ~TransitionProbe() override { button_->removeEventFilter(&paints_); }

private:
    void step()
    {
        const int k = step_++;
        if (k < 6) {
            blends_.append(paints_.clock.elapsed());
            home_.state().update([](HomeFields& f) { f.accessActive = !f.accessActive; });
        } else if (k < 12) {
            hovers_.append(paints_.clock.elapsed());
            const QPointF inside = button_->rect().center();
            if (k % 2 == 0) {
                QEnterEvent enter(inside, inside, button_->mapToGlobal(inside));
                QCoreApplication::sendEvent(button_, &enter);
            } else {
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(button_, &leave);
            }
        } else {
            std::printf("transition blend %.1f repaints a second, hover %.1f repaints a second\n",
                        paints_.rateIn(blends_, 260), paints_.rateIn(hovers_, 150));
            std::fflush(stdout);
            timer_.stop();
            deleteLater();
        }
    }

    LumoraHome& home_;
    ConnectButton* button_;
    PaintTimes paints_;
    QTimer timer_;
    QList<qint64> blends_, hovers_;
    int step_ = 0;
};

// The child: a real window; reports its first frame, minimises on "minimize".
int runWindowChild(int argc, char** argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    LumoraWindowsApp::configure(app);
    QTemporaryDir dir;
    LumoraHome home(quietEnvironment(dir.path()));
    struct FirstPaint : QObject {
        QElapsedTimer* clock;
        bool seen = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && !seen) {
                seen = true;
                std::printf("first-frame-ms %lld\n", clock->elapsed());
                std::fflush(stdout);
            }
            return false;
        }
    } firstPaint;
    firstPaint.clock = &sinceMain;
    home.mainScreen()->installEventFilter(&firstPaint);
    home.resize(1280, 800);
    home.show();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64] = {};
        if (read(0, buffer, sizeof buffer - 1) <= 0)
            return app.quit();
        std::printf("ticks %d\n", home.mainScreen()->ticks());
        std::fflush(stdout);
        if (QByteArray(buffer).startsWith("minimize"))
            home.showMinimized();
        else if (QByteArray(buffer).startsWith("transition"))
            new TransitionProbe(home);
        else if (!QByteArray(buffer).startsWith("count"))
            app.quit();
    });
    return app.exec();
}

int runProcessMeasurement(const char* self)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self), {QStringLiteral("--window-child")});
    if (!child.waitForStarted(5000))
        return 1;
    child.waitForReadyRead(10000);
    std::printf("%s", child.readAll().constData());
    const qint64 pid = child.processId();
    // The child's tick count, asked with each command.
    auto ticksAfter = [&child](const char* command) {
        child.write(command);
        child.waitForReadyRead(5000);
        QTest::qWait(50);
        const QByteArray answer = child.readAll();
        const qsizetype at = answer.indexOf("ticks ");
        return at < 0 ? -1 : answer.mid(at + 6).split('\n').value(0).toInt();
    };
    QTest::qWait(3000); // textures decoded, start-up done
    {
        ticksAfter("transition\n");
        const double cpuBefore = processCpuSeconds(pid);
        QElapsedTimer waited;
        waited.start();
        QByteArray answer;
        while (!answer.contains("transition ") && waited.elapsed() < 15000) {
            child.waitForReadyRead(1000);
            answer += child.readAll();
        }
        const double seconds = waited.elapsed() / 1000.0;
        std::printf("%s", answer.mid(answer.indexOf("transition ")).constData());
        std::printf("during transitions: %.2f %% of one core over %.1f s\n",
                    (processCpuSeconds(pid) - cpuBefore) * 100.0 / seconds, seconds);
        QTest::qWait(500);
    }
    const int ticksBefore = ticksAfter("count\n");
    double before = processCpuSeconds(pid);
    QTest::qWait(10000);
    double after = processCpuSeconds(pid);
    const int ticksVisible = ticksAfter("minimize\n");
    std::printf("visible: %.2f %% of one core over 10 s, %.1f frames a second, resident %lld KB\n",
                (after - before) * 10.0, (ticksVisible - ticksBefore) / 10.0, residentKb(pid));
    QTest::qWait(1000);
    before = processCpuSeconds(pid);
    QTest::qWait(10000);
    after = processCpuSeconds(pid);
    std::printf("minimised: %.2f %% of one core over 10 s, resident %lld KB\n", (after - before) * 10.0,
                residentKb(pid));
    std::printf("ticks while minimised: %d\n", ticksAfter("quit\n") - ticksVisible);
    child.closeWriteChannel();
    if (!child.waitForFinished(20000))
        child.kill();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--window-child")
            return runWindowChild(argc, argv);
        if (QByteArray(argv[i]) == "--process-cpu") {
            QCoreApplication app(argc, argv);
            return runProcessMeasurement(argv[0]);
        }
    }
    std::string framesPart;
    long long frameCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--frames=", 0) == 0) {
            const std::string spec = arg.substr(9);
            const auto colon = spec.find(':');
            framesPart = spec.substr(0, colon);
            frameCount = colon == std::string::npos ? 10 : std::stoll(spec.substr(colon + 1));
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LumoraWindowsApp::configure(app);
    if (!framesPart.empty()) {
        if (framesPart != "tick" && framesPart != "render") {
            std::fprintf(stderr, "unknown part %s\n", framesPart.c_str());
            return 2;
        }
        const int result = fixedFrames(framesPart, frameCount);
        windowSlot().reset();
        return result;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    windowSlot().reset();
    return 0;
}
