/*
 * Turns lists of speed, heading and grade changes into the full state of a moving vehicle at a
 * given time, down to what its gyros and accelerometers feel. The constructor integrates the
 * axle's path once into a table, which depends on the ramps and not on the car. at() then fills a
 * Truth in a fixed order: axle velocity and acceleration, attitude, position from the table, the
 * shift to the unit, the antenna, the geographic positions and last sense(). The order matters
 * because later steps read fields that earlier ones set or shift.
 */
#include "motion.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "geodesy/geodesy.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

// A raised-cosine ramp: its value goes smoothly from 0 to `change` and its
// rate starts and ends at zero.
double ramp_value(const Ramp& r, double t) {
    // These two tests also cover a ramp with t0 equal to t1: it becomes a step, and the division
    // below is not reached.
    if (t <= r.t0) return 0.0;
    if (t >= r.t1) return r.change;
    const double s = (t - r.t0) / (r.t1 - r.t0);
    // Halfway through, s is 0.5 and the cosine 0, so a change of 12 has reached 6.
    return r.change * (1.0 - std::cos(kPi * s)) / 2.0;
}

double ramp_rate(const Ramp& r, double t) {
    if (t <= r.t0 || t >= r.t1) return 0.0;
    const double span = r.t1 - r.t0;
    // The derivative of ramp_value(), largest in the middle: 12 m/s over 20 s peaks at 12 * pi /
    // 40, about 0.94 m/s^2.
    return r.change * kPi / (2.0 * span) * std::sin(kPi * (t - r.t0) / span);
}

double sum_values(const std::vector<Ramp>& ramps, double t) {
    double v = 0.0;
    // Ramps are changes that add up, so they may overlap and come in any order; one that is over
    // keeps contributing its full change.
    for (const Ramp& r : ramps) v += ramp_value(r, t);
    return v;
}

double sum_rates(const std::vector<Ramp>& ramps, double t) {
    double v = 0.0;
    for (const Ramp& r : ramps) v += ramp_rate(r, t);
    return v;
}

double tone(const Car::Tone& w, double t) {
    return w.amplitude == 0.0 ? 0.0 : w.amplitude * std::sin(2.0 * kPi * w.hz * t + w.phase);
}

using Vec = std::array<double, 3>;
using Mat = std::array<double, 9>;  // row by row

Vec times(const Mat& m, const Vec& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
Vec times_transposed(const Mat& m, const Vec& v) {
    // For a rotation the transpose is the inverse, so this takes a vector back the other way
    // without building a second matrix.
    return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
            m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}
Mat product(const Mat& a, const Mat& b) {
    Mat c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Adds onto c, which therefore has to start at zero. The result applies b first and
            // then a.
            for (int k = 0; k < 3; ++k) c[3 * i + j] += a[3 * i + k] * b[3 * k + j];
        }
    }
    return c;
}
Mat transposed(const Mat& m) {
    return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
bool is_zero(const double v[3]) {
    // An exact comparison is enough: it tells an arm left at zero from one that was set.
    return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

// North-east-down from body axes forward-right-down, for a roll, pitch and
// heading (rad) as the truth gives them.
Mat ned_from_frd(double roll, double pitch, double yaw) {
    const double sr = std::sin(roll), cr = std::cos(roll);
    const double sp = std::sin(pitch), cp = std::cos(pitch);
    const double sy = std::sin(yaw), cy = std::cos(yaw);
    // The columns are the forward, right and down axes. Level and heading 90 degrees, the first
    // column is (0, 1, 0): forward points east.
    return {cp * cy,
            sr * sp * cy - cr * sy,
            cr * sp * cy + sr * sy,
            cp * sy,
            sr * sp * sy + cr * cy,
            cr * sp * sy - sr * cy,
            -sp,
            sr * cp,
            cr * cp};
}

// Forward-right-down and north-east-up turned from their right-handed kin:
// the y and z (or the z) axes reversed.
const Mat kFlip = {1, 0, 0, 0, -1, 0, 0, 0, -1};
// Both matrices are their own inverse, so one serves both directions. This one is a mirror, not a
// rotation: it suits positions and velocities, but would give a turn rate the wrong sense, so
// sense() uses kFlip alone.
const Mat kUpDown = {1, 0, 0, 0, 1, 0, 0, 0, -1};

// The unit's axes from the vehicle's (both forward-left-up) for a mounting.
Mat unit_from_vehicle(const double mount[3]) {
    const double r = mount[0] * kDegToRad, p = mount[1] * kDegToRad, y = mount[2] * kDegToRad;
    const Mat rz = {std::cos(y), -std::sin(y), 0, std::sin(y), std::cos(y), 0, 0, 0, 1};
    const Mat ry = {std::cos(p), 0, std::sin(p), 0, 1, 0, -std::sin(p), 0, std::cos(p)};
    const Mat rx = {1, 0, 0, 0, std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r)};
    // The product turns unit axes into vehicle axes, roll applied first; its transpose goes the
    // other way. With a mounting yaw of 90 degrees the vehicle's forward (1, 0, 0) becomes (0, -1,
    // 0), the unit's right.
    return transposed(product(product(rz, ry), rx));
}

}  // namespace

double Motion::normal_gravity(double latitude, double height) {
    // Takes degrees and metres above the ellipsoid. The surface value depends on latitude alone,
    // and a second-order series then lowers it with height: at the equator about 9.7803 m/s^2, and
    // about 0.0031 less at 1000 m.
    const double a = 6378137.0, f = 1.0 / 298.257223563, m = 0.00344978650684;
    const double s2 = std::pow(std::sin(latitude * kDegToRad), 2);
    const double g0 =
        9.7803253359 * (1.0 + 0.00193185265241 * s2) / std::sqrt(1.0 - 0.00669437999013 * s2);
    return g0 * (1.0 - 2.0 / a * (1.0 + f + m - 2.0 * f * s2) * height +
                 3.0 * height * height / (a * a));
}

Truth Truth::at_antenna() const {
    // Works on a copy and moves the position alone; velocity, attitude and sensor values stay
    // those of the unit.
    Truth x = *this;
    x.north = antennaNorth;
    x.east = antennaEast;
    x.up = antennaUp;
    x.latitude = antennaLatitude;
    x.longitude = antennaLongitude;
    x.altitude = antennaAltitude;
    return x;
}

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
               double initial_heading, std::vector<Ramp> grade)
    : start_(start),
      speed_(std::move(speed)),
      heading_(std::move(heading)),
      initial_heading_(initial_heading),
      grade_(std::move(grade)) {
    // duration_ has to reach the end of the latest ramp of all three lists before integrate()
    // sizes its table from it.
    for (const Ramp& r : speed_) duration_ = std::max(duration_, r.t1);
    for (const Ramp& r : heading_) duration_ = std::max(duration_, r.t1);
    for (const Ramp& r : grade_) duration_ = std::max(duration_, r.t1);
    integrate();
}

double Motion::speed(double t) const {
    return sum_values(speed_, t);
}
double Motion::speed_rate(double t) const {
    return sum_rates(speed_, t);
}
double Motion::heading(double t) const {
    // In degrees and not wrapped: the reference drive ends at 60 - 90 = -30, not 330.
    return initial_heading_ + sum_values(heading_, t);
}
double Motion::heading_rate(double t) const {
    return sum_rates(heading_, t);
}
double Motion::grade(double t) const {
    // The ramps are in percent, the result is rise over run: 5 gives 0.05, a slope of about 2.9
    // degrees.
    return sum_values(grade_, t) / 100.0;
}
double Motion::grade_rate(double t) const {
    return sum_rates(grade_, t) / 100.0;
}

// The body's roll and pitch: from the accelerations along and across the
// road, the road's slope and the engine's vibration.
void Motion::attitude(double t, double* roll, double* pitch) const {
    const double w = speed(t);
    // Speed times turn rate in rad/s is the sideways acceleration, positive in a right turn. At 12
    // m/s and 6.28 deg/s it is about 1.3 m/s^2, and -0.4 degrees per m/s^2 then gives a roll of
    // about -0.5, leaning out of the turn.
    const double lateral = w * heading_rate(t) * kDegToRad;
    *roll = car_.roll_per_lateral * lateral;
    *pitch = car_.pitch_per_longitudinal * speed_rate(t);
    // The slope is added to the squat, so a climb raises the nose even at a steady speed.
    if (!grade_.empty()) *pitch += std::atan(grade(t)) / kDegToRad;
    *roll += tone(car_.roll_vibration, t);
    *pitch += tone(car_.pitch_vibration, t);
}

// The axle's position by Simpson's rule over each step of the table.
void Motion::integrate() {
    // The extra step carries the table past the last ramp and leaves at least two points even for
    // a duration of zero. The reference drive's speed changes sum to zero, so holding the last
    // point beyond the table agrees with its speed there.
    const std::size_t steps = static_cast<std::size_t>(std::ceil(duration_ / kStep)) + 1;
    north_.assign(steps + 1, 0.0);
    east_.assign(steps + 1, 0.0);
    up_.assign(steps + 1, 0.0);
    // The speed runs along the road, so its level part shrinks by the cosine of the slope before
    // heading splits it into north and east.
    auto level = [this](double t) { return speed(t) * std::cos(std::atan(grade(t))); };
    auto vn = [&](double t) { return level(t) * std::cos(heading(t) * kDegToRad); };
    auto ve = [&](double t) { return level(t) * std::sin(heading(t) * kDegToRad); };
    auto vu = [this](double t) { return speed(t) * std::sin(std::atan(grade(t))); };
    for (std::size_t i = 0; i < steps; ++i) {
        const double a = static_cast<double>(i) * kStep;
        const double m = a + kStep / 2.0;
        const double b = a + kStep;
        // The weights 1, 4, 1 over 6 add up to one: a steady 12 m/s due north adds exactly 12 *
        // kStep.
        north_[i + 1] = north_[i] + kStep / 6.0 * (vn(a) + 4.0 * vn(m) + vn(b));
        east_[i + 1] = east_[i] + kStep / 6.0 * (ve(a) + 4.0 * ve(m) + ve(b));
        if (!grade_.empty()) up_[i + 1] = up_[i] + kStep / 6.0 * (vu(a) + 4.0 * vu(m) + vu(b));
        // Distance is measured along the road, climbs included, and not over the level.
        distance_ += kStep / 6.0 * (speed(a) + 4.0 * speed(m) + speed(b));
    }
}

Truth Motion::at(double t) const {
    Truth x;
    x.t = t;
    // x.t keeps the time asked for, while a negative time gets the motion of time zero. The clamp
    // also keeps the table index below from going negative.
    t = std::max(t, 0.0);
    const double v = speed(t);
    const double dv = speed_rate(t);
    const double psi = heading(t) * kDegToRad;
    const double dpsi = heading_rate(t) * kDegToRad;
    const double slope = std::atan(grade(t));
    // The chain rule for atan: the grade's rate becomes a rate of the slope angle in rad/s.
    const double dslope = grade_rate(t) / (1.0 + grade(t) * grade(t));
    const double vh = v * std::cos(slope);  // along the level
    const double dvh = dv * std::cos(slope) - v * std::sin(slope) * dslope;
    x.speed = v;
    x.velNorth = vh * std::cos(psi);
    x.velEast = vh * std::sin(psi);
    // The first term is the change of speed, the second the turning of its direction. Heading
    // north in a right turn, the east part is vh * dpsi, the pull towards the inside.
    x.accNorth = dvh * std::cos(psi) - vh * std::sin(psi) * dpsi;
    x.accEast = dvh * std::sin(psi) + vh * std::cos(psi) * dpsi;
    if (!grade_.empty()) {
        x.velUp = v * std::sin(slope);
        x.accUp = dv * std::sin(slope) + vh * dslope;
    }
    x.yaw = heading(t);
    x.yawRate = heading_rate(t);

    // Attitude rates by a central difference.
    attitude(t, &x.roll, &x.pitch);
    // One millisecond is short against the vibration: at 35 Hz a cycle lasts about 29 ms, and the
    // difference over 2 ms still gives about 99% of the true rate.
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
    // The test keeps i + 1 inside the table for the interpolation below.
    if (i >= last) {
        x.north = north_[last];
        x.east = east_[last];
        x.up = up_[last];
    } else {
        const double s = u - static_cast<double>(i);
        const double a = static_cast<double>(i) * kStep;
        const double b = a + kStep;
        // At s = 0 only h00 is 1, at s = 1 only h01, so the curve passes through the table points.
        // The weights are for an interval of length one, hence the factor kStep on the velocities.
        const double h00 = (1 + 2 * s) * (1 - s) * (1 - s), h10 = s * (1 - s) * (1 - s);
        const double h01 = s * s * (3 - 2 * s), h11 = s * s * (s - 1);
        auto velocities = [this](double w, double* n, double* e, double* up) {
            const double sp = speed(w), hd = heading(w) * kDegToRad;
            const double sl = std::atan(grade(w));
            *n = sp * std::cos(sl) * std::cos(hd);
            *e = sp * std::cos(sl) * std::sin(hd);
            *up = sp * std::sin(sl);
        };
        double na, ea, ua, nb, eb, ub;
        velocities(a, &na, &ea, &ua);
        velocities(b, &nb, &eb, &ub);
        x.north = h00 * north_[i] + h10 * kStep * na + h01 * north_[i + 1] + h11 * kStep * nb;
        x.east = h00 * east_[i] + h10 * kStep * ea + h01 * east_[i + 1] + h11 * kStep * eb;
        if (!grade_.empty()) {
            x.up = h00 * up_[i] + h10 * kStep * ua + h01 * up_[i + 1] + h11 * kStep * ub;
        }
    }

    // The vehicle's axes in north-east-up, at any time near t.
    auto frame = [this](double w) {
        double roll, pitch;
        attitude(w, &roll, &pitch);
        // Read from the right: forward-left-up to forward-right-down, then to north-east-down,
        // then to north-east-up.
        return product(kUpDown, product(ned_from_frd(roll * kDegToRad, pitch * kDegToRad,
                                                     heading(w) * kDegToRad),
                                        kFlip));
    };
    // The unit sits apart from the axle: its position, velocity and
    // acceleration differ by the turning lever arm's.
    if (!is_zero(car_.ins_to_axle)) {
        // The option points from the unit to the axle, but the table holds the axle, so the arm is
        // reversed. With the axle 0.5 m ahead and the car heading north, the unit lies 0.5 m south
        // of it.
        const Vec arm = {-car_.ins_to_axle[0], -car_.ins_to_axle[1], -car_.ins_to_axle[2]};
        const Vec before = times(frame(t - h), arm), now = times(frame(t), arm),
                  after = times(frame(t + h), arm);
        double* position[3] = {&x.north, &x.east, &x.up};
        double* velocity[3] = {&x.velNorth, &x.velEast, &x.velUp};
        double* acceleration[3] = {&x.accNorth, &x.accEast, &x.accUp};
        // First and second central differences of the turned arm. They are added to the axle's
        // values, so squat, lean and vibration reach the unit's velocity and acceleration too.
        for (int k = 0; k < 3; ++k) {
            *position[k] += now[k];
            *velocity[k] += (after[k] - before[k]) / (2.0 * h);
            *acceleration[k] += (after[k] - 2.0 * now[k] + before[k]) / (h * h);
        }
    }
    // This arm starts at the unit, so it is added after the shift from the axle.
    const Vec antenna =
        times(frame(t), {car_.gps_antenna[0], car_.gps_antenna[1], car_.gps_antenna[2]});
    x.antennaNorth = x.north + antenna[0];
    x.antennaEast = x.east + antenna[1];
    x.antennaUp = x.up + antenna[2];
    place(x.north, x.east, x.up, &x.latitude, &x.longitude, &x.altitude);
    place(x.antennaNorth, x.antennaEast, x.antennaUp, &x.antennaLatitude, &x.antennaLongitude,
          &x.antennaAltitude);
    // Has to come last: it reads the unit's latitude, altitude, velocity, acceleration and
    // attitude as they stand after the shift.
    sense(x);
    return x;
}

void Motion::place(double north, double east, double up, double* latitude, double* longitude,
                   double* altitude) const {
    // On the sphere the longitude scale is fixed by the starting latitude. From 60 degrees, a
    // metre east changes longitude twice as much as a metre north changes latitude.
    if (!car_.wgs84) {
        *latitude = start_.latitude + north / kEarthRadius / kDegToRad;
        *longitude = start_.longitude +
                     east / (kEarthRadius * std::cos(start_.latitude * kDegToRad)) / kDegToRad;
        *altitude = start_.altitude + up;
        return;
    }
    // The separation is added to get a height on the ellipsoid and taken off the result, so
    // altitude keeps one meaning for callers; sense() adds it again for gravity and the radii.
    const geodesy::Geodetic origin{start_.latitude * kDegToRad, start_.longitude * kDegToRad,
                                   start_.altitude + kGeoidSeparation};
    const geodesy::Geodetic p = geodesy::point_at_offset(origin, {north, east, up});
    *latitude = p.latitude / kDegToRad;
    *longitude = p.longitude / kDegToRad;
    *altitude = p.height - kGeoidSeparation;
}

// What the unit's sensors feel: the body's rate against the stars and the
// specific force, both in the unit's axes, and the unit's own attitude.
void Motion::sense(Truth& x) const {
    const double roll = x.roll * kDegToRad, pitch = x.pitch * kDegToRad, yaw = x.yaw * kDegToRad;
    const Mat body = ned_from_frd(roll, pitch, yaw);
    const double droll = x.rollRate * kDegToRad, dpitch = x.pitchRate * kDegToRad,
                 dyaw = x.yawRate * kDegToRad;
    // The body's rate against the local level frame, forward-right-down.
    const Vec turning = {droll - dyaw * std::sin(pitch),
                         dpitch * std::cos(roll) + dyaw * std::cos(pitch) * std::sin(roll),
                         -dpitch * std::sin(roll) + dyaw * std::cos(pitch) * std::cos(roll)};
    const double lat = x.latitude * kDegToRad;
    // The radii of curvature north-south and east-west, and the height
    // gravity is taken at.
    double north_radius = kEarthRadius + x.up, east_radius = north_radius, height = x.altitude;
    if (car_.wgs84) {
        height = x.altitude + kGeoidSeparation;
        north_radius = geodesy::meridian_radius(lat) + height;
        east_radius = geodesy::prime_vertical_radius(lat) + height;
    }
    const Vec velocity = {x.velNorth, x.velEast, -x.velUp};
    // North, east, down: at the equator the spin lies wholly along north, at the north pole it
    // points straight up, which is negative down.
    const Vec earth = {kEarthRate * std::cos(lat), 0.0, -kEarthRate * std::sin(lat)};
    // Travel over the curved earth tilts the local level frame: going east turns it about north,
    // going north turns it about west. The tangent grows without limit towards the poles.
    const Vec transport = {x.velEast / east_radius, -x.velNorth / north_radius,
                           -x.velEast * std::tan(lat) / east_radius};
    const Vec level = {earth[0] + transport[0], earth[1] + transport[1], earth[2] + transport[2]};
    const Vec level_in_body = times_transposed(body, level);
    // Twice the earth's rate plus the transport rate, because the accelerations are rates of
    // change of velocity components in a level frame that itself turns.
    const Vec coriolis = cross(
        {2 * earth[0] + transport[0], 2 * earth[1] + transport[1], 2 * earth[2] + transport[2]},
        velocity);
    // Gravity is subtracted since an accelerometer feels the support, not the fall. Standing still
    // and level, this is about -9.8 down, which kFlip turns into +9.8 on the upward axis.
    const Vec force = {x.accNorth + coriolis[0], x.accEast + coriolis[1],
                       -x.accUp + coriolis[2] - normal_gravity(x.latitude, height)};
    const Vec force_in_body = times_transposed(body, force);
    const Mat mount = unit_from_vehicle(car_.mount);
    const Vec gyro =
        times(mount, times(kFlip, {turning[0] + level_in_body[0], turning[1] + level_in_body[1],
                                   turning[2] + level_in_body[2]}));
    const Vec sensed = times(mount, times(kFlip, force_in_body));
    for (int k = 0; k < 3; ++k) {
        x.gyro[k] = gyro[k] / kDegToRad;
        x.force[k] = sensed[k];
    }
    // From the right: the unit's forward-right-down axes to forward-left-up, back through the
    // mounting to the vehicle, to forward-right-down again, then to north-east-down. With no
    // mounting this is just body.
    const Mat unit = product(body, product(kFlip, product(transposed(mount), kFlip)));
    x.unitRoll = std::atan2(unit[7], unit[8]) / kDegToRad;
    // Rounding can push the element just past 1, where asin would give NaN.
    x.unitPitch = -std::asin(std::clamp(unit[6], -1.0, 1.0)) / kDegToRad;
    // atan2 keeps this within +-180 degrees, unlike x.yaw: a heading of 270 comes out as -90.
    x.unitYaw = std::atan2(unit[3], unit[0]) / kDegToRad;
}

}  // namespace sim
