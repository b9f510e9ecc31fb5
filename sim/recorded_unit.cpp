#include "recorded_unit.h"

#include <algorithm>
#include <cmath>

#include "accl/accl.h"
#include "ins/ins.h"
#include "ins_unit.h"
#include "motion.h"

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

RecordedUnit::Reading RecordedUnit::at(double utc) const {
    Reading r;
    std::size_t index = 0;
    r.sample = &play_.sample_at(utc, &index);
    r.counter = static_cast<std::uint16_t>(index + 1);
    r.clock_ms = static_cast<std::uint16_t>(r.sample->counter & 0xffff);
    r.attitude = attitude_[index];
    return r;
}

// encode_packet takes accelerations with the decoder's constants off, in
// m/s^2; the recorded force keeps them on, as a unit's counts do.
std::string RecordedUnit::packet(double utc, bool angle_mode) const {
    const Reading r = at(utc);
    Truth x;
    x.rollRate = r.sample->rate[0];
    x.pitchRate = r.sample->rate[1];
    x.yawRate = r.sample->rate[2];
    x.roll = r.attitude.roll;
    x.pitch = r.attitude.pitch;
    x.yaw = r.attitude.yaw;
    x.accNorth = (r.sample->force[0] - kInsAccelBiasX) * kGravity;
    x.accEast = (r.sample->force[1] - kInsAccelBiasY) * kGravity;
    x.accUp = (r.sample->force[2] - kInsAccelBiasZ) * kGravity;
    return InsUnit::encode_packet(x, angle_mode, r.counter, r.clock_ms);
}

}  // namespace sim
