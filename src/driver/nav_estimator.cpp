// The strapdown estimator fed by the navigator: samples and fixes in, the
// row's estimate out.
#include "driver/nav_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geodesy/geodesy.h"
#include "gps/gps.h"
#include "ins/ins.h"
#include "timing/timing.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kKmhPerMs = 3.6;
// A speed over ground without a course below this is a standstill, m/s.
constexpr double kStandstill = 0.1;
// A walker's course gives the heading from this speed on, m/s: people walk
// at 1-1.5 m/s, never at the car's 3 m/s.
constexpr double kWalkerAlignSpeed = 0.7;

strapdown::Platform platform_of(NavPlatform p) {
    switch (p) {
        case NavPlatform::boat: return strapdown::Platform::boat;
        case NavPlatform::person: return strapdown::Platform::person;
        case NavPlatform::car: break;
    }
    return strapdown::Platform::car;
}

}  // namespace

strapdown::Config estimator_config(const NavSetup& setup) {
    strapdown::Config c;
    c.mount_roll = setup.mount[0];
    c.mount_pitch = setup.mount[1];
    c.mount_yaw = setup.mount[2];
    c.mounting_known = setup.mount_given;
    c.antenna_arm = Eigen::Vector3d(setup.antenna[0], setup.antenna[1], setup.antenna[2]);
    c.axle_arm = Eigen::Vector3d(setup.axle[0], setup.axle[1], setup.axle[2]);
    c.axle_arm_known = setup.axle_given;
    c.platform = platform_of(setup.platform);
    if (c.platform == strapdown::Platform::person) {
        c.align_speed = kWalkerAlignSpeed;
        c.replay_late_fixes = true;
    }
    // A 1 Hz receiver on 4800 baud takes 0.6 s to send its epoch, which is
    // whole only 0.3 s after its last sentence, on top of its latency: its
    // fixes come 0.9-1.2 s after their time, as late as the navigator
    // takes a fix's own time for.
    c.max_fix_age = timing::kTrustedDelayMs / 1000.0;
    // The option is the horizontal RMS per unit of HDOP; the estimator's
    // sigma is that of each horizontal axis.
    c.gps_sigma = setup.gps_sigma / std::sqrt(2.0);
    return c;
}

NavEstimator::NavEstimator(const strapdown::Config& config) : estimator_(config) {}

void NavEstimator::inertial(double ms, const InsData& sample) {
    const long counter = ins_sample_counter(sample);
    if (have_sample_ && counter == last_counter_) return;  // the same sample again
    if (have_sample_ && ms <= last_ms_) return;            // a clock set back
    have_sample_ = true;
    last_counter_ = counter;
    last_ms_ = ms;
    strapdown::ImuSample s;
    s.t = ms / 1000.0;
    double rates[3], force[3];
    ins_rates(sample, rates);
    ins_specific_force(sample, force);
    s.gyro = Eigen::Vector3d(rates[0], rates[1], rates[2]);
    s.specific_force = Eigen::Vector3d(force[0], force[1], force[2]);
    estimator_.predict(s);
    ++fed_;
}

double NavEstimator::fix_time_ms(double utc_ms, double pc_minus_gps_ms) const {
    double valid = std::min(timing::fix_pc_ms(utc_ms, last_ms_, pc_minus_gps_ms), last_ms_);
    if (have_fix_) valid = std::max(valid, last_fix_ms_);
    return valid;
}

void NavEstimator::epochs(const std::vector<GpsEpoch>& epochs, double pc_minus_gps_ms) {
    if (!have_sample_) return;  // nothing to place a fix against yet
    for (const GpsEpoch& e : epochs) {
        if (!e.usable) continue;
        const GpsFix& f = e.fix;
        const double utc_ms = e.utc_seconds >= 0.0
                                  ? e.utc_seconds * 1000.0
                                  : ms_of_day(f.utcHour, f.utcMinute, f.utcSecond, 0.0);
        const double valid_ms = fix_time_ms(utc_ms, pc_minus_gps_ms);
        strapdown::Fix fix;
        fix.t = valid_ms / 1000.0;
        fix.latitude = signed_degrees(gps_latitude(f, e.position), f.latDirection[0], 'S');
        fix.longitude = signed_degrees(gps_longitude(f, e.position), f.lonDirection[0], 'W');
        fix.height = static_cast<double>(f.altitude) + e.geoid_separation;
        fix.quality = f.positionFix;
        fix.hdop = e.hdop > 0.0 ? e.hdop : 1.0;
        fix.satellites = f.satelliteNo;
        const bool has_speed = f.groundSpeedUnit[0] == 'K';
        const bool has_course = f.arcDegRef[0] == 'T';
        const double speed = f.groundSpeed / kKmhPerMs;
        if (has_speed && has_course) {
            const double course = f.arcDeg * kDeg;
            fix.velocity_north_east =
                Eigen::Vector2d(speed * std::cos(course), speed * std::sin(course));
        } else if (has_speed && speed < kStandstill) {
            fix.velocity_north_east = Eigen::Vector2d(0.0, 0.0);
        }
        estimator_.correct(fix);
        separation_ = e.geoid_separation;
        last_fix_ms_ = valid_ms;
        have_fix_ = true;
    }
}

bool NavEstimator::row_at(double ms, const Geodetic& origin, NavRow& row) const {
    const strapdown::Estimate e = estimator_.estimate();
    if (!e.valid) return false;
    const double dt = ms / 1000.0 - e.t;
    const geodesy::Geodetic here{e.latitude * kDeg, e.longitude * kDeg, e.height};
    const geodesy::Geodetic then = geodesy::point_at_offset(
        here, {e.velocity.x() * dt, e.velocity.y() * dt, e.velocity.z() * dt});
    row.latitude = then.latitude / kDeg;
    row.longitude = then.longitude / kDeg;
    row.height = then.height;
    // The metres of the navigator's coordinates, above the geoid as the
    // origin's altitude is.
    const Geodetic at{row.latitude, row.longitude, row.height - separation_};
    geodetic_offset(origin, at, row.pos);
    for (int k = 0; k < 3; ++k) {
        row.vel[k] = e.velocity[k];
        row.pos_variance[k] = e.position_sigma[k] * e.position_sigma[k];
        row.vel_variance[k] = e.velocity_sigma[k] * e.velocity_sigma[k];
        row.sd[k] = e.position_sigma[k];
    }
    row.attitude = true;
    row.roll = e.roll;
    row.pitch = e.pitch;
    row.sd_roll = e.roll_sigma;
    row.sd_pitch = e.pitch_sigma;
    row.heading_known = e.heading_known;
    row.heading = e.heading;
    row.sd_heading = e.heading_sigma;
    switch (e.basis) {
        case strapdown::Basis::gps: std::snprintf(row.basis, sizeof row.basis, "gps"); break;
        case strapdown::Basis::standing:
            std::snprintf(row.basis, sizeof row.basis, "standing");
            break;
        case strapdown::Basis::aligning:
            std::snprintf(row.basis, sizeof row.basis, "aligning");
            break;
        case strapdown::Basis::dead_reckoning:
            std::snprintf(row.basis, sizeof row.basis, "dr %.1f", e.since_fix + dt);
            break;
    }
    return true;
}
