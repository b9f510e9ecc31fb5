// Rotations and rates of the estimator's frames (see strapdown.h for the
// conventions): the local level frame is east, north, up.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "geodesy/geodesy.h"

namespace strapdown {

constexpr double kDeg = 0.017453292519943295;  // rad a degree
constexpr double kStandardGravity = 9.80665;   // m/s^2 a g, the unit of the biases' priors

struct Angles {
    double roll = 0.0, pitch = 0.0, heading = 0.0;  // rad
};

inline Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
    Eigen::Matrix3d m;
    m << 0.0, -v.z(), v.y(), v.z(), 0.0, -v.x(), -v.y(), v.x(), 0.0;
    return m;
}

// The rotation of a rotation vector (rad) as a quaternion.
Eigen::Quaterniond rotation(const Eigen::Vector3d& angle);

// Forward-left-up axes at these angles (heading clockwise, pitch nose up,
// roll right side down) -> local level east-north-up.
Eigen::Matrix3d level_from_axes(const Angles& a);
// The unit's axes -> the vehicle's for a mounting of right-handed turns
// about the vehicle's up, then the new left, then the new forward axis
// (`heading` holds the yaw).
Eigen::Matrix3d vehicle_from_unit(const Angles& mount);
Angles angles_of(const Eigen::Matrix3d& level_from_axes);

// The Earth's rate and the transport rate in the local level frame at a
// position moving at `velocity` (east north up), rad/s.
Eigen::Vector3d earth_rate(double latitude);
Eigen::Vector3d transport_rate(const geodesy::Geodetic& at, const Eigen::Vector3d& velocity);

// Metres east, north, up from `from` to `to` (small distances: the radii
// of `from`).
Eigen::Vector3d enu_difference(const geodesy::Geodetic& from, const geodesy::Geodetic& to);
// `at` moved by metres east, north, up.
geodesy::Geodetic moved(const geodesy::Geodetic& at, const Eigen::Vector3d& enu);

}  // namespace strapdown
