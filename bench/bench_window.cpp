// One frame of the whole window at 1280 x 800 during the animation, against a
// reference: the same window repainted with the clocks standing still (only
// the compositing work). With --process-cpu it measures instead the CPU time
// of a real window process over 10 s visible and 10 s minimised, its resident
// memory and the time to its first frame (run under Xvfb).
#include "platform/credential_protector.h"
#include "platform/qsettings_preference_store.h"
#include "ui/globe_view.h"
#include "ui/lumora_home.h"
#include "ui/lumora_windows_app.h"
#include "ui/main_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdio>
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
};

Window& window()
{
    static Window w;
    return w;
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
        if (QByteArray(buffer).startsWith("minimize"))
            home.showMinimized();
        else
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
    QTest::qWait(3000); // textures decoded, start-up done
    double before = processCpuSeconds(pid);
    QTest::qWait(10000);
    double after = processCpuSeconds(pid);
    std::printf("visible: %.2f %% of one core over 10 s, resident %lld KB\n", (after - before) * 10.0, residentKb(pid));
    child.write("minimize\n");
    QTest::qWait(1000);
    before = processCpuSeconds(pid);
    QTest::qWait(10000);
    after = processCpuSeconds(pid);
    std::printf("minimised: %.2f %% of one core over 10 s, resident %lld KB\n", (after - before) * 10.0,
                residentKb(pid));
    child.write("quit\n");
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LumoraWindowsApp::configure(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
