// The estimator's time update: the strapdown integration of each sample,
// the error covariance carried with it, and the stops found in the samples.
#include <algorithm>
#include <cmath>

#include "strapdown/frames.h"
#include "strapdown/strapdown.h"

namespace strapdown {

namespace {

constexpr double kSecondsPerHour = 3600.0;

using namespace ErrorState;

}  // namespace

// The configured angles are in degrees and are turned to radians here, the heading field carrying
// the mounting's yaw. mount_ and axle_arm_ only start from the configuration; config_ keeps the
// configured values, against which estimate() measures the misalignment.
Estimator::Estimator(const Config& config) : config_(config), axle_arm_(config.axle_arm) {
    mount_ = vehicle_from_unit(
        {config.mount_roll * kDeg, config.mount_pitch * kDeg, config.mount_yaw * kDeg});
}

// Stop detection comes first, then attitude, velocity, position and covariance, and last the
// periodic updates, which therefore meet a state and covariance of the same time. Until the filter
// has started, only the sample clock and the stop window move on.
void Estimator::step(const ImuSample& s) {
    if (have_sample_ && s.t <= last_sample_t_) return;
    const double dt = have_sample_ ? s.t - last_sample_t_ : 0.0;
    have_sample_ = true;
    last_sample_t_ = s.t;
    // Runs ahead of the start check so that the window fills before navigation begins, and ahead
    // of the integration so that standing_ is current for the updates below.
    detect_stop(s);
    if (!started_ || dt <= 0.0) return;

    // Inverts the model reading = (1 + scale) * rate + bias: a reading of 1.03 with bias 0.01 and
    // scale 0.02 gives 1.0.
    const Eigen::Vector3d rate =
        (s.gyro - gyro_bias_).cwiseQuotient(Eigen::Vector3d::Ones() + gyro_scale_);
    const Eigen::Vector3d f = s.specific_force - accel_bias_;
    const Eigen::Vector3d v = nav_.velocity;
    const Eigen::Vector3d w_ie = earth_rate(nav_.position.latitude);
    const Eigen::Vector3d w_en = transport_rate(nav_.position, v);
    const Eigen::Vector3d w_in = w_ie + w_en;

    // The specific force turned with the attitude of mid-interval.
    const Eigen::Quaterniond mid = nav_.attitude * rotation(0.5 * dt * rate);
    const Eigen::Vector3d f_nav = mid * f;
    // The right-hand factor is the turn measured in the unit's axes, the left-hand one takes out
    // the level frame's own turn, given in level axes, so the two can't change places. Normalizing
    // keeps rounding from building up in the quaternion's length.
    nav_.attitude = (rotation(-dt * w_in) * nav_.attitude * rotation(dt * rate)).normalized();

    const double g = geodesy::normal_gravity(nav_.position.latitude, nav_.position.height);
    // At rest f_nav is g upward and cancels the gravity term. The cross product is the Coriolis
    // and transport term.
    const Eigen::Vector3d accel =
        f_nav - (2.0 * w_ie + w_en).cross(v) + Eigen::Vector3d(0.0, 0.0, -g);
    nav_.velocity = v + dt * accel;
    // The mean of old and new velocity is exact for a steady acceleration: going from 10 to 12 m/s
    // in 0.01 s moves 0.11 m.
    nav_.position = moved(nav_.position, 0.5 * dt * (v + nav_.velocity));
    nav_.t = s.t;
    last_rate_ = rate;

    propagate_covariance(f_nav, rate, w_in, dt);

    past_.push_back(nav_);
    while (past_.size() > 2 && past_.front().t < s.t - config_.max_fix_age - 0.1) past_.pop_front();

    if (standing_) {
        // Raw readings, bias included. detect_stop has cleared the sums at the stop's onset, so
        // they cover this stop alone.
        stop_rate_sum_ += s.gyro;
        ++stop_rate_count_;
    }
    // Counts samples, not seconds, and restarts even when neither update applies.
    if (++since_update_ >= config_.update_every) {
        since_update_ = 0;
        if (standing_) {
            update_stop();
        } else if (heading_known_ && config_.platform != Platform::person) {
            update_constraints();
        }
    }
}

void Estimator::propagate_covariance(const Eigen::Vector3d& f_nav, const Eigen::Vector3d& rate,
                                     const Eigen::Vector3d& w_in, double dt) {
    const Eigen::Matrix3d c = nav_.attitude.toRotationMatrix();
    const Eigen::Matrix3d i3 = Eigen::Matrix3d::Identity();
    const double radius = geodesy::kSemiMajorAxis;
    const double g = geodesy::normal_gravity(nav_.position.latitude, nav_.position.height);

    // Phi = I + F dt, F of the error state (estimate minus truth).
    Covariance phi = Covariance::Identity();
    phi.block<3, 3>(kPosition, kVelocity) = dt * i3;
    // An attitude error phi turns the force by phi x f = -f x phi, hence the minus. At rest, a
    // tilt of 0.001 rad gives about 0.0098 m/s^2 of false horizontal acceleration.
    phi.block<3, 3>(kVelocity, kAttitude) = -dt * skew(f_nav);
    // Biases are subtracted from the readings, so one estimated too high gives too small a value;
    // the gyro terms below take their minus the same way.
    phi.block<3, 3>(kVelocity, kAccelBias) = -dt * c;
    // Gravity weakens with height by about 3.1e-6 m/s^2 a metre, so a height estimated too high
    // pushes itself further up.
    phi(kVelocity + 2, kPosition + 2) += dt * 2.0 * g / radius;
    phi.block<3, 3>(kAttitude, kAttitude) -= dt * skew(w_in);
    phi.block<3, 3>(kAttitude, kGyroBias) = -dt * c;
    phi.block<3, 3>(kAttitude, kGyroScale) = -dt * c * rate.asDiagonal();
    const double tau = config_.gps_correlation_time;
    phi.block<3, 3>(kGpsError, kGpsError) *= 1.0 - dt / tau;

    p_ = phi * p_ * phi.transpose();

    const double accel_noise = config_.accel_noise * kStandardGravity;
    const double gyro_noise = config_.gyro_noise * kDeg;
    const double gyro_walk = config_.gyro_bias_wander * kDeg / kSecondsPerHour;
    const double accel_walk = config_.accel_bias_wander * kStandardGravity;
    // Variances per second, scaled by dt at the end. Position has none of its own; its uncertainty
    // grows through the velocity.
    StateVector q = StateVector::Zero();
    q.segment<3>(kVelocity).setConstant(accel_noise * accel_noise);
    if (config_.platform == Platform::person) {
        const double hand = config_.person_accel_noise;
        q.segment<3>(kVelocity).array() += hand * hand;
    }
    q.segment<3>(kAttitude).setConstant(gyro_noise * gyro_noise);
    // Over one wander time the variance grows by the square of the configured wander.
    q.segment<3>(kAccelBias).setConstant(accel_walk * accel_walk / config_.accel_bias_wander_time);
    q.segment<3>(kGyroBias).setConstant(gyro_walk * gyro_walk / config_.gyro_bias_wander_time);
    // A trace of noise keeps the variances of these nearly constant states from settling at zero,
    // where measurements could no longer move them.
    q.segment<3>(kGyroScale).setConstant(1e-12);
    q.segment<2>(kMisalignment).setConstant(1e-12);
    q(kAxleDistance) = 1e-12;
    // Balances the decay in phi so that the variance holds steady: with 4 m^2, tau 50 s and dt
    // 0.01 s, the decay takes 0.0016 m^2 and this returns it.
    q.segment<3>(kGpsError) = 2.0 / tau * gps_correlated_variance_;
    if (!heading_known_) {
        // Moving before the course gives the heading: the velocity's error
        // grows with the horizontal specific force at any heading.
        const double fh2 = f_nav.head<2>().squaredNorm();
        q(kVelocity) += fh2;
        q(kVelocity + 1) += fh2;
    }
    p_.diagonal() += dt * q;
}

void Estimator::detect_stop(const ImuSample& s) {
    window_.push_back(s);
    while (window_.size() > 2 && window_.front().t < s.t - config_.standing_window)
        window_.pop_front();
    const bool was_standing = standing_;
    standing_ = false;
    // With a 1 s window, no stop is declared until its samples span 0.9 s.
    if (window_.back().t - window_.front().t < 0.9 * config_.standing_window) return;

    const double n = static_cast<double>(window_.size());
    double sum_f = 0.0, sum_f2 = 0.0;
    Eigen::Vector3d sum_w = Eigen::Vector3d::Zero(), sum_w2 = Eigen::Vector3d::Zero();
    Eigen::Vector3d sum_f_vector = Eigen::Vector3d::Zero();
    for (const ImuSample& w : window_) {
        sum_f_vector += w.specific_force;
        // The magnitude doesn't depend on the unit's tilt, so this test works before any attitude
        // is known.
        const double f = w.specific_force.norm();
        sum_f += f;
        sum_f2 += f * f;
        sum_w += w.gyro;
        sum_w2 += w.gyro.cwiseProduct(w.gyro);
    }
    // Rounding can take the mean square less the squared mean just below zero, and its root would
    // then be NaN.
    const double var_f = std::max(0.0, sum_f2 / n - (sum_f / n) * (sum_f / n));
    const Eigen::Vector3d var_w = (sum_w2 / n - (sum_w / n).cwiseProduct(sum_w / n)).cwiseMax(0.0);
    const double gyro_spread = config_.standing_gyro_spread * kDeg;
    bool still = std::sqrt(var_f) < config_.standing_accel_spread &&
                 var_w.maxCoeff() < gyro_spread * gyro_spread;
    if (started_) {
        // A steady acceleration keeps |f| and the rates steady too: the
        // mean specific force must also point up.
        const Eigen::Vector3d mean_f = nav_.attitude * (sum_f_vector / n - accel_bias_);
        still = still && nav_.velocity.head<2>().norm() < config_.standing_speed &&
                mean_f.head<2>().norm() < config_.standing_level_accel;
    }
    // A fix speed under 1.5 s old can veto a stop but not declare one.
    if (have_fix_speed_ && s.t - fix_speed_t_ < 1.5)
        still = still && fix_speed_ < config_.standing_speed;
    standing_ = still;
    if (standing_ && !was_standing) {
        stop_rate_sum_.setZero();
        stop_rate_count_ = 0;
    }
}

}  // namespace strapdown
