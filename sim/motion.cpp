#include "motion.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

// Body attitude that follows the accelerations: a gentle roll into a turn and
// pitch under acceleration, in degrees per m/s^2.
constexpr double kRollPerLateral = 0.5;
constexpr double kPitchPerLongitudinal = 0.5;

// A raised-cosine ramp: its value goes smoothly from 0 to `change` and its
// rate starts and ends at zero.
double ramp_value(const Ramp& r, double t) {
    if (t <= r.t0) return 0.0;
    if (t >= r.t1) return r.change;
    const double s = (t - r.t0) / (r.t1 - r.t0);
    return r.change * (1.0 - std::cos(kPi * s)) / 2.0;
}

double ramp_rate(const Ramp& r, double t) {
    if (t <= r.t0 || t >= r.t1) return 0.0;
    const double span = r.t1 - r.t0;
    return r.change * kPi / (2.0 * span) * std::sin(kPi * (t - r.t0) / span);
}

double sum_values(const std::vector<Ramp>& ramps, double t) {
    double v = 0.0;
    for (const Ramp& r : ramps) v += ramp_value(r, t);
    return v;
}

double sum_rates(const std::vector<Ramp>& ramps, double t) {
    double v = 0.0;
    for (const Ramp& r : ramps) v += ramp_rate(r, t);
    return v;
}

}  // namespace

// Reference drive: stopped for 5 s; up to 12 m/s heading north; a right turn
// of 60 degrees; braking to a stop; 30 s standing; off again to 10 m/s; a
// left turn of 90 degrees (heading 30 degrees west of north); faster to
// 15 m/s; braking to a stop at 355 s.
Motion::Motion(const StartPoint& start)
    : Motion(
          start,
          {{5, 25, 12.0}, {120, 135, -12.0}, {165, 180, 10.0}, {250, 265, 5.0}, {335, 355, -15.0}},
          {{60, 75, 60.0}, {215, 235, -90.0}}, 0.0) {}

Motion::Motion(const StartPoint& start, std::vector<Ramp> speed, std::vector<Ramp> heading,
               double initial_heading)
    : start_(start),
      speed_(std::move(speed)),
      heading_(std::move(heading)),
      initial_heading_(initial_heading) {
    for (const Ramp& r : speed_) duration_ = std::max(duration_, r.t1);
    for (const Ramp& r : heading_) duration_ = std::max(duration_, r.t1);
    integrate();
}

double Motion::speed(double t) const {
    return sum_values(speed_, t);
}
double Motion::speed_rate(double t) const {
    return sum_rates(speed_, t);
}
double Motion::heading(double t) const {
    return initial_heading_ + sum_values(heading_, t);
}
double Motion::heading_rate(double t) const {
    return sum_rates(heading_, t);
}

// Position by Simpson's rule over each step of the table.
void Motion::integrate() {
    const std::size_t steps = static_cast<std::size_t>(std::ceil(duration_ / kStep)) + 1;
    north_.assign(steps + 1, 0.0);
    east_.assign(steps + 1, 0.0);
    auto vn = [this](double t) { return speed(t) * std::cos(heading(t) * kDegToRad); };
    auto ve = [this](double t) { return speed(t) * std::sin(heading(t) * kDegToRad); };
    for (std::size_t i = 0; i < steps; ++i) {
        const double a = static_cast<double>(i) * kStep;
        const double m = a + kStep / 2.0;
        const double b = a + kStep;
        north_[i + 1] = north_[i] + kStep / 6.0 * (vn(a) + 4.0 * vn(m) + vn(b));
        east_[i + 1] = east_[i] + kStep / 6.0 * (ve(a) + 4.0 * ve(m) + ve(b));
        distance_ += kStep / 6.0 * (speed(a) + 4.0 * speed(m) + speed(b));
    }
}

Truth Motion::at(double t) const {
    Truth x;
    x.t = t;
    t = std::max(t, 0.0);
    const double v = speed(t);
    const double dv = speed_rate(t);
    const double psi = heading(t) * kDegToRad;
    const double dpsi = heading_rate(t) * kDegToRad;
    x.speed = v;
    x.velNorth = v * std::cos(psi);
    x.velEast = v * std::sin(psi);
    x.accNorth = dv * std::cos(psi) - v * std::sin(psi) * dpsi;
    x.accEast = dv * std::sin(psi) + v * std::cos(psi) * dpsi;
    x.yaw = heading(t);
    x.yawRate = heading_rate(t);

    // Attitude from the along-track and cross-track accelerations; its rates
    // by a central difference.
    auto attitude = [this](double u, double* roll, double* pitch) {
        const double w = speed(u);
        const double lateral = w * heading_rate(u) * kDegToRad;
        *roll = kRollPerLateral * lateral;
        *pitch = kPitchPerLongitudinal * speed_rate(u);
    };
    attitude(t, &x.roll, &x.pitch);
    const double h = 1e-3;
    double r0, p0, r1, p1;
    attitude(t - h, &r0, &p0);
    attitude(t + h, &r1, &p1);
    x.rollRate = (r1 - r0) / (2.0 * h);
    x.pitchRate = (p1 - p0) / (2.0 * h);

    // Position: cubic Hermite between table points, with the exact velocities
    // at both ends. Past the table the vehicle stands at its last point.
    const std::size_t last = north_.size() - 1;
    const double u = t / kStep;
    std::size_t i = static_cast<std::size_t>(u);
    if (i >= last) {
        x.north = north_[last];
        x.east = east_[last];
    } else {
        const double s = u - static_cast<double>(i);
        const double a = static_cast<double>(i) * kStep;
        const double b = a + kStep;
        const double h00 = (1 + 2 * s) * (1 - s) * (1 - s), h10 = s * (1 - s) * (1 - s);
        const double h01 = s * s * (3 - 2 * s), h11 = s * s * (s - 1);
        auto velocities = [this](double w, double* n, double* e) {
            const double sp = speed(w), hd = heading(w) * kDegToRad;
            *n = sp * std::cos(hd);
            *e = sp * std::sin(hd);
        };
        double na, ea, nb, eb;
        velocities(a, &na, &ea);
        velocities(b, &nb, &eb);
        x.north = h00 * north_[i] + h10 * kStep * na + h01 * north_[i + 1] + h11 * kStep * nb;
        x.east = h00 * east_[i] + h10 * kStep * ea + h01 * east_[i + 1] + h11 * kStep * eb;
    }
    x.up = 0.0;
    x.latitude = start_.latitude + x.north / kEarthRadius / kDegToRad;
    x.longitude = start_.longitude +
                  x.east / (kEarthRadius * std::cos(start_.latitude * kDegToRad)) / kDegToRad;
    x.altitude = start_.altitude + x.up;
    return x;
}

}  // namespace sim
