// Places and times of day for the filter and the navigator: pure functions
// on doubles, below every layer that reckons with them.
//
// Two parts: the spherical helpers of the dead reckoning and times of day (global names,
// degrees), and WGS-84 geodesy in namespace geodesy for the strapdown
// navigator: the ellipsoid's constants and radii, normal gravity, the
// Earth's rate, geodetic <-> Earth-centred Earth-fixed coordinates, and
// offsets in the local level frame (north, east, up) of an origin; there
// angles are in radians, lengths in metres.
#pragma once

// The Earth's radius the positions are reckoned on, m.
constexpr double kEarthRadiusM = 6378.14 * 1000.0;

// A latitude or longitude of a magnitude and a hemisphere letter in signed
// degrees: negative when the letter is `negative` ('S' or 'W').
inline double signed_degrees(double magnitude, char direction, char negative) {
    return direction == negative ? -magnitude : magnitude;
}

// A latitude and longitude (signed degrees) and an altitude (m).
struct Geodetic {
    double latitude;
    double longitude;
    double altitude;
};

// North, east and up metres from `from` to `to` on a sphere of the Earth's
// radius, at their mean latitude; the longitude change the short way round.
void geodetic_offset(const Geodetic& from, const Geodetic& to, double out[3]);

// ms of the day of a time of day.
double ms_of_day(double hour, double minute, double second, double milliseconds);
// A time of day (ms) put in the day that brings it nearest to `near`.
double day_unwrap_ms(double ms_of_day, double near);

namespace geodesy {

constexpr double kSemiMajorAxis = 6378137.0;                                // a, m
constexpr double kFlattening = 1.0 / 298.257223563;                         // f
constexpr double kEccentricitySquared = kFlattening * (2.0 - kFlattening);  // e^2
constexpr double kSemiMinorAxis = kSemiMajorAxis * (1.0 - kFlattening);     // b, m
constexpr double kEarthRate = 7.292115e-5;                 // rad/s, about the polar axis
constexpr double kGravityAtEquator = 9.7803253359;         // m/s^2, normal gravity at the equator
constexpr double kGravityAtPole = 9.8321849378;            // m/s^2, at the poles
constexpr double kGravitationalConstant = 3.986004418e14;  // GM, m^3/s^2

struct Geodetic {
    double latitude = 0.0;   // rad, north positive
    double longitude = 0.0;  // rad, east positive
    double height = 0.0;     // m above the ellipsoid
};

struct Ecef {
    double x = 0.0, y = 0.0, z = 0.0;  // m
};

// Metres from an origin along its local north, east and up.
struct LocalOffset {
    double north = 0.0, east = 0.0, up = 0.0;
};

// Radius of curvature in the meridian (north-south), M.
double meridian_radius(double latitude);
// Radius of curvature in the prime vertical (east-west), N.
double prime_vertical_radius(double latitude);

// Normal gravity (m/s^2, pointing down) at a latitude and height:
// Somigliana's formula on the ellipsoid with the second-order free-air
// reduction for height.
double normal_gravity(double latitude, double height);

Ecef to_ecef(const Geodetic& point);
// Exact to well below a millimetre for heights within a few hundred km
// of the ellipsoid (Bowring's start and two iterations).
Geodetic to_geodetic(const Ecef& point);

// The offset of `point` from `origin` in the origin's local level frame
// (through ECEF: no flat-Earth approximation).
LocalOffset local_offset_from(const Geodetic& origin, const Geodetic& point);
// The inverse: the point at `offset` from `origin`.
Geodetic point_at_offset(const Geodetic& origin, const LocalOffset& offset);

}  // namespace geodesy
