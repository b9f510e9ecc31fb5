// Dead reckoning: velocity from the inertial acceleration, position change
// from the GPS fixes when this cycle and the last had one, else from the
// velocity.
#include <cmath>

#include "accl/accl.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "ins/ins.h"

namespace {

constexpr double kEarthRadiusKm = 6378.14;
constexpr double kMetresPerKm = 1000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;

struct Displacement {
    double north;  // m
    double east;   // m
    double up;     // m
};

// The record holds magnitudes; the hemisphere letter gives the sign.
double signed_degrees(double magnitude, const char* direction, char negative) {
    return direction[0] == negative ? -magnitude : magnitude;
}

// The longitude change the short way round, into [-180, 180] degrees.
double wrap_longitude(double degrees) {
    if (degrees > 180.0) return degrees - 360.0;
    if (degrees < -180.0) return degrees + 360.0;
    return degrees;
}

// From gps_fix_prev to gps_fix on a sphere of the Earth's radius, from the
// positions in double precision; the height change is the change of
// altitude.
Displacement gps_displacement() {
    const GpsFix& now = gps_fix;
    const GpsFix& prev = gps_fix_prev;
    const double lat = signed_degrees(gps_latitude(now, gps_position), now.latDirection, 'S');
    const double lat_prev =
        signed_degrees(gps_latitude(prev, gps_position_prev), prev.latDirection, 'S');
    const double lon = signed_degrees(gps_longitude(now, gps_position), now.lonDirection, 'W');
    const double lon_prev =
        signed_degrees(gps_longitude(prev, gps_position_prev), prev.lonDirection, 'W');

    const double radius_m = kEarthRadiusKm * kMetresPerKm;
    const double mean_lat = (lat + lat_prev) / 2.0 * kRadiansPerDegree;
    Displacement d;
    d.north = (lat - lat_prev) * kRadiansPerDegree * radius_m;
    d.east = wrap_longitude(lon - lon_prev) * kRadiansPerDegree * radius_m * std::cos(mean_lat);
    d.up = static_cast<double>(gps_fix.altitude) - gps_fix_prev.altitude;
    return d;
}

}  // namespace

void propagate_nav_state() {
    NavState& now = nav_state;
    const NavState& prev = nav_state_prev;

    now.timeStep = time_step;
    now.accelX = ins_data.accelX;
    now.accelY = ins_data.accelY;
    now.accelZ = ins_data.accelZ;

    // The accelerations are in g.
    now.velX = now.accelX * kGravity * time_step + prev.velX;
    now.velY = now.accelY * kGravity * time_step + prev.velY;
    now.velZ = now.accelZ * kGravity * time_step + prev.velZ;

    Displacement d;
    if (gps_fixes_consecutive()) {
        d = gps_displacement();
    } else {
        d = {now.velX * time_step, now.velY * time_step, now.velZ * time_step};
    }
    now.posX = prev.posX + d.north;
    now.posY = prev.posY + d.east;
    now.posZ = prev.posZ + d.up;
}
