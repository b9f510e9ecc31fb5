// The estimator's measurement updates: GPS fixes (gated against the
// estimate's own uncertainty, at their own time of validity), stops and
// the car's constraints.
#include <algorithm>
#include <cmath>

#include "strapdown/fix_noise.h"
#include "strapdown/frames.h"
#include "strapdown/strapdown.h"

namespace strapdown {

namespace {

// The course gives the heading only out of tight turns, rad/s.
constexpr double kAlignMaxRate = 10.0 * kDeg;
// What a run of set-aside fixes may differ by beyond the fixes' own noise
// and the estimate's uncertainty, m per second between them.
constexpr double kAgreementDrift = 0.2;

using namespace ErrorState;

}  // namespace

FixNoise fix_noise(const Config& c, const Fix& fix) {
    FixNoise n;
    switch (fix.quality) {
        case 1:
        case 2:
        case 9: {
            const double s = c.gps_sigma * std::max(fix.hdop, 0.3);
            n.quality_class = 0;
            n.white = s * std::sqrt(1.0 - c.gps_correlated_share);
            n.correlated = s * std::sqrt(c.gps_correlated_share);
            n.velocity = c.gps_velocity_sigma * std::max(fix.hdop, 1.0);
            break;
        }
        case 4:
            n.quality_class = 4;
            n.white = n.correlated = c.rtk_fixed_sigma * std::sqrt(0.5);
            n.velocity = c.rtk_velocity_sigma;
            break;
        case 5:
            n.quality_class = 5;
            n.white = 0.5 * c.rtk_float_sigma;
            n.correlated = std::sqrt(0.75) * c.rtk_float_sigma;
            n.velocity = c.rtk_velocity_sigma;
            break;
        default: break;
    }
    return n;
}

FixResult Estimator::correct_now(const Fix& fix) {
    ++corrections_;
    FixResult result;
    const FixNoise noise = fix_noise(config_, fix);
    FixOutcome refusal = FixOutcome::accepted;
    if (noise.quality_class < 0) {
        refusal = FixOutcome::refused_no_fix;
    } else if (have_fix_ && fix.t <= last_fix_t_) {
        refusal = FixOutcome::refused_backwards;
    } else if (!have_sample_ || fix.t > last_sample_t_ + config_.max_fix_lead) {
        refusal = FixOutcome::refused_future;
    } else if (fix.t < last_sample_t_ - config_.max_fix_age) {
        refusal = FixOutcome::refused_stale;
    }
    if (refusal != FixOutcome::accepted) {
        ++refused_;
        result.outcome = refusal;
        return result;
    }
    const double interval = have_fix_ ? fix.t - last_fix_t_ : 1.0;
    have_fix_ = true;
    last_fix_t_ = fix.t;
    if (fix.velocity_north_east) {
        have_fix_speed_ = true;
        fix_speed_ = fix.velocity_north_east->norm();
        fix_speed_t_ = last_sample_t_;
    }

    if (!started_) {
        start(fix, noise);
        result.outcome = started_ ? FixOutcome::accepted : FixOutcome::aligning;
        if (started_) {
            ++used_;
            last_taken_t_ = fix.t;
        }
        return result;
    }
    if (!heading_known_ && fix.velocity_north_east &&
        fix.velocity_north_east->norm() >= config_.align_speed &&
        std::abs(last_rate_.z()) < kAlignMaxRate) {
        // The course is of the fix's time: the speed gained since is added.
        const Eigen::Vector2d v_fix = *fix.velocity_north_east;
        const double gained =
            nav_.velocity.head<2>().norm() - state_at(fix.t).velocity.head<2>().norm();
        set_heading_from_course(v_fix * ((v_fix.norm() + gained) / v_fix.norm()));
    }

    set_gps_error(noise.quality_class, noise.correlated);
    result.outcome = correct_position(fix, noise, &result.normalised_innovation);
    if (result.outcome == FixOutcome::set_aside) {
        ++set_aside_count_;
    } else {
        ++used_;
        last_taken_t_ = fix.t;
    }
    // The velocity is gated on its own: a position set aside may come with
    // a good velocity.
    result.velocity_used = correct_velocity(fix, noise, interval);
    return result;
}

FixOutcome Estimator::correct_position(const Fix& fix, const FixNoise& noise, double* nis) {
    const Nominal then = state_at(fix.t);
    const Eigen::Vector3d arm = then.attitude * (mount_.transpose() * config_.antenna_arm);
    const geodesy::Geodetic at{fix.latitude * kDeg, fix.longitude * kDeg, fix.height};
    // Predicted minus measured, east north up.
    const Eigen::Vector3d z = enu_difference(at, then.position) + arm + gps_error_;

    Eigen::Matrix<double, 3, kSize> h = Eigen::Matrix<double, 3, kSize>::Zero();
    h.block<3, 3>(0, kPosition).setIdentity();
    // The position's error at the fix's time is the present one less what
    // the velocity's error has added since, and what the tilt's and the
    // accelerometer bias's errors added to that (a fix comes up to a second
    // late, in which a walker's unit turns a lot).
    const double lag = nav_.t - fix.t;
    const double half_lag2 = 0.5 * lag * lag;
    h.block<3, 3>(0, kVelocity) = -lag * Eigen::Matrix3d::Identity();
    h.block<3, 3>(0, kAttitude) = -half_lag2 * skew(mean_force_since(then)) - skew(arm);
    h.block<3, 3>(0, kAccelBias) = -half_lag2 * nav_.attitude.toRotationMatrix();
    h.block<3, 3>(0, kGpsError).setIdentity();
    const double vf = config_.gps_vertical_factor;
    const Eigen::Vector3d r_diag = Eigen::Vector3d(1.0, 1.0, vf * vf) * (noise.white * noise.white);
    const Eigen::Matrix3d r = r_diag.asDiagonal();
    const Eigen::Matrix3d s = h * p_ * h.transpose() + r;
    *nis = z.dot(s.ldlt().solve(z));
    if (*nis <= config_.gate) {
        set_aside_.clear();
        update(h, z, r);
        return FixOutcome::accepted;
    }

    // Set aside; a run of them that agree with each other (each moved from
    // the one before as their velocities say) is taken.
    Eigen::Vector3d velocity = then.velocity;
    if (fix.velocity_north_east)
        velocity.head<2>() << fix.velocity_north_east->y(), fix.velocity_north_east->x();
    if (!set_aside_.empty()) {
        const SetAside& last = set_aside_.back();
        const double gap = fix.t - last.t;
        const double drift = kAgreementDrift * gap;
        const Eigen::Matrix3d allowed = 2.0 * r + drift * drift * Eigen::Matrix3d::Identity();
        const Eigen::Vector3d d =
            enu_difference(last.position, at) - 0.5 * (velocity + last.velocity) * gap;
        if (d.dot(allowed.ldlt().solve(d)) > config_.gate) set_aside_.clear();
    }
    set_aside_.push_back({fix.t, at, velocity, z});
    // Multipath moves standalone fixes for seconds: those must agree for
    // longer. An RTK solution does not wander so.
    const double hold = noise.quality_class == 0 ? config_.reset_after : 0.0;
    if (static_cast<int>(set_aside_.size()) < config_.reset_count ||
        fix.t - set_aside_.front().t < hold)
        return FixOutcome::set_aside;

    // The estimate was wrong: it moves onto the fixes, as uncertain as they.
    const double first_t = set_aside_.front().t;
    set_aside_.clear();
    const Eigen::Vector3d shift = z - gps_error_;
    nav_.position = moved(nav_.position, -shift);
    for (Nominal& n : past_) n.position = moved(n.position, -shift);
    gps_error_.setZero();
    p_.block<3, kSize>(kPosition, 0).setZero();
    p_.block<kSize, 3>(0, kPosition).setZero();
    p_.block<3, kSize>(kGpsError, 0).setZero();
    p_.block<kSize, 3>(0, kGpsError).setZero();
    p_.block<3, 3>(kPosition, kPosition) = r;
    p_.diagonal().segment<3>(kGpsError) = gps_correlated_variance_;
    // The velocity was as wrong as the jump over the run's time.
    const double run = std::max(1.0, fix.t - first_t);
    p_.diagonal().segment<3>(kVelocity).array() += shift.squaredNorm() / (run * run);
    return FixOutcome::accepted_after_agreement;
}

bool Estimator::correct_velocity(const Fix& fix, const FixNoise& noise, double interval) {
    if (!fix.velocity_north_east) return false;
    const Nominal then = state_at(fix.t);
    const Eigen::Vector3d arm_unit = mount_.transpose() * config_.antenna_arm;
    const Eigen::Vector3d v_antenna = then.velocity + then.attitude * last_rate_.cross(arm_unit);
    const int rows = fix.velocity_up ? 3 : 2;
    Eigen::Vector3d measured(fix.velocity_north_east->y(), fix.velocity_north_east->x(),
                             fix.velocity_up.value_or(0.0));
    const Eigen::VectorXd z = (v_antenna - measured).head(rows);
    Eigen::MatrixXd h = Eigen::MatrixXd::Zero(rows, kSize);
    h.block(0, kVelocity, rows, rows).setIdentity();
    // The velocity's error at the fix's time: the present one less what
    // the tilt's and the accelerometer bias's errors have added since.
    const double lag = nav_.t - fix.t;
    h.block(0, kAttitude, rows, 3) = (lag * skew(mean_force_since(then))).topRows(rows);
    h.block(0, kAccelBias, rows, 3) = (lag * nav_.attitude.toRotationMatrix()).topRows(rows);
    // Fixes faster than one a second carry no more information on the
    // velocity than one a second: its error is correlated over that time.
    const double decorrelation = std::max(1.0, 1.0 / std::max(interval, 1e-3));
    const Eigen::MatrixXd r =
        Eigen::MatrixXd::Identity(rows, rows) * (noise.velocity * noise.velocity * decorrelation);
    const Eigen::MatrixXd s = h * p_ * h.transpose() + r;
    if (z.dot(s.ldlt().solve(z)) > config_.gate) return false;
    update(h, z, r);
    return true;
}

void Estimator::update_stop() {
    const int rows = stop_rate_count_ > 0 ? 6 : 3;
    Eigen::VectorXd z(rows);
    Eigen::MatrixXd h = Eigen::MatrixXd::Zero(rows, kSize);
    Eigen::VectorXd r_diag(rows);
    z.head<3>() = nav_.velocity;
    h.block<3, 3>(0, kVelocity).setIdentity();
    r_diag.head<3>().setConstant(config_.zero_velocity_sigma * config_.zero_velocity_sigma);
    if (rows == 6) {
        const Eigen::Vector3d mean = stop_rate_sum_ / static_cast<double>(stop_rate_count_);
        const Eigen::Vector3d rate =
            (mean - gyro_bias_).cwiseQuotient(Eigen::Vector3d::Ones() + gyro_scale_);
        z.tail<3>() = rate - nav_.attitude.conjugate() * earth_rate(nav_.position.latitude);
        h.block<3, 3>(3, kGyroBias) = -Eigen::Matrix3d::Identity();
        const double sr = config_.zero_rotation_sigma * kDeg;
        r_diag.tail<3>().setConstant(sr * sr);
    }
    stop_rate_sum_.setZero();
    stop_rate_count_ = 0;
    update(h, z, r_diag.asDiagonal().toDenseMatrix());
}

void Estimator::update_constraints() {
    const Eigen::Matrix3d c_bn = nav_.attitude.conjugate().toRotationMatrix();
    const Eigen::Vector3d w_in =
        earth_rate(nav_.position.latitude) + transport_rate(nav_.position, nav_.velocity);
    const Eigen::Vector3d turn = last_rate_ - c_bn * w_in;
    const Eigen::Vector3d arm_unit = mount_.transpose() * axle_arm_;
    const Eigen::Vector3d at_axle = mount_ * (c_bn * nav_.velocity + turn.cross(arm_unit));
    const Eigen::Matrix3d to_vehicle = mount_ * c_bn;

    // Sideways (left) and vertical velocity at the rear axle; a boat only
    // keeps to the water's surface.
    const int first = config_.platform == Platform::boat ? 2 : 1;
    const int rows = 3 - first;
    Eigen::MatrixXd h = Eigen::MatrixXd::Zero(rows, kSize);
    Eigen::VectorXd z(rows);
    const Eigen::Matrix3d by_attitude = to_vehicle * skew(nav_.velocity);
    const Eigen::Matrix3d by_mount = -skew(at_axle);
    for (int i = 0; i < rows; ++i) {
        const int axis = first + i;
        z(i) = at_axle(axis);
        h.block<1, 3>(i, kVelocity) = to_vehicle.row(axis);
        h.block<1, 3>(i, kAttitude) = by_attitude.row(axis);
        h(i, kMisalignment) = by_mount(axis, 1);
        h(i, kMisalignment + 1) = by_mount(axis, 2);
    }
    // The axle's distance d along the vehicle: a turn moves the axle
    // sideways by yaw rate x d and vertically by -pitch rate x d.
    const Eigen::Vector3d turn_vehicle = mount_ * turn;
    const double by_axle[3] = {0.0, turn_vehicle.z(), -turn_vehicle.y()};
    for (int i = 0; i < rows; ++i) h(i, kAxleDistance) = by_axle[first + i];
    const Eigen::MatrixXd r = Eigen::MatrixXd::Identity(rows, rows) *
                              (config_.constraint_sigma * config_.constraint_sigma);
    update(h, z, r);
}

void Estimator::update(const Eigen::Ref<const Eigen::MatrixXd>& h,
                       const Eigen::Ref<const Eigen::VectorXd>& z,
                       const Eigen::Ref<const Eigen::MatrixXd>& r) {
    const Eigen::MatrixXd ph = p_ * h.transpose();
    const Eigen::MatrixXd s = h * ph + r;
    const Eigen::MatrixXd k = s.ldlt().solve(ph.transpose()).transpose();
    const StateVector dx = k * z;
    // Joseph's form keeps the covariance symmetric and positive.
    const Covariance ikh = Covariance::Identity() - k * h;
    p_ = ikh * p_ * ikh.transpose() + k * r * k.transpose();
    p_ = 0.5 * (p_ + p_.transpose()).eval();
    apply_correction(dx);
}

void Estimator::apply_correction(const StateVector& dx) {
    const Eigen::Vector3d dp = dx.segment<3>(kPosition);
    const Eigen::Vector3d dv = dx.segment<3>(kVelocity);
    const Eigen::Quaterniond turn = rotation(-dx.segment<3>(kAttitude));
    auto correct_nominal = [&](Nominal& n) {
        n.position = moved(n.position, -dp);
        n.velocity -= dv;
        n.attitude = (turn * n.attitude).normalized();
    };
    correct_nominal(nav_);
    for (Nominal& n : past_) correct_nominal(n);
    accel_bias_ -= dx.segment<3>(kAccelBias);
    gyro_bias_ -= dx.segment<3>(kGyroBias);
    gyro_scale_ -= dx.segment<3>(kGyroScale);
    const Eigen::Vector3d mis(0.0, dx(kMisalignment), dx(kMisalignment + 1));
    mount_ = rotation(-mis).toRotationMatrix() * mount_;
    gps_error_ -= dx.segment<3>(kGpsError);
    axle_arm_.x() -= dx(kAxleDistance);
}

Eigen::Vector3d Estimator::mean_force_since(const Nominal& then) const {
    const double lag = nav_.t - then.t;
    const double g = geodesy::normal_gravity(nav_.position.latitude, nav_.position.height);
    if (lag < 1e-3) return Eigen::Vector3d(0.0, 0.0, g);
    return (nav_.velocity - then.velocity) / lag + Eigen::Vector3d(0.0, 0.0, g);
}

Estimator::Nominal Estimator::state_at(double t) const {
    if (past_.empty() || t >= nav_.t) {
        Nominal n = nav_;
        n.position = moved(nav_.position, nav_.velocity * (t - nav_.t));
        n.t = t;
        return n;
    }
    if (t <= past_.front().t) {
        // Before the oldest kept state (just after the heading was set).
        Nominal n = past_.front();
        n.position = moved(n.position, n.velocity * (t - n.t));
        n.t = t;
        return n;
    }
    const auto b = std::lower_bound(past_.begin(), past_.end(), t,
                                    [](const Nominal& n, double at) { return n.t < at; });
    const Nominal& later = *b;
    const Nominal& earlier = *(b - 1);
    const double w = (t - earlier.t) / (later.t - earlier.t);
    Nominal n = earlier;
    n.t = t;
    n.position = moved(earlier.position, w * enu_difference(earlier.position, later.position));
    n.velocity = earlier.velocity + w * (later.velocity - earlier.velocity);
    n.attitude = earlier.attitude.slerp(w, later.attitude);
    return n;
}

}  // namespace strapdown
