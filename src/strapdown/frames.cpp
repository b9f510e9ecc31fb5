/*
 * Converts between angles, rotation matrices and quaternions, and between metres and geodetic
 * coordinates, for the estimator's east-north-up frame. Attitudes are built from elementary turns,
 * and angles_of takes the same angles back out of the matrix. The position functions and the
 * transport rate share the meridian and prime vertical radii, each increased by the height.
 * Nothing here keeps state, and angles are in radians throughout.
 */
#include "strapdown/frames.h"

#include <cmath>

namespace strapdown {

namespace {

constexpr double kQuarterTurn = 1.5707963267948966;

Eigen::Matrix3d about(const Eigen::Vector3d& axis, double angle) {
    return Eigen::AngleAxisd(angle, axis).toRotationMatrix();
}

// Heading (clockwise) and pitch (nose up) are the negative right-handed
// turns about up and left; roll (right side down) the positive one about
// forward.
Eigen::Matrix3d tilt(const Angles& a) {
    // The rightmost turn acts first: roll about forward, then pitch, so the forward axis rises by
    // the pitch whatever the roll.
    return about(Eigen::Vector3d::UnitY(), -a.pitch) * about(Eigen::Vector3d::UnitX(), a.roll);
}

}  // namespace

Eigen::Quaterniond rotation(const Eigen::Vector3d& angle) {
    const double n = angle.norm();
    // Avoids dividing by a vanishing norm; at this size the first-order quaternion is exact to
    // double precision.
    if (n < 1e-12)
        return Eigen::Quaterniond(1.0, 0.5 * angle.x(), 0.5 * angle.y(), 0.5 * angle.z());
    return Eigen::Quaterniond(Eigen::AngleAxisd(n, angle / n));
}

Eigen::Matrix3d level_from_axes(const Angles& a) {
    // Heading 0 points forward north: forward-left-up is north-west-up.
    return about(Eigen::Vector3d::UnitZ(), kQuarterTurn - a.heading) * tilt(a);
}

Eigen::Matrix3d vehicle_from_unit(const Angles& mount) {
    // The mounting's angles are right-handed turns, yaw first.
    return about(Eigen::Vector3d::UnitZ(), mount.heading) *
           about(Eigen::Vector3d::UnitY(), mount.pitch) *
           about(Eigen::Vector3d::UnitX(), mount.roll);
}

Angles angles_of(const Eigen::Matrix3d& c) {
    Angles a;
    // Rounding can leave the element slightly beyond 1, where asin gives NaN.
    a.pitch = std::asin(std::fmax(-1.0, std::fmin(1.0, c(2, 0))));
    a.roll = std::atan2(c(2, 1), c(2, 2));
    // The forward axis's east and north parts give a heading from -pi to pi: forward due east, (1,
    // 0), gives pi/2. The cosine of the pitch scales both and cancels.
    a.heading = std::atan2(c(0, 0), c(1, 0));
    return a;
}

Eigen::Vector3d earth_rate(double latitude) {
    return {0.0, geodesy::kEarthRate * std::cos(latitude),
            geodesy::kEarthRate * std::sin(latitude)};
}

Eigen::Vector3d transport_rate(const geodesy::Geodetic& at, const Eigen::Vector3d& v) {
    const double rm = geodesy::meridian_radius(at.latitude) + at.height;
    const double rn = geodesy::prime_vertical_radius(at.latitude) + at.height;
    // Moving north tips the level frame about west, hence the minus; the up part grows with the
    // tangent of latitude.
    return {-v.y() / rm, v.x() / rn, v.x() * std::tan(at.latitude) / rn};
}

Eigen::Vector3d enu_difference(const geodesy::Geodetic& from, const geodesy::Geodetic& to) {
    const double rm = geodesy::meridian_radius(from.latitude) + from.height;
    const double rn = geodesy::prime_vertical_radius(from.latitude) + from.height;
    return {(to.longitude - from.longitude) * rn * std::cos(from.latitude),
            (to.latitude - from.latitude) * rm, to.height - from.height};
}

// Uses the radii of the starting point, as enu_difference does, so moving by that function's
// result leads back to its `to`, apart from rounding.
geodesy::Geodetic moved(const geodesy::Geodetic& at, const Eigen::Vector3d& enu) {
    const double rm = geodesy::meridian_radius(at.latitude) + at.height;
    const double rn = geodesy::prime_vertical_radius(at.latitude) + at.height;
    geodesy::Geodetic p = at;
    p.latitude += enu.y() / rm;
    p.longitude += enu.x() / (rn * std::cos(at.latitude));
    p.height += enu.z();
    return p;
}

}  // namespace strapdown
