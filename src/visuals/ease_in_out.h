#pragma once

namespace lumora {

// The standard ease-in-out curve: cubic Bezier through (0,0), (0.42,0), (0.58,1), (1,1).
// Input and output are clamped to 0..1.
double easeInOut(double t);

} // namespace lumora
