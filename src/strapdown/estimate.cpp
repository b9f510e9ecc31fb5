// What the estimator gives out: the vehicle's position, velocity and
// attitude with their 1-sigma, and the unit's errors as estimated.
#include <cmath>

#include "strapdown/frames.h"
#include "strapdown/strapdown.h"

namespace strapdown {

namespace {

constexpr double kFullTurn = 6.283185307179586;
// Fixes taken at least this often keep the basis "gps", s.
constexpr double kGpsBasisAge = 2.0;

using namespace ErrorState;

double degrees(double rad) {
    return rad / kDeg;
}

// North, east, up from east, north, up.
Eigen::Vector3d north_east_up(const Eigen::Vector3d& enu) {
    return {enu.y(), enu.x(), enu.z()};
}

}  // namespace

Estimate Estimator::estimate() const {
    Estimate e;
    e.t = have_sample_ ? last_sample_t_ : 0.0;
    e.fixes_used = used_;
    e.fixes_set_aside = set_aside_count_;
    e.fixes_refused = refused_;
    if (!started_) return e;
    e.valid = true;
    e.heading_known = heading_known_;
    e.t = nav_.t;
    e.latitude = degrees(nav_.position.latitude);
    e.longitude = degrees(nav_.position.longitude);
    e.height = nav_.position.height;
    e.velocity = north_east_up(nav_.velocity);

    const Eigen::Matrix3d c_nv = nav_.attitude.toRotationMatrix() * mount_.transpose();
    const Angles vehicle = angles_of(c_nv);
    e.roll = degrees(vehicle.roll);
    e.pitch = degrees(vehicle.pitch);
    e.heading = degrees(vehicle.heading < 0.0 ? vehicle.heading + kFullTurn : vehicle.heading);

    const Eigen::Vector3d pos_var = p_.diagonal().segment<3>(kPosition);
    const Eigen::Vector3d vel_var = p_.diagonal().segment<3>(kVelocity);
    e.position_sigma = north_east_up(pos_var.cwiseSqrt());
    e.velocity_sigma = north_east_up(vel_var.cwiseSqrt());
    // The vehicle's attitude error: the unit's less the mounting's,
    // phi_vehicle = phi - C_nv (0, pitch, yaw).
    Eigen::Matrix<double, 3, 5> j;
    j.block<3, 3>(0, 0).setIdentity();
    j.block<3, 2>(0, 3) = -c_nv.block<3, 2>(0, 1);
    Eigen::Matrix<double, 5, 5> sub;
    const int idx[5] = {kAttitude, kAttitude + 1, kAttitude + 2, kMisalignment, kMisalignment + 1};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) sub(r, c) = p_(idx[r], idx[c]);
    const Eigen::Matrix3d att = j * sub * j.transpose();
    const Eigen::Vector3d forward = c_nv.col(0), left = c_nv.col(1);
    e.roll_sigma = degrees(std::sqrt(forward.dot(att * forward)));
    e.pitch_sigma = degrees(std::sqrt(left.dot(att * left)));
    e.heading_sigma = degrees(std::sqrt(att(2, 2)));

    e.accel_bias = accel_bias_;
    e.gyro_bias = gyro_bias_;
    e.gyro_scale = gyro_scale_;
    const Angles configured{config_.mount_roll * kDeg, config_.mount_pitch * kDeg,
                            config_.mount_yaw * kDeg};
    const Eigen::Matrix3d residual = mount_ * vehicle_from_unit(configured).transpose();
    // Right-handed turns about the vehicle's left and up axes, as the
    // mounting's.
    e.misalignment_pitch = degrees(0.5 * (residual(0, 2) - residual(2, 0)));
    e.misalignment_yaw = degrees(0.5 * (residual(1, 0) - residual(0, 1)));
    e.axle_arm = axle_arm_;

    e.since_fix = nav_.t - last_taken_t_;
    if (standing_) {
        e.basis = Basis::standing;
    } else if (e.since_fix <= kGpsBasisAge) {
        e.basis = Basis::gps;
    } else {
        e.basis = Basis::dead_reckoning;
    }
    return e;
}

geodesy::LocalOffset Estimator::offset_from(const geodesy::Geodetic& origin) const {
    return geodesy::local_offset_from(origin, nav_.position);
}

}  // namespace strapdown
