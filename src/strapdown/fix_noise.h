// A fix's error as the estimator models it, from its quality and HDOP.
#pragma once

#include "strapdown/strapdown.h"

namespace strapdown {

struct FixNoise {
    int quality_class = -1;   // 0 standalone/DGPS/SBAS, 4 RTK fixed, 5 float; -1 no fix
    double white = 0.0;       // m, 1-sigma per horizontal axis, independent from fix to fix
    double correlated = 0.0;  // m, 1-sigma per horizontal axis, the slowly wandering part
    double velocity = 0.0;    // m/s, 1-sigma per axis of the fix's velocity
};

FixNoise fix_noise(const Config& config, const Fix& fix);

}  // namespace strapdown
