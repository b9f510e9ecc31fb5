/*
 * Converts between geodetic and Earth-centred coordinates on the WGS-84 ellipsoid and computes its
 * radii of curvature and normal gravity. Local offsets go through ECEF: local_offset_from converts
 * both points and turns their difference into the origin's axes, while point_at_offset turns an
 * offset back, adds it to the origin and ends in to_geodetic. No function keeps state, so they can
 * be called in any order.
 */
#include "geodesy/geodesy.h"

#include <cmath>

namespace geodesy {

double meridian_radius(double latitude) {
    const double s = std::sin(latitude);
    const double w = 1.0 - kEccentricitySquared * s * s;
    return kSemiMajorAxis * (1.0 - kEccentricitySquared) / (w * std::sqrt(w));
}

double prime_vertical_radius(double latitude) {
    const double s = std::sin(latitude);
    return kSemiMajorAxis / std::sqrt(1.0 - kEccentricitySquared * s * s);
}

double normal_gravity(double latitude, double height) {
    const double s2 = std::sin(latitude) * std::sin(latitude);
    // With this k the surface value meets both constants: kGravityAtEquator where s2 is 0 and
    // kGravityAtPole where it is 1.
    const double k = kSemiMinorAxis * kGravityAtPole / (kSemiMajorAxis * kGravityAtEquator) - 1.0;
    const double surface =
        kGravityAtEquator * (1.0 + k * s2) / std::sqrt(1.0 - kEccentricitySquared * s2);
    // m = w^2 a^2 b / GM, the ratio of the centrifugal to the gravitational pull.
    const double m = kEarthRate * kEarthRate * kSemiMajorAxis * kSemiMajorAxis * kSemiMinorAxis /
                     kGravitationalConstant;
    const double a = kSemiMajorAxis;
    return surface * (1.0 - 2.0 / a * (1.0 + kFlattening + m - 2.0 * kFlattening * s2) * height +
                      3.0 / (a * a) * height * height);
}

Ecef to_ecef(const Geodetic& p) {
    const double n = prime_vertical_radius(p.latitude);
    const double c = std::cos(p.latitude);
    return {(n + p.height) * c * std::cos(p.longitude), (n + p.height) * c * std::sin(p.longitude),
            (n * (1.0 - kEccentricitySquared) + p.height) * std::sin(p.latitude)};
}

Geodetic to_geodetic(const Ecef& e) {
    const double r = std::hypot(e.x, e.y);
    const double ep2 = kEccentricitySquared / (1.0 - kEccentricitySquared);
    Geodetic g;
    // On the polar axis x and y are zero and atan2 gives a longitude of 0 or ±pi, not an error.
    g.longitude = std::atan2(e.y, e.x);
    // Bowring's parametric latitude as a start, then refined.
    double beta = std::atan2(e.z * kSemiMajorAxis, r * kSemiMinorAxis);
    // The first pass turns the starting beta into a latitude; the other two refine it.
    for (int i = 0; i < 3; ++i) {
        const double sb = std::sin(beta), cb = std::cos(beta);
        g.latitude = std::atan2(e.z + ep2 * kSemiMinorAxis * sb * sb * sb,
                                r - kEccentricitySquared * kSemiMajorAxis * cb * cb * cb);
        beta = std::atan2((1.0 - kFlattening) * std::sin(g.latitude), std::cos(g.latitude));
    }
    const double sl = std::sin(g.latitude), cl = std::cos(g.latitude);
    const double n = prime_vertical_radius(g.latitude);
    // The last term equals a * sqrt(1 - e^2 sin^2). Unlike r / cos(latitude) - n, this form
    // divides by nothing that vanishes at the poles.
    g.height = r * cl + e.z * sl - kSemiMajorAxis * kSemiMajorAxis / n;
    return g;
}

LocalOffset local_offset_from(const Geodetic& origin, const Geodetic& point) {
    const Ecef o = to_ecef(origin), p = to_ecef(point);
    const double dx = p.x - o.x, dy = p.y - o.y, dz = p.z - o.z;
    const double sl = std::sin(origin.latitude), cl = std::cos(origin.latitude);
    const double so = std::sin(origin.longitude), co = std::cos(origin.longitude);
    LocalOffset d;
    // Each line projects the ECEF difference on one unit vector of the origin's frame. At latitude
    // and longitude 0, east is dy, north is dz and up is dx.
    d.east = -so * dx + co * dy;
    d.north = -sl * co * dx - sl * so * dy + cl * dz;
    d.up = cl * co * dx + cl * so * dy + sl * dz;
    return d;
}

Geodetic point_at_offset(const Geodetic& origin, const LocalOffset& d) {
    const Ecef o = to_ecef(origin);
    const double sl = std::sin(origin.latitude), cl = std::cos(origin.latitude);
    const double so = std::sin(origin.longitude), co = std::cos(origin.longitude);
    // The transpose of the rotation in local_offset_from, which is its inverse; a changed sign
    // there must be changed here too.
    const Ecef p{o.x - so * d.east - sl * co * d.north + cl * co * d.up,
                 o.y + co * d.east - sl * so * d.north + cl * so * d.up,
                 o.z + cl * d.north + sl * d.up};
    return to_geodetic(p);
}

}  // namespace geodesy
