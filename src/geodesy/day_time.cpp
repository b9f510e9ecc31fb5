// Times of day in ms, and a day's wrap at midnight undone.
#include <cmath>

#include "geodesy/geodesy.h"

namespace {

constexpr double kMsPerDay = 86400000.0;

}  // namespace

double ms_of_day(double hour, double minute, double second, double milliseconds) {
    return ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + milliseconds;
}

double day_unwrap_ms(double ms_of_day, double near) {
    double t = ms_of_day + std::floor(near / kMsPerDay) * kMsPerDay;
    if (t - near > kMsPerDay / 2) t -= kMsPerDay;
    if (near - t > kMsPerDay / 2) t += kMsPerDay;
    return t;
}
