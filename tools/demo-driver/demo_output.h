#pragma once
// One line of the demo's report on standard output, with the seconds since start.
#include <QString>

namespace lumora::demo {

void say(const QString& line);

} // namespace lumora::demo
