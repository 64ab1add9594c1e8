#pragma once
// The simulated Windows tools of the multi-call executable; each answers from
// the shared state and returns its exit code.
#include "sim_state.h"
#include <QString>
#include <QStringList>

namespace lumora::simwin {

int regMain(const QStringList& args, SimState& state);
int netMain(const QStringList& args, SimState& state);
int cmdMain(const QStringList& args, SimState& state);
int powershellMain(const QStringList& args, SimState& state);
int netshMain(const QStringList& args, SimState& state);
int ipconfigMain(const QStringList& args, SimState& state);
int taskkillMain(const QStringList& args, SimState& state);
int schtasksMain(const QStringList& args, SimState& state);
int simctlMain(const QStringList& args, SimState& state);

// Windows console lines end with CR LF.
void writeOut(const QString& text);
void writeErr(const QString& text);
inline void outLine(const QString& line = {}) { writeOut(line + QStringLiteral("\r\n")); }
inline void errLine(const QString& line = {}) { writeErr(line + QStringLiteral("\r\n")); }

} // namespace lumora::simwin
