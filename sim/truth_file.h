// The true motion as a CSV file (gpsins-sim --truth), for the accuracy
// figures of tools/trajectory-errors.awk: a header line, then one row per
// 0.1 s of the drive with the time of day it belongs to. `utc` is GPS time
// (the receiver's UTC, the time in its sentences); the last column, `pc_utc`,
// is the same instant on the PC's clock, which reads GPS time plus the
// receiver's time offset (gpsins-sim --gps-time-offset). The position,
// velocity and acceleration are the inertial unit's, the attitude the
// vehicle's. The latitude and longitude are WGS-84's for a bolted-in unit
// (the sphere's for the levelled one, see Car::wgs84); the altitudes
// (geoid_altitude) are above the geoid, as GGA's, the ellipsoidal height
// 10 m more (Motion::kGeoidSeparation). After the altitude come the unit's
// own attitude, what its gyros (deg/s) and accelerometers (m/s^2) truly
// sense in its axes, and the GPS antenna's position.
#pragma once

#include <cstdio>

#include "motion.h"

namespace sim {

void write_truth_header(std::FILE* f);

// The rows due by `t` seconds of the drive, from row `*next` on (0.1 s
// apart, the drive's zero at `utc_at_zero` seconds of the day of GPS time,
// the PC's clock `pc_minus_gps` seconds ahead of it).
void write_truth_rows(std::FILE* f, const Motion& motion, double utc_at_zero, double t, long* next,
                      double pc_minus_gps = 0.0);

}  // namespace sim
