// Metres between two places on a sphere of the Earth's radius.
#include <cmath>

#include "geodesy/geodesy.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;

double wrap_longitude(double degrees) {
    if (degrees > 180.0) return degrees - 360.0;
    if (degrees < -180.0) return degrees + 360.0;
    return degrees;
}

}  // namespace

void geodetic_offset(const Geodetic& from, const Geodetic& to, double out[3]) {
    const double radius_m = kEarthRadiusM;
    const double mean_lat = (from.latitude + to.latitude) / 2.0 * kRadiansPerDegree;
    out[0] = (to.latitude - from.latitude) * kRadiansPerDegree * radius_m;
    // A degree of longitude shrinks with the cosine of the latitude, to half its equatorial length
    // at 60 degrees.
    out[1] = wrap_longitude(to.longitude - from.longitude) * kRadiansPerDegree * radius_m *
             std::cos(mean_lat);
    out[2] = to.altitude - from.altitude;
}
