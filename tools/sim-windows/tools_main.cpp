// One executable, installed under every tool name; the name it was started
// under picks the tool.
#include "console_code_page.h"
#include "tools.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <map>
#include <unistd.h>

namespace lumora::simwin {

namespace {

// Windows tools write in the console's code page, never UTF-8 unless asked.
int g_codePage = 65001;

// Windows PowerShell reads a redirected standard input to its end before it
// runs the command; an open pipe nobody writes to keeps it waiting.
void readStandardInputToItsEnd()
{
    if (::isatty(STDIN_FILENO))
        return;
    char buffer[4096];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
}

} // namespace

void writeOut(const QString& text)
{
    const QByteArray bytes = encodeConsoleText(text, g_codePage);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void writeErr(const QString& text)
{
    const QByteArray bytes = encodeConsoleText(text, g_codePage);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace lumora::simwin

using namespace lumora::simwin;

int main(int argc, char** argv)
{
    QStringList args;
    for (int k = 1; k < argc; ++k)
        args.append(QString::fromLocal8Bit(argv[k]));
    QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    // "lumora-simwin-tool --as reg query ..." runs a tool without its link.
    if (name == "lumora-simwin-tool" && args.size() >= 2 && args[0] == "--as") {
        name = args[1];
        args = args.mid(2);
    }
    // The system folder's file names ("reg.exe") run the tool of the short name.
    static const std::map<QString, QString> systemNames = {
        {"reg.exe", "reg"}, {"net.exe", "net"}, {"taskkill.exe", "taskkill"}, {"schtasks.exe", "schtasks"}};
    if (const auto known = systemNames.find(name.toLower()); known != systemNames.end())
        name = known->second;
    using Main = int (*)(const QStringList&, SimState&);
    static const std::map<QString, Main> tools = {
        {"reg", regMain},           {"net", netMain},           {"cmd.exe", cmdMain},
        {"powershell.exe", powershellMain}, {"netsh.exe", netshMain},
        {"ipconfig.exe", ipconfigMain},     {"taskkill", taskkillMain},     {"schtasks", schtasksMain},
        {"lumora-simctl", simctlMain}};
    const auto it = tools.find(name);
    if (it == tools.end()) {
        errLine("lumora-simwin-tool: unknown tool name " + name);
        return 9009;
    }
    try {
        SimState state;
        if (name != "lumora-simctl") {
            recordInvocation(name);
            g_codePage = state.consoleCodePage();
            applyStartDelay(state, name);
            readStandardInputToItsEnd();
            if (const auto code = applyFault(state, name)) {
                errLine(name + ": simulated failure");
                return *code;
            }
        }
        return it->second(args, state);
    } catch (const std::exception& e) {
        errLine(name + ": " + QString::fromUtf8(e.what()));
        return 1;
    }
}
