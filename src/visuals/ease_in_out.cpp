/*
 * Evaluates the easing curve by finding the Bezier parameter whose x equals t and returning the y
 * at that parameter.
 */
#include "visuals/ease_in_out.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {
constexpr double kX1 = 0.42, kY1 = 0.0, kX2 = 0.58, kY2 = 1.0;

double bezier(double s, double p1, double p2)
{
    const double u = 1.0 - s;
    // The end points 0 and 1 are built in, so only the inner control values are passed.
    return 3.0 * u * u * s * p1 + 3.0 * u * s * s * p2 + s * s * s;
}
} // namespace

double easeInOut(double t)
{
    if (t <= 0.0)
        return 0.0;
    if (t >= 1.0)
        return 1.0;
    // x(s) is monotonic on 0..1, so bisection always finds the parameter.
    double lo = 0.0, hi = 1.0, s = t;
    // Sixty halvings shrink the interval to about the limit of double precision.
    for (int i = 0; i < 60; ++i) {
        s = 0.5 * (lo + hi);
        if (bezier(s, kX1, kX2) < t)
            lo = s;
        else
            hi = s;
    }
    return std::clamp(bezier(0.5 * (lo + hi), kY1, kY2), 0.0, 1.0);
}

} // namespace lumora
