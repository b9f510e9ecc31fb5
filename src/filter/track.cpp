// The navigator's dead reckoning beside the filter: every inertial packet
// integrated over its own time step, every GPS fix applied at its time of
// validity, and the error model whose variances the navigator reports.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "accl/accl.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"

NavTrack nav_track;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kKmhPerMs = 3.6;

// Error model, per axis. The velocity's random walk covers the unit's noise
// (1.5 mg a sample at 130 a second is 0.0015 m/s per root second) with room
// for what a north-east-up unit misses in a turn; kept small, it lets the
// course and speed of many fixes average into the velocity an outage starts
// with (0.03 gave 16 m after 60 s, 0.005 gives 10 m). The bias starts at what
// an uncalibrated low-cost unit is off by and wanders slowly.
constexpr double kVelocityWalk = 0.005;          // (m/s) / sqrt(s)
constexpr double kBiasWalk = 2e-5;               // g / sqrt(s)
constexpr double kStartVelocitySigma = 20.0;     // m/s: the start is not known to be at rest
constexpr double kStartBiasSigma = 0.005;        // g
constexpr double kCourseSpeedSigma = 0.1;        // m/s, each horizontal axis of VTG's velocity
constexpr double kPositionChangeSigma = 0.5;     // m/s, the change of position over a second
constexpr double kClimbSigma = 0.5;              // m/s, the altitude change over a second
constexpr double kStandstill = 0.1;              // m/s: a speed without a course below it
constexpr double kVerticalOverHorizontal = 2.0;  // a fix's vertical error against one axis's

// A packet after a gap longer than this is integrated over this much with
// its acceleration; the rest of the gap keeps the velocity.
constexpr double kLongestSampleS = 0.1;

// The gate on fixes. A fix farther from where the dead reckoning has the
// vehicle than kGateSigmas of their combined horizontal uncertainty, plus
// kGateFloorM, is set aside. kReanchorFixes such fixes in a row that agree
// with each other (each within kGateFloorM of where the one before could
// have driven to at kFastestMs) are taken: the vehicle really was moved, or
// the start was wrong, and the track moves to them.
constexpr double kGateSigmas = 6.0;
constexpr double kGateFloorM = 10.0;
constexpr double kFastestMs = 100.0;
constexpr int kReanchorFixes = 3;

// The state and covariance advanced by dt seconds with acceleration a
// (m/s^2, bias taken off).
void advance(NavAxis& x, double a, double dt) {
    const double g = kGravity;
    x.pos += x.vel * dt + 0.5 * a * dt * dt;
    x.vel += a * dt;
    // F = [1 dt -g dt^2/2; 0 1 -g dt; 0 0 1]: the bias is taken off the
    // acceleration, so an error of the bias enters negatively.
    const double f[3][3] = {{1, dt, -0.5 * g * dt * dt}, {0, 1, -g * dt}, {0, 0, 1}};
    double fp[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) fp[r][c] += f[r][k] * x.P[k][c];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int k = 0; k < 3; ++k) v += fp[r][k] * f[c][k];
            x.P[r][c] = v;
        }
    }
    const double qv = kVelocityWalk * kVelocityWalk * dt;
    x.P[0][0] += qv * dt * dt / 3.0;
    x.P[0][1] += qv * dt / 2.0;
    x.P[1][0] += qv * dt / 2.0;
    x.P[1][1] += qv;
    x.P[2][2] += kBiasWalk * kBiasWalk * dt;
}

// A velocity measurement `measured` (m/s) with variance r, of an axis whose
// velocity was `predicted` at that time. Returns the corrections of the
// velocity and of the bias; the covariance takes the update.
void correct_velocity(NavAxis& x, double measured, double predicted, double r, double& dv,
                      double& db) {
    const double s = x.P[1][1] + r;
    const double k[3] = {x.P[0][1] / s, x.P[1][1] / s, x.P[2][1] / s};
    const double innovation = measured - predicted;
    dv = k[1] * innovation;
    db = k[2] * innovation;
    double p[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) p[i][j] = x.P[i][j] - k[i] * x.P[1][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) x.P[i][j] = p[i][j];
}

// The position is put on the fix: its error is the fix's own, and no longer
// tied to the velocity's or the bias's.
void reset_position(NavAxis& x, double position, double variance) {
    x.pos = position;
    x.P[0][0] = variance;
    x.P[0][1] = x.P[1][0] = 0.0;
    x.P[0][2] = x.P[2][0] = 0.0;
}

// The axis carried dt s on from its last sample (of acceleration a): with
// that acceleration for up to kLongestSampleS, then at constant velocity.
void carry(NavAxis& x, double a, double dt) {
    const double with_accel = std::min(dt, kLongestSampleS);
    advance(x, 0.0, dt - with_accel);
    advance(x, a, with_accel);
}

// The point of the history at or just before `ms`, or the oldest one kept.
const NavTrack::Point* history_at(const NavTrack& t, double ms) {
    const NavTrack::Point* best = nullptr;
    for (int i = 0; i < t.history_size; ++i) {
        const NavTrack::Point& p =
            t.history[(t.history_next - 1 - i + NavTrack::kHistory) % NavTrack::kHistory];
        best = &p;
        if (p.ms <= ms) break;
    }
    return best;
}

void remember(NavTrack& t) {
    NavTrack::Point& p = t.history[t.history_next];
    p.ms = t.ms;
    for (int k = 0; k < 3; ++k) {
        p.pos[k] = t.axis[k].pos;
        p.vel[k] = t.axis[k].vel;
    }
    t.history_next = (t.history_next + 1) % NavTrack::kHistory;
    t.history_size = std::min(t.history_size + 1, NavTrack::kHistory);
}

}  // namespace

void track_set_gps_sigma(double horizontal_rms) {
    // Two axes share the horizontal error.
    nav_track.fix_variance = horizontal_rms * horizontal_rms / 2.0;
}

void track_start(double ms) {
    const InitialPosition& o = initial_position;
    NavTrack& t = nav_track;
    const double fix_variance = t.fix_variance;
    t = NavTrack();
    t.fix_variance = fix_variance;
    t.started = true;
    t.ms = ms;
    t.last_fix_ms = ms;
    const double start[3] = {o.posX, o.posY, o.posZ};
    for (int k = 0; k < 3; ++k) {
        NavAxis& x = t.axis[k];
        x.pos = start[k];
        x.P[0][0] = fix_variance * (k == 2 ? kVerticalOverHorizontal * kVerticalOverHorizontal : 1);
        x.P[1][1] = kStartVelocitySigma * kStartVelocitySigma;
        x.P[2][2] = kStartBiasSigma * kStartBiasSigma;
    }
    // A start with a place on the Earth ties the coordinates to it; an
    // operator's start in coordinates only is tied by its first fix.
    t.anchored = o.gpsFixUsed == 1 || o.latitude != 0.0 || o.longitude != 0.0;
    t.anchor = {signed_degrees(o.latitude, o.latDirection, 'S'),
                signed_degrees(o.longitude, o.lonDirection, 'W'), o.altitude};
    for (int k = 0; k < 3; ++k) t.anchor_pos[k] = start[k];
    if (o.gpsFixUsed == 1 && gps_fix_valid() && speed_given(gps_fix) && course_given(gps_fix)) {
        // Started from the fix still in gps_fix: its course and speed too.
        const double speed = speed_kmh(gps_fix) / kKmhPerMs;
        const double course = course_deg(gps_fix) * kRadiansPerDegree;
        t.axis[0].vel = speed * std::cos(course);
        t.axis[1].vel = speed * std::sin(course);
        for (int k = 0; k < 2; ++k) t.axis[k].P[1][1] = kCourseSpeedSigma * kCourseSpeedSigma;
    }
    remember(t);
}

void track_inertial(double ms, const InsData& sample) {
    NavTrack& t = nav_track;
    const double a_new[3] = {(sample.accelX - t.axis[0].bias) * kGravity,
                             (sample.accelY - t.axis[1].bias) * kGravity,
                             (sample.accelZ - t.axis[2].bias) * kGravity};
    double dt = (ms - t.ms) / 1000.0;
    if (dt < 0) dt = 0;  // a clock set back: the sample is taken as of now
    for (int k = 0; k < 3; ++k) {
        // Trapezoid between the last sample and this one, except after a gap.
        const double a =
            t.has_sample && dt <= kLongestSampleS ? (t.accel[k] + a_new[k]) / 2.0 : a_new[k];
        carry(t.axis[k], a, dt);
        t.accel[k] = a_new[k];
    }
    t.ms = std::max(t.ms, ms);
    t.has_sample = true;
    remember(t);
}

bool track_fix(double valid_ms, const GpsFix& fix, const GpsFix* previous) {
    NavTrack& t = nav_track;
    valid_ms = std::max(valid_ms, t.last_fix_ms);  // never before the last fix
    if (valid_ms > t.ms) {
        // No sample since the fix's time: the track is carried there first.
        for (int k = 0; k < 3; ++k) carry(t.axis[k], t.accel[k], (valid_ms - t.ms) / 1000.0);
        t.ms = valid_ms;
        remember(t);
    }

    const Geodetic at = fix_geodetic(fix, gps_position);
    if (!t.anchored) {
        // The coordinates are tied to the Earth here: the fix is where the
        // dead reckoning had the vehicle.
        const NavTrack::Point* then = history_at(t, valid_ms);
        t.anchor = at;
        for (int k = 0; k < 3; ++k) t.anchor_pos[k] = then ? then->pos[k] : t.axis[k].pos;
        t.anchored = true;
    }
    double position[3];
    geodetic_offset(t.anchor, at, position);
    for (int k = 0; k < 3; ++k) position[k] += t.anchor_pos[k];

    const NavTrack::Point* then = history_at(t, valid_ms);
    double then_pos[3], then_vel[3];
    for (int k = 0; k < 3; ++k) {
        then_pos[k] = then ? then->pos[k] : t.axis[k].pos;
        then_vel[k] = then ? then->vel[k] : t.axis[k].vel;
    }

    const double off = std::hypot(position[0] - then_pos[0], position[1] - then_pos[1]);
    const double allowed =
        kGateSigmas * std::sqrt(t.axis[0].P[0][0] + t.axis[1].P[0][0] + 2.0 * t.fix_variance) +
        kGateFloorM;
    const bool moved = off > allowed;
    if (moved) {
        const double since_away = (valid_ms - t.away_ms) / 1000.0;
        const bool agrees = t.away_in_row > 0 &&
                            std::hypot(position[0] - t.away_pos[0], position[1] - t.away_pos[1]) <=
                                kGateFloorM + kFastestMs * since_away;
        t.away_in_row = agrees ? t.away_in_row + 1 : 1;
        t.away_ms = valid_ms;
        for (int k = 0; k < 3; ++k) t.away_pos[k] = position[k];
        if (t.away_in_row < kReanchorFixes) {
            ++t.set_aside;
            std::printf(
                "GPS fix set aside: %.0f m from the dead reckoning, at most %.0f m "
                "expected\n",
                off, allowed);
            return false;
        }
        std::printf(
            "GPS: %d fixes in a row agree %.0f m from the dead reckoning: the track "
            "moves to them\n",
            kReanchorFixes, off);
        // Nothing of the old track's velocity is to be trusted there.
        for (NavAxis& x : t.axis) x.P[1][1] = kStartVelocitySigma * kStartVelocitySigma;
    }
    t.away_in_row = 0;

    // The GPS velocity: course and speed over ground when the epoch gave them
    // (a speed without a course only at a standstill), else the change of
    // position since the last fix when that was the step before; the climb
    // from the altitude change.
    const double since_s = (valid_ms - t.last_fix_ms) / 1000.0;
    const bool step_before = previous && t.fixes > 0 && since_s > 0.5 && since_s < 1.5;
    const double speed = speed_kmh(fix) / kKmhPerMs;
    const double course = course_deg(fix) * kRadiansPerDegree;
    const bool has_speed = speed_given(fix);
    const bool has_course = course_given(fix);
    double measured[3] = {0.0, 0.0, 0.0};
    double variance[3] = {-1.0, -1.0, -1.0};
    if (has_speed && (has_course || speed < kStandstill)) {
        measured[0] = has_course ? speed * std::cos(course) : 0.0;
        measured[1] = has_course ? speed * std::sin(course) : 0.0;
        variance[0] = variance[1] = kCourseSpeedSigma * kCourseSpeedSigma;
    } else if (step_before) {
        double moved[3];
        geodetic_offset(fix_geodetic(*previous, gps_position), at, moved);
        for (int k = 0; k < 2; ++k) {
            measured[k] = moved[k] / since_s;
            variance[k] = kPositionChangeSigma * kPositionChangeSigma;
        }
    }
    if (step_before) {
        measured[2] = (static_cast<double>(fix.altitude) - previous->altitude) / since_s;
        variance[2] = kClimbSigma * kClimbSigma;
    }

    const double later_s = (t.ms - valid_ms) / 1000.0;
    for (int k = 0; k < 3; ++k) {
        NavAxis& x = t.axis[k];
        double dv = 0, db = 0;
        if (variance[k] > 0) correct_velocity(x, measured[k], then_vel[k], variance[k], dv, db);
        // The corrections at the fix's time, carried to the last sample.
        const double dp = position[k] - then_pos[k];
        x.pos += dp + dv * later_s - 0.5 * db * kGravity * later_s * later_s;
        x.vel += dv - db * kGravity * later_s;
        x.bias += db;
        t.accel[k] -= db * kGravity;
        const double fix_var =
            t.fix_variance * (k == 2 ? kVerticalOverHorizontal * kVerticalOverHorizontal : 1);
        reset_position(x, x.pos, fix_var);
        for (int i = 0; i < t.history_size; ++i) {
            NavTrack::Point& p = t.history[i];
            const double s = (p.ms - valid_ms) / 1000.0;
            if (s < 0) continue;
            p.pos[k] += dp + dv * s - 0.5 * db * kGravity * s * s;
            p.vel[k] += dv - db * kGravity * s;
        }
        t.at_fix.pos[k] = position[k];
        t.at_fix.vel[k] = then_vel[k] + dv;
    }
    t.at_fix.ms = valid_ms;
    t.fix_for_step = true;
    t.last_fix_ms = valid_ms;
    ++t.fixes;
    return true;
}

NavTrack::Point track_at(double ms, double variance[6]) {
    const NavTrack& t = nav_track;
    const double dt = (ms - t.ms) / 1000.0;
    NavTrack::Point p;
    p.ms = ms;
    for (int k = 0; k < 3; ++k) {
        NavAxis x = t.axis[k];
        if (dt > 0) {
            carry(x, t.accel[k], dt);
        } else {
            // A little before the last sample: back along its velocity.
            x.pos += x.vel * dt + 0.5 * t.accel[k] * dt * dt;
            x.vel += t.accel[k] * dt;
        }
        p.pos[k] = x.pos;
        p.vel[k] = x.vel;
        if (variance) {
            variance[2 * k] = x.P[0][0];
            variance[2 * k + 1] = x.P[1][1];
        }
    }
    return p;
}
