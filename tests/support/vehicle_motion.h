// Exact motion of a vehicle with an inertial unit bolted in, for the
// estimator's tests in simulated time: legs of constant acceleration, turn
// rate and pitch rate of the rear axle on the WGS-84 Earth, the unit's true rates and
// specific force (Earth rate, transport rate and normal gravity included),
// then the unit's errors and GPS fixes drawn from a seed.
//
// Frames as the estimator's: unit and vehicle forward-left-up, the local
// level frame east-north-up inside, heading clockwise from north, pitch
// nose up, the mounting right-handed turns from the vehicle's axes.
#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <random>
#include <vector>

#include "geodesy/geodesy.h"
#include "strapdown/strapdown.h"

namespace motion {

struct Leg {
    double duration = 0.0;    // s
    double accel = 0.0;       // m/s^2 along the path
    double turn_rate = 0.0;   // deg/s, clockwise seen from above
    double pitch_rate = 0.0;  // deg/s, nose up
};

struct Route {
    geodesy::Geodetic start{0.8, 0.2, 100.0};  // rad, rad, m
    double heading = 0.0;                      // deg
    double speed = 0.0;                        // m/s
    std::vector<Leg> legs;
    double mount_roll = 0.0, mount_pitch = 0.0, mount_yaw = 0.0;  // deg
    Eigen::Vector3d antenna_arm{0, 0, 0};                         // m, vehicle axes, from the unit
    Eigen::Vector3d axle_arm{0, 0, 0};  // m, vehicle axes, from the unit to the rear axle
};

struct Truth {
    double t = 0.0;
    geodesy::Geodetic unit;                   // the unit's position
    geodesy::Geodetic antenna;                // the GPS antenna's
    Eigen::Vector3d velocity{0, 0, 0};        // east north up, m/s
    double heading = 0.0, pitch = 0.0;        // the vehicle's, deg (roll 0)
    Eigen::Vector3d gyro{0, 0, 0};            // rad/s, unit axes, error-free
    Eigen::Vector3d specific_force{0, 0, 0};  // m/s^2, unit axes, error-free
};

// The route sampled at `rate` Hz from t = 0 to its end.
std::vector<Truth> drive(const Route& route, double rate);

struct UnitErrors {
    Eigen::Vector3d gyro_bias{0, 0, 0};   // deg/s
    Eigen::Vector3d gyro_scale{0, 0, 0};  // measured = (1 + s) x true
    Eigen::Vector3d accel_bias{0, 0, 0};  // mg
    double gyro_noise = 0.004;            // deg/s/sqrt(Hz)
    double accel_noise = 70e-6;           // g/sqrt(Hz)
};

// What the unit measures along the truth.
std::vector<strapdown::ImuSample> measure(const std::vector<Truth>& truth, const UnitErrors& errors,
                                          std::uint64_t seed);

// A receiver's fix errors: a white part and one wandering with a time
// constant (first-order Gauss-Markov), each 1-sigma per horizontal axis,
// 1.5 times that vertically. The defaults are what the estimator's default
// configuration takes a standalone fix of HDOP 0.9 to be.
struct ReceiverErrors {
    double white = 0.35;        // m
    double wandering = 1.4;     // m
    double wander_time = 60.0;  // s
    double velocity = 0.05;     // m/s per axis
    int quality = 1;
    double hdop = 0.9;
};

class Receiver {
public:
    Receiver(const ReceiverErrors& errors, std::uint64_t seed);
    // The fix of the antenna's truth; `dt` since the previous fix.
    strapdown::Fix fix(const Truth& truth, double dt);

private:
    ReceiverErrors errors_;
    std::mt19937_64 random_;
    std::normal_distribution<double> normal_{0.0, 1.0};
    Eigen::Vector3d wander_{0, 0, 0};
    bool started_ = false;
};

// Metres north, east, up from `from` to `to`.
Eigen::Vector3d north_east_up(const geodesy::Geodetic& from, const geodesy::Geodetic& to);

}  // namespace motion
