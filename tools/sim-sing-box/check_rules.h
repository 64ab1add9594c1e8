#pragma once
// The stand-in core's configuration check, written from sing-box 1.13.2's own
// source (github.com/SagerNet/sing-box at tag v1.13.2, and its JSON library
// github.com/sagernet/sing v0.8.2, common/json). It decodes the document as
// sing-box does: unknown fields refused where sing-box's decoder refuses them,
// lenient where its two-step decoding is lenient, then makes the checks that
// `box.New` makes while it builds the service (what `sing-box check` runs), and
// at `run` the checks of the service's start. The table of rules, each with the
// sing-box file it comes from, is in check_rules.cpp.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace lumora::simcore {

// How the ENABLE_DEPRECATED_* environment variables are seen. Strict (the
// default, and what tests use) treats them as absent; Honour reads them from
// the real environment as sing-box does (the client sets them at launch).
enum class DeprecatedSwitches { Strict, Honour };

struct CheckEnvironment {
    DeprecatedSwitches switches = DeprecatedSwitches::Strict;
    // The process environment, asked only in Honour mode.
    std::function<QString(const QString&)> variable;
};

enum class CheckStage {
    Passed,  // nothing refused
    Decode,  // "decode config at PATH: ..."
    Fatal,   // a deprecated feature without its switch: the process ends at once
    Create,  // what box.New refuses: `check` prints it as is, `run` after "create service: "
    Start,   // only `run` meets it: "start service: ..."
    Panic,   // the real core panics here ("panic: ..." and exit status 2)
};

struct CheckOutcome {
    CheckStage stage = CheckStage::Passed;
    // Lines the core logs before it ends or goes on ("WARN[0000] ...", "ERROR[0000] ...").
    QStringList lines;
    // The FATAL line's text without its level word (for Panic, the panic's text), "" when it passed.
    QString fatal;
};

// `sing-box check -c PATH`: decode and build, without starting.
CheckOutcome checkConfiguration(const QByteArray& content, const QString& path, const CheckEnvironment& env);
// `sing-box run -c PATH`: what check refuses (built with "create service: "), then what start refuses.
CheckOutcome runConfiguration(const QByteArray& content, const QString& path, const CheckEnvironment& env);

// The simulated-state key that makes the stand-in honour the ENABLE_DEPRECATED_*
// variables: {"core": {"deprecatedSwitches": "honour"}}; absent means strict.
inline constexpr const char* deprecatedSwitchesStateKey = "deprecatedSwitches";

} // namespace lumora::simcore
