// The strapdown navigator's estimator: an inertial unit bolted to a
// vehicle, integrated in the unit's own axes and corrected by GPS fixes,
// stops and (for a car) the vehicle's own constraints, through an
// error-state Kalman filter. Values in, values out: no globals, no I/O.
//
// Frames and conventions
//   Unit (body) axes: x forward, y left, z up when bolted in square;
//     rates right-handed (a left turn is a positive z rate).
//   Vehicle axes: forward, left, up.
//   Local level frame: east, north, up (inside; every output is given as
//     north, east, up).
//   The vehicle's attitude: heading clockwise from north, pitch positive
//     nose up, roll positive right side down (heading first, then pitch,
//     then roll).
//   Mounting (Config::mount_*): right-handed turns about the vehicle's
//     axes that take them into the unit's, yaw about up first, then pitch
//     about the new left axis, then roll about the new forward axis (so a
//     positive yaw turns the unit's nose to the left, a positive pitch
//     tips it down), as the simulator's --ins-mount.
//   Times: seconds on one clock shared by samples and fixes (any epoch).
//
// Use
//   strapdown::Estimator nav(config);
//   for each sample:  nav.predict(sample);            // times increasing
//   for each fix:     FixResult r = nav.correct(fix); // its time of validity
//   any time:         Estimate e = nav.estimate();
// Until the first fix the estimator only gathers samples (Basis::aligning,
// Estimate::valid false). It levels from gravity while standing and takes
// its heading from the GPS course once the vehicle moves faster than
// Config::align_speed; a start while moving levels from the samples of the
// last Config::standing_window and takes the heading at once. Positions are
// WGS-84 (ellipsoidal latitude, longitude and height): fixes reckoned on a
// sphere disagree with the unit's metres by about 0.7 % north-south.
//
// The error state (estimate minus truth; indices in ErrorState)
//   0-2   position, east north up, m
//   3-5   velocity, east north up, m/s
//   6-8   attitude, small rotation of the local level frame, rad
//   9-11  accelerometer bias, unit axes, m/s^2
//   12-14 gyro bias, unit axes, rad/s
//   15-17 gyro scale factor, unit axes (measured = (1 + s) x true + bias)
//   18-19 residual mounting misalignment, right-handed turns about the
//         vehicle's left and up axes, rad
//   20-22 the GPS's time-correlated position error, east north up, m
//         (a first-order Gauss-Markov process of Config::gps_correlation_time)
//   23    the rear axle's distance along the vehicle from the unit, m (seen
//         in turns, where the unit slides sideways and the axle does not)
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

#include "geodesy/geodesy.h"

namespace strapdown {

namespace ErrorState {
constexpr int kPosition = 0;
constexpr int kVelocity = 3;
constexpr int kAttitude = 6;
constexpr int kAccelBias = 9;
constexpr int kGyroBias = 12;
constexpr int kGyroScale = 15;
constexpr int kMisalignment = 18;  // pitch, then yaw
constexpr int kGpsError = 20;
constexpr int kAxleDistance = 23;
constexpr int kSize = 24;
}  // namespace ErrorState

using StateVector = Eigen::Matrix<double, ErrorState::kSize, 1>;
using Covariance = Eigen::Matrix<double, ErrorState::kSize, ErrorState::kSize>;

struct ImuSample {
    double t = 0.0;                           // s, time of measurement
    Eigen::Vector3d gyro{0, 0, 0};            // rad/s, unit axes
    Eigen::Vector3d specific_force{0, 0, 0};  // m/s^2, unit axes, gravity included
};

// A GPS fix at its time of validity. Latitude and longitude in degrees.
struct Fix {
    double t = 0.0;          // s, time of validity, the samples' clock
    double latitude = 0.0;   // deg
    double longitude = 0.0;  // deg
    double height = 0.0;     // m above the ellipsoid (GGA altitude + geoid separation)
    int quality = 0;         // GGA: 0 none, 1 2 9 standalone/DGPS/SBAS, 4 RTK fixed, 5 float
    double hdop = 1.0;
    int satellites = 0;
    // From RMC or VTG course and speed: velocity over ground, m/s.
    std::optional<Eigen::Vector2d> velocity_north_east;
    std::optional<double> velocity_up;
};

enum class Platform { car, boat, person };

struct Config {
    // Mounting, deg (see the header's conventions); unknown_mounting when
    // not measured: the residual is estimated from a wider prior.
    double mount_roll = 0.0, mount_pitch = 0.0, mount_yaw = 0.0;
    bool mounting_known = false;
    double mount_prior_known = 1.0;    // deg, 1-sigma of the residual when given
    double mount_prior_unknown = 4.0;  // deg, 1-sigma when not (about +-7 deg at 2-sigma)
    // Lever arms from the unit, m, vehicle axes.
    Eigen::Vector3d antenna_arm{0, 0, 0};
    Eigen::Vector3d axle_arm{0, 0, 0};
    // 1-sigma of the axle's distance along the vehicle (m), estimated from
    // the turns when not given (axle_arm then only a guess); a given one is
    // held (see the estimate's notes: estimating it from a good start pulls
    // it short in steady loops).
    bool axle_arm_known = false;
    double axle_prior_known = 0.0;
    double axle_prior_unknown = 1.5;
    Platform platform = Platform::car;

    // GPS: 1-sigma horizontal error per axis for HDOP 1 (quality 1, 2, 9),
    // and of RTK fixed (4) and float (5) fixes, m. Vertical is
    // gps_vertical_factor times the horizontal.
    double gps_sigma = 1.6;
    double rtk_fixed_sigma = 0.03;
    double rtk_float_sigma = 0.3;
    double gps_vertical_factor = 1.5;
    // Share of the standalone error's variance that is time-correlated,
    // and its correlation time, s.
    double gps_correlated_share = 0.94;
    double gps_correlation_time = 60.0;
    // 1-sigma of the GPS velocity per axis, m/s, standalone and RTK.
    double gps_velocity_sigma = 0.15;
    double rtk_velocity_sigma = 0.05;

    // The unit (consumer MEMS defaults).
    double gyro_noise = 0.004;              // deg/s/sqrt(Hz)
    double gyro_bias_prior = 0.3;           // deg/s, 1-sigma of the turn-on bias
    double gyro_bias_wander = 10.0;         // deg/h, 1-sigma of the wander...
    double gyro_bias_wander_time = 300.0;   // s, ...over this time
    double gyro_scale_prior = 0.006;        // 1-sigma (about +-1 % at 2-sigma)
    double accel_noise = 70e-6;             // g/sqrt(Hz)
    double accel_bias_prior = 0.02;         // g, 1-sigma of the turn-on bias
    double accel_bias_wander = 0.5e-3;      // g over accel_bias_wander_time
    double accel_bias_wander_time = 300.0;  // s
    // A person's unit moves in the hand and with the steps faster than the
    // samples' times follow it: a white acceleration beyond the
    // accelerometer's own noise, m/s^2/sqrt(Hz) (Platform::person only).
    double person_accel_noise = 0.6;

    // Alignment: speed above which the course gives the heading, m/s.
    double align_speed = 3.0;
    // Stops: a window of samples whose specific force and rates hardly
    // vary, whose mean specific force is nearly vertical, with the
    // estimated speed below standing_speed.
    double standing_window = 0.5;  // s
    // m/s^2, standard deviation of |f|: an idling engine shakes a car by
    // some 0.06 m/s^2 (the simulator's too).
    double standing_accel_spread = 0.15;
    double standing_gyro_spread = 0.3;   // deg/s, standard deviation per axis
    double standing_speed = 0.5;         // m/s
    double standing_level_accel = 0.15;  // m/s^2, the mean specific force's horizontal part
    double zero_velocity_sigma = 0.02;   // m/s
    double zero_rotation_sigma = 0.02;   // deg/s
    // Car constraints at the rear axle, 1-sigma sideways and vertical, m/s.
    double constraint_sigma = 0.1;
    // Every how many samples the stop and constraint updates run.
    int update_every = 10;

    // Gating: squared normalised innovation above which a fix is set aside
    // (chi-square, 3 degrees of freedom: 16.3 is 0.1 %).
    double gate = 16.3;
    // Fixes set aside that agree with each other (each where the one before
    // and their velocities put it) are taken once reset_count of them do,
    // standalone ones only once they have for reset_after seconds (longer
    // than a receiver's multipath episodes): the estimate was wrong.
    double reset_after = 8.0;
    int reset_count = 3;
    // Fixes this much older than the newest sample are refused, and those
    // this much newer.
    double max_fix_age = 1.0;
    double max_fix_lead = 0.2;
    // A late fix applied at its own time, the samples since run again (see
    // replay.cpp); otherwise compared with the present state through the
    // errors' growth since. On for a walker, whose unit turns fast; off for
    // the car, whose outages on the bench came out worse with it.
    bool replay_late_fixes = false;
};

enum class Basis { aligning, gps, dead_reckoning, standing };

enum class FixOutcome {
    accepted,
    accepted_after_agreement,  // set-aside fixes agreed: the estimate was wrong
    set_aside,                 // disagrees with the estimate
    aligning,                  // before the start: neither standing nor fast enough yet
    refused_no_fix,            // quality 0 or an unknown quality
    refused_backwards,         // not after the previous fix
    refused_stale,             // older than Config::max_fix_age
    refused_future,            // newer than Config::max_fix_lead
};

struct FixResult {
    FixOutcome outcome = FixOutcome::refused_no_fix;
    double normalised_innovation = 0.0;  // the squared one of the position
    bool velocity_used = false;
};

struct Estimate {
    bool valid = false;  // false until aligned with a first fix
    double t = 0.0;
    double latitude = 0.0, longitude = 0.0;  // deg, WGS-84
    double height = 0.0;                     // m above the ellipsoid
    Eigen::Vector3d velocity{0, 0, 0};       // north, east, up, m/s
    // The vehicle's attitude, deg.
    double roll = 0.0, pitch = 0.0, heading = 0.0;
    bool heading_known = false;  // false until the course has given it
    // 1-sigma.
    Eigen::Vector3d position_sigma{0, 0, 0};                          // north, east, up, m
    Eigen::Vector3d velocity_sigma{0, 0, 0};                          // north, east, up, m/s
    double roll_sigma = 0.0, pitch_sigma = 0.0, heading_sigma = 0.0;  // deg
    // The unit's errors as estimated (unit axes).
    Eigen::Vector3d accel_bias{0, 0, 0};  // m/s^2
    Eigen::Vector3d gyro_bias{0, 0, 0};   // rad/s
    Eigen::Vector3d gyro_scale{0, 0, 0};  // measured = (1 + s) x true
    // deg, the mounting's pitch and yaw beyond the configured ones, in its senses
    double misalignment_pitch = 0.0, misalignment_yaw = 0.0;
    Eigen::Vector3d axle_arm{0, 0, 0};  // m, vehicle axes: as estimated
    Basis basis = Basis::aligning;
    double since_fix = 0.0;  // s since the last fix taken (dead reckoning)
    long fixes_used = 0, fixes_set_aside = 0, fixes_refused = 0;
};

struct FixNoise;  // inside the estimator: a fix's modelled error

class Estimator {
public:
    explicit Estimator(const Config& config);

    // One sample of the unit; times strictly increasing.
    void predict(const ImuSample& sample);
    // One fix at its time of validity, up to Config::max_fix_age before the
    // newest sample (it is compared with the state of its own time).
    FixResult correct(const Fix& fix);

    Estimate estimate() const;
    // The estimated position as metres north, east and up of an origin.
    geodesy::LocalOffset offset_from(const geodesy::Geodetic& origin) const;

    // The filter's error covariance (ErrorState's layout), for diagnosis.
    const Covariance& covariance() const { return p_; }

private:
    // predict's and correct's work at the present state.
    void step(const ImuSample& sample);
    FixResult correct_now(const Fix& fix);
    // A late fix: the filter as it was before the fix's time, the fix
    // applied there and the samples since run again. False when no state
    // that old is kept.
    bool replay(const Fix& fix, FixResult* result);
    void keep_snapshot(const ImuSample& sample);

    struct Nominal {
        double t = 0.0;
        geodesy::Geodetic position;
        Eigen::Vector3d velocity{0, 0, 0};        // east north up
        Eigen::Quaterniond attitude{1, 0, 0, 0};  // unit -> local level
    };
    struct SetAside {
        double t;
        geodesy::Geodetic position;  // the antenna's, as the fix gave it
        Eigen::Vector3d velocity;    // east north up: the fix's, else the estimate's
        Eigen::Vector3d innovation;
    };

    void start(const Fix& fix, const FixNoise& noise);
    void set_heading_from_course(const Eigen::Vector2d& velocity_north_east);
    FixOutcome correct_position(const Fix& fix, const FixNoise& noise, double* nis);
    bool correct_velocity(const Fix& fix, const FixNoise& noise, double fix_interval);
    void propagate_covariance(const Eigen::Vector3d& f_nav, const Eigen::Vector3d& rate,
                              const Eigen::Vector3d& w_in, double dt);
    void detect_stop(const ImuSample& sample);
    void update_stop();
    void update_constraints();
    void update(const Eigen::Ref<const Eigen::MatrixXd>& h,
                const Eigen::Ref<const Eigen::VectorXd>& z,
                const Eigen::Ref<const Eigen::MatrixXd>& r);
    void apply_correction(const StateVector& dx);
    Nominal state_at(double t) const;
    // The specific force in the local level frame, on average from `then`
    // to now.
    Eigen::Vector3d mean_force_since(const Nominal& then) const;
    // Sets the correlated GPS error's statistics for a fix of this quality
    // class and horizontal sigma.
    void set_gps_error(int quality_class, double correlated_sigma);

    Config config_;
    Eigen::Matrix3d mount_;  // unit -> vehicle, the configured mounting with the estimated residual

    bool started_ = false;
    bool heading_known_ = false;
    Nominal nav_;
    std::deque<Nominal> past_;  // recent nominal states, for fixes of an earlier time
    Covariance p_ = Covariance::Zero();
    Eigen::Vector3d accel_bias_{0, 0, 0}, gyro_bias_{0, 0, 0}, gyro_scale_{0, 0, 0};
    Eigen::Vector3d gps_error_{0, 0, 0};
    Eigen::Vector3d axle_arm_{0, 0, 0};   // vehicle axes, its forward distance estimated
    Eigen::Vector3d last_rate_{0, 0, 0};  // corrected unit rate, rad/s
    double last_sample_t_ = 0.0;
    bool have_sample_ = false;

    // Samples of the last standing window.
    std::deque<ImuSample> window_;
    bool standing_ = false;
    Eigen::Vector3d stop_rate_sum_{0, 0, 0};
    int stop_rate_count_ = 0;
    int since_update_ = 0;

    double last_fix_t_ = 0.0;
    bool have_fix_ = false;
    double last_taken_t_ = 0.0;
    int gps_class_ = -1;  // the quality class the correlated error state is set for
    Eigen::Vector3d gps_correlated_variance_{0, 0, 0};  // of that error now, east north up, m^2
    bool have_fix_speed_ = false;
    double fix_speed_ = 0.0, fix_speed_t_ = 0.0;  // the last fix's speed over ground
    std::deque<SetAside> set_aside_;
    long used_ = 0, set_aside_count_ = 0, refused_ = 0;

    // For late fixes: the samples of the last Config::max_fix_age and
    // more, and copies of the whole filter every few samples in that time
    // (each without these two), oldest first. A copy is gone back to only
    // when it has seen every fix this filter has (corrections_ counts them).
    long corrections_ = 0;
    std::deque<ImuSample> recent_;
    std::deque<std::shared_ptr<const Estimator>> snapshots_;
    int since_snapshot_ = 0;
};

}  // namespace strapdown
