// The start of the estimator: levelling from gravity, the heading from the
// GPS course, and the first covariance.
#include <cmath>

#include "strapdown/fix_noise.h"
#include "strapdown/frames.h"
#include "strapdown/strapdown.h"

namespace strapdown {

namespace {

// The course's error as the vehicle's heading (the antenna's sideways
// velocity in a turn, a little slip), rad.
constexpr double kCourseSigma = 2.0 * kDeg;
// Levelling's own error while standing, and while moving (the vehicle's
// accelerations in the samples' mean), rad.
constexpr double kLevelSigmaStanding = 0.05 * kDeg;
constexpr double kLevelSigmaMoving = 2.0 * kDeg;

using namespace ErrorState;

}  // namespace

void Estimator::start(const Fix& fix, const FixNoise& noise) {
    const bool moving =
        fix.velocity_north_east && fix.velocity_north_east->norm() >= config_.align_speed;
    if (!moving && !standing_) return;

    Eigen::Vector3d mean_f = Eigen::Vector3d::Zero();
    for (const ImuSample& s : window_) mean_f += s.specific_force;
    mean_f /= static_cast<double>(window_.size());
    Angles unit;
    unit.roll = std::atan2(mean_f.y(), mean_f.z());
    unit.pitch = std::atan2(mean_f.x(), std::hypot(mean_f.y(), mean_f.z()));
    nav_ = Nominal{};
    nav_.t = last_sample_t_;
    nav_.attitude = Eigen::Quaterniond(level_from_axes(unit));
    nav_.position = {fix.latitude * kDeg, fix.longitude * kDeg, fix.height};

    p_.setZero();
    const double h2 = noise.white * noise.white + noise.correlated * noise.correlated;
    const double arm2 = config_.antenna_arm.squaredNorm();  // the heading is not known yet
    const double vf2 = config_.gps_vertical_factor * config_.gps_vertical_factor;
    p_.diagonal().segment<3>(kPosition) << h2 + arm2, h2 + arm2, vf2 * h2 + arm2;
    p_.diagonal().segment<3>(kVelocity).setConstant(config_.zero_velocity_sigma *
                                                    config_.zero_velocity_sigma * 4.0);
    const double ba = config_.accel_bias_prior * kStandardGravity;
    const double bg = config_.gyro_bias_prior * kDeg;
    const double mount =
        (config_.mounting_known ? config_.mount_prior_known : config_.mount_prior_unknown) * kDeg;
    p_.diagonal().segment<3>(kAccelBias).setConstant(ba * ba);
    p_.diagonal().segment<3>(kGyroBias).setConstant(bg * bg);
    p_.diagonal()
        .segment<3>(kGyroScale)
        .setConstant(config_.gyro_scale_prior * config_.gyro_scale_prior);
    p_.diagonal().segment<2>(kMisalignment).setConstant(mount * mount);
    const double axle =
        config_.axle_arm_known ? config_.axle_prior_known : config_.axle_prior_unknown;
    p_(kAxleDistance, kAxleDistance) = axle * axle;
    // Levelled from gravity, the tilt is wrong by what the accelerometer
    // bias adds to it: phi_east-north = A x (bias error).
    Eigen::Matrix<double, 2, 3> a;
    a << 0.0, -1.0, 0.0, 1.0, 0.0, 0.0;
    a = a * nav_.attitude.toRotationMatrix() / kStandardGravity;
    const Eigen::Matrix3d pb = p_.block<3, 3>(kAccelBias, kAccelBias);
    const double level = moving ? kLevelSigmaMoving : kLevelSigmaStanding;
    p_.block<2, 2>(kAttitude, kAttitude) =
        a * pb * a.transpose() + level * level * Eigen::Matrix2d::Identity();
    p_.block<2, 3>(kAttitude, kAccelBias) = a * pb;
    p_.block<3, 2>(kAccelBias, kAttitude) = (a * pb).transpose();
    gps_class_ = -1;
    set_gps_error(noise.quality_class, noise.correlated);

    started_ = true;
    heading_known_ = false;
    past_.clear();
    past_.push_back(nav_);
    if (moving) {
        set_heading_from_course(*fix.velocity_north_east);
        nav_.position = moved(nav_.position, nav_.velocity * (nav_.t - fix.t));
    }
    const Eigen::Vector3d arm = nav_.attitude * (mount_.transpose() * config_.antenna_arm);
    nav_.position = moved(nav_.position, -arm);
    past_.clear();
    past_.push_back(nav_);
}

void Estimator::set_heading_from_course(const Eigen::Vector2d& v_ne) {
    const Eigen::Matrix3d c_nb = nav_.attitude.toRotationMatrix();
    const Angles vehicle = angles_of(c_nb * mount_.transpose());
    const double delta = std::atan2(v_ne.y(), v_ne.x()) - vehicle.heading;
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(-delta, Eigen::Vector3d::UnitZ()).matrix();
    nav_.attitude = Eigen::Quaterniond(turn * c_nb).normalized();

    // The tilt's error turns with the frame; the heading's is the
    // mounting's yaw error (the course gives the vehicle's heading) and the
    // course's own.
    Covariance t = Covariance::Identity();
    t.block<3, 3>(kAttitude, kAttitude) = turn;
    p_ = t * p_ * t.transpose();
    const int yaw = kAttitude + 2, mount_yaw = kMisalignment + 1;
    const StateVector row = p_.row(mount_yaw).transpose();
    p_.row(yaw) = row.transpose();
    p_.col(yaw) = row;
    p_(yaw, yaw) = p_(mount_yaw, mount_yaw) + kCourseSigma * kCourseSigma;

    // The recent states turn with it, and take the course's velocity, so
    // that late fixes still find their time's state.
    const Eigen::Vector3d v_now(v_ne.y(), v_ne.x(), 0.0);
    const Eigen::Vector3d offset = v_now - turn * nav_.velocity;
    for (Nominal& n : past_) {
        n.attitude = Eigen::Quaterniond(turn * n.attitude.toRotationMatrix()).normalized();
        n.velocity = turn * n.velocity + offset;
        n.position = moved(nav_.position, 0.5 * (n.velocity + v_now) * (n.t - nav_.t));
    }
    nav_.velocity = v_now;
    p_.block<3, kSize>(kVelocity, 0).setZero();
    p_.block<kSize, 3>(0, kVelocity).setZero();
    // The course's velocity is of the fix's time, up to a receiver's
    // latency before: as uncertain as an acceleration makes it.
    const double sv = 2.0 * config_.gps_velocity_sigma + 0.3;
    p_.diagonal().segment<3>(kVelocity) << sv * sv, sv * sv, 0.3 * 0.3;
    heading_known_ = true;
    if (!past_.empty()) past_.back() = nav_;
}

void Estimator::set_gps_error(int quality_class, double correlated_sigma) {
    const double vf = config_.gps_vertical_factor;
    const Eigen::Vector3d var =
        Eigen::Vector3d(1.0, 1.0, vf * vf) * (correlated_sigma * correlated_sigma);
    if (quality_class != gps_class_ || gps_correlated_variance_.minCoeff() <= 0.0) {
        p_.block<3, kSize>(kGpsError, 0).setZero();
        p_.block<kSize, 3>(0, kGpsError).setZero();
        p_.diagonal().segment<3>(kGpsError) = var;
        gps_error_.setZero();
        gps_class_ = quality_class;
    } else {
        // The same error at a new size (HDOP moved): scaled, not forgotten.
        const Eigen::Vector3d k = (var.cwiseQuotient(gps_correlated_variance_)).cwiseSqrt();
        for (int i = 0; i < 3; ++i) {
            p_.row(kGpsError + i) *= k(i);
            p_.col(kGpsError + i) *= k(i);
        }
        gps_error_ = gps_error_.cwiseProduct(k);
    }
    gps_correlated_variance_ = var;
}

}  // namespace strapdown
