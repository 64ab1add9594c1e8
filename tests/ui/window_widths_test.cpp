// Every window width from the minimum up, with the longest texts the window
// shows: no word is split across lines, nothing is cut where it could wrap,
// and the narrow scroll shows its last row whole above the window's edge.
#include "config/server_catalogue.h"
#include "ui/control_column_view.h"
#include "ui/info_tile.h"
#include "ui/mini_action_button.h"
#include "ui/status_panel.h"
#include "ui_fixture.h"

#include <QScrollArea>
#include <QScrollBar>

namespace lumora::test {
namespace {

// The painted lines put back together: a break is a space between words, or
// follows a hyphen.
QString rejoined(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        // The lines "FI-" and "Reality" give "FI-Reality", and "no" and "access" give "no access".
        // A word split without a hyphen gains a space here, so the comparison in expectWhole
        // fails.
        if (!text.isEmpty() && !text.endsWith(u'-'))
            text += u' ';
        text += line;
    }
    return text;
}

void expectWhole(const QStringList& lines, const QString& text, const char* what)
{
    // simplified() trims the expected text and turns runs of white space into one space, since a
    // line break swallows the space it replaces. The painted lines are not simplified, so stray
    // spaces in them show up as a difference.
    EXPECT_EQ(rejoined(lines), text.simplified()) << what << " shown as [" << lines.join(" | ").toStdString() << "]";
}

// One step of a walk through the window's states: fields edits the current HomeFields in place and
// may leave the rest as the step before set it.
struct Status {
    const char* name;
    std::function<void(HomeFields&)> fields;
};

// The order matters. Only the first two steps start from a fresh HomeFields; the later ones change
// just what differs, so "the widest traffic figures" is a connected state only because "connected"
// ran before it. Moving or removing a step changes the ones after it.
const QList<Status>& statuses()
{
    static const QList<Status> list = {
        {"no access", [](HomeFields& f) { f = HomeFields{}; }},
        {"access", [](HomeFields& f) { f = HomeFields{}; f.accessActive = true; f.accessUntil = "24.12"; }},
        {"preparing", [](HomeFields& f) { f.connecting = true; f.busy = true; f.vpnStatus = "connecting"; }},
        {"trying again", [](HomeFields& f) { f.connectionStageText = nodeConnectionStage("FI-Reality", true); }},
        {"connected", [](HomeFields& f) {
             f.connecting = false; f.busy = false; f.connected = true; f.trafficVerified = true;
             f.vpnStatus = "connected"; f.connectionDuration = "00:12:45";
         }},
        {"connected, the widest traffic figures", [](HomeFields& f) {
             f.trafficKnown = true;
             // The rates are 1,047,551, one below 1023 * 1024. The totals are
             // 1,124,800,395,214,848, which needs the LL suffix because the product does not fit a
             // 32-bit int.
             f.downRate = f.upRate = 1023 * 1024 - 1;
             f.downTotal = f.upTotal = 1023LL * 1024 * 1024 * 1024 * 1024;
         }},
        {"reconnecting", [](HomeFields& f) {
             f.connected = false; f.connecting = f.reconnecting = f.busy = true; f.reconnectRound = 128;
             f.vpnStatus = "connecting";
         }},
        {"waiting for the network", [](HomeFields& f) { f.waitingForNetwork = true; }},
        {"error", [](HomeFields& f) {
             // The two steps before leave these four flags set, so they are cleared here by hand.
             f.reconnecting = f.waitingForNetwork = f.connecting = f.busy = false;
             f.connected = false; f.vpnStatus = "error";
             f.lastError = QStringLiteral("Ошибка подключения: запустите Lumora VPN от имени администратора");
         }},
    };
    return list;
}

class WindowWidthsTest : public UiFixture {
protected:
    ControlColumnView& column() const { return *screen().column(); }

    // Compares what the widgets last laid out with their full texts, so pending events must be
    // processed first. The checks are EXPECTs: one call reports every text and control that is
    // wrong.
    void expectEverythingWhole()
    {
        StatusPanel& panel = *column().statusPanel();
        expectWhole(panel.titleLines(), panel.title(), "status title");
        expectWhole(panel.subtitleLines(), panel.subtitle(), "status subtitle");
        // Figures hold together with no-break spaces, which read as spaces here.
        QStringList traffic = panel.trafficLines();
        // Only this copy is changed; the loop further down asks the panel for its lines again and
        // sees them as painted.
        for (QString& line : traffic)
            line.replace(QChar(0x00A0), u' ');
        expectWhole(traffic, QString(panel.traffic()).replace(QChar(0x00A0), u' '), "traffic");
        // A line of figures starts with a figure's arrow or the totals' word, never inside one.
        for (const QString& line : panel.trafficLines())
            EXPECT_TRUE(line.startsWith(u'↓') || line.startsWith(u'↑') || line.startsWith(QStringLiteral("всего")))
                << "traffic shown as [" << panel.trafficLines().join(" | ").toStdString() << "]";
        expectWhole(column().serverTile()->valueLines(), column().serverTile()->value(), "server");
        expectWhole(column().accessTile()->valueLines(), column().accessTile()->value(), "access until");
        for (MiniActionButton* b : {column().telegramButton(), column().tariffsButton(), column().newsButton(),
                                    column().supportButton(), column().settingsButton()})
            expectWhole(b->labelLines(), b->label(), "mini button");
        // Every control inside the column, none over another.
        const QList<QWidget*> controls = {&panel,
                                          column().serverTile(),
                                          column().accessTile(),
                                          column().telegramButton(),
                                          column().tariffsButton(),
                                          column().newsButton(),
                                          column().supportButton(),
                                          column().settingsButton()};
        // The column's rectangle less glowMargin on the left and right; the height stays whole.
        // geometry() is in the parent's coordinates, so the test suits controls placed directly in
        // the column.
        const QRect inner = column().rect().adjusted(theme::glowMargin, 0, -theme::glowMargin, 0);
        for (qsizetype i = 0; i < controls.size(); ++i) {
            EXPECT_TRUE(inner.contains(controls[i]->geometry())) << controls[i]->accessibleName().toStdString();
            // Starting at i + 1 takes each pair once: 28 pairs for the eight controls. Rectangles
            // that merely touch do not intersect and pass.
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << controls[i]->accessibleName().toStdString() << " / "
                    << controls[j]->accessibleName().toStdString();
        }
    }
};

TEST_F(WindowWidthsTest, LongestTextsShowWholeAtTheMinimumAnd979And980)
{
    createHome(QSize(theme::minWindowWidth, theme::minWindowHeight));
    const QList<ServerOption> servers = builtInServerOptions();
    state().updateLists([&](HomeFields&, HomeLists& l) { l.serverOptions = servers; });
    for (const QSize window : {QSize(theme::minWindowWidth, theme::minWindowHeight),
                               windowForContent(QSizeF(979, 700)), windowForContent(QSizeF(980, 700))}) {
        home->resize(window);
        for (const ServerOption& server : servers) {
            for (const Status& s : statuses()) {
                // expectWhole names only the kind of text, so the trace adds the window size,
                // server and status to a failure.
                SCOPED_TRACE(QStringLiteral("%1x%2, %3, %4")
                                 .arg(window.width())
                                 .arg(window.height())
                                 .arg(server.title, QString::fromLatin1(s.name))
                                 .toStdString());
                // The server code is set after the step has run, because the first two steps
                // replace the whole HomeFields and would wipe it. Their reset also clears what the
                // last step left behind for the previous server.
                state().update([&](HomeFields& f) {
                    s.fields(f);
                    f.selectedServerCode = server.code;
                });
                // Resizing and state changes can post layout and paint events; without this the
                // checks could read lines from the previous status.
                QCoreApplication::processEvents();
                expectEverythingWhole();
            }
        }
    }
}

TEST_F(WindowWidthsTest, NarrowScrollEndsWithTheLastRowWholeAboveTheEdge)
{
    createHome(QSize(theme::minWindowWidth, theme::minWindowHeight));
    QScrollArea* area = screen().scrollArea();
    // The scrolled area reaches the window's bottom edge: rows leave through it.
    EXPECT_EQ(area->mapTo(home.get(), QPoint(0, area->height())).y(), home->height());
    QScrollBar* bar = area->verticalScrollBar();
    // Without a scroll range the window would not be in the state under test, so the test stops
    // here.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QWidget* last = column().settingsButton();
    // The point at y = height() lies just below the widget's last pixel row, so bottom is an
    // exclusive edge, in window coordinates.
    const int bottom = last->mapTo(home.get(), QPoint(0, last->height())).y();
    // The row must end between one and two margins above the window's edge, with one pixel of
    // slack. With a height of 700 and a margin of 20, bottom may be 660 to 681.
    EXPECT_LE(bottom, home->height() - theme::windowMargin + 1);
    EXPECT_GE(bottom, home->height() - 2 * theme::windowMargin);
    // The bottom edge alone would not show a row cut at its top or sides, so the whole rectangle
    // is checked against the viewport.
    const QRect inViewport(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(area->viewport()->rect().contains(inViewport));
}

} // namespace
} // namespace lumora::test
