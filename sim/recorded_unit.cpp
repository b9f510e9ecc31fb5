#include "recorded_unit.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kD2r = M_PI / 180.0;

// Roll and pitch (rad) of the tilt that a specific force shows, for axes x
// forward, y left, z up: at rest f = (-sin p, sin r cos p, cos r cos p) g,
// p about y (nose down positive).
void tilt_of(const double* f, double* roll, double* pitch) {
    *roll = std::atan2(f[1], f[2]);
    *pitch = std::atan2(-f[0], std::hypot(f[1], f[2]));
}

double wrapped(double deg) {
    return std::remainder(deg, 360.0);
}

}  // namespace

// Euler angles (z, then y, then x) of the unit's axes from level: their
// rates from the body rates, the tilt drawn towards gravity's.
RecordedUnit::RecordedUnit(const RecordingPlay& play) : play_(play) {
    const std::vector<RecordedSample>& s = play.recording().samples;
    attitude_.reserve(s.size());
    double roll = 0.0, pitch = 0.0, yaw = 0.0;
    if (!s.empty()) tilt_of(s.front().force, &roll, &pitch);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i > 0) {
            const double dt = s[i].time - s[i - 1].time;
            const double p = s[i].rate[0] * kD2r, q = s[i].rate[1] * kD2r, r = s[i].rate[2] * kD2r;
            const double across = q * std::sin(roll) + r * std::cos(roll);
            roll += (p + across * std::tan(pitch)) * dt;
            pitch += (q * std::cos(roll) - r * std::sin(roll)) * dt;
            yaw += across / std::cos(pitch) * dt;
            double tilt_roll, tilt_pitch;
            tilt_of(s[i].force, &tilt_roll, &tilt_pitch);
            const double k = std::min(1.0, dt / kTiltTime);
            roll += k * std::remainder(tilt_roll - roll, 2 * M_PI);
            pitch += k * (tilt_pitch - pitch);
        }
        // Nose up and clockwise are the negatives of the rotations about y
        // (left) and z (up).
        attitude_.push_back({wrapped(roll / kD2r), -pitch / kD2r, wrapped(-yaw / kD2r)});
    }
}

InertialSample RecordedUnit::sample_at(double t) {
    std::size_t index = 0;
    const RecordedSample& r = play_.sample_at(play_.utc_at_zero() + t, &index);
    InertialSample s;
    s.t = static_cast<double>(r.counter) / 1000.0;
    s.number = static_cast<std::uint32_t>(index);
    for (int k = 0; k < 3; ++k) {
        s.rate[k] = r.rate[k];
        s.force[k] = r.force[k];
    }
    s.roll = attitude_[index].roll;
    s.pitch = attitude_[index].pitch;
    s.yaw = attitude_[index].yaw;
    return s;
}

}  // namespace sim
