// The true motion as a CSV file (gpsins-sim --truth), for the accuracy
// figures of tools/trajectory-errors.awk: a header line, then one row per
// 0.1 s of the drive with the UTC time of day it belongs to: the inertial
// unit's position, velocity and acceleration, the vehicle's attitude, then
// the unit's own attitude, what its gyros (deg/s) and accelerometers (m/s^2)
// truly sense in its axes, and the GPS antenna's position.
#pragma once

#include <cstdio>

#include "motion.h"

namespace sim {

void write_truth_header(std::FILE* f);

// The rows due by `t` seconds of the drive, from row `*next` on (0.1 s
// apart, the drive's zero at `utc_at_zero` seconds of the day).
void write_truth_rows(std::FILE* f, const Motion& motion, double utc_at_zero, double t, long* next);

}  // namespace sim
