// trajectory.csv: what each cycle knew, one row per cycle.
//
// # gpsins-nav trajectory; x north, y east, z up: metres (m/s) from the origin
// # origin 1.2900120 103.8500336 15.20
// cycle,utc,utc_seconds,fix,satellites,gps_utc_seconds,latitude,longitude,...
// 12,04:07:31.250,14851.250,1,8,14851,1.2901830,103.8503418,15.20,...
//
// The fix columns are empty in a cycle without a fix. The origin is where the
// filter started (its coordinates 0, 0, 0).
#include <cstdio>

#include "driver/driver.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "platform/platform.h"

const char* const kTrajectoryFile = "trajectory.csv";

namespace {

double signed_degrees(double magnitude, char direction, char negative) {
    return direction == negative ? -magnitude : magnitude;
}

double utc_seconds(const platform::SystemTime& t) {
    return t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond + t.wMilliseconds / 1000.0;
}

}  // namespace

void write_trajectory_header(const char* path) {
    std::FILE* f = platform::open_log_file(path, "w", platform::LogOpen::quiet);
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return;
    }
    const InitialPosition& o = initial_position;
    std::fprintf(f,
                 "# gpsins-nav trajectory; x north, y east, z up: metres (m/s) from the origin\n");
    std::fprintf(f, "# origin %.7f %.7f %.2f\n", signed_degrees(o.latitude, o.latDirection, 'S'),
                 signed_degrees(o.longitude, o.lonDirection, 'W'), o.altitude);
    std::fprintf(f,
                 "cycle,utc,utc_seconds,fix,satellites,gps_utc_seconds,latitude,longitude,"
                 "altitude,x,y,z,vx,vy,vz,est_x,est_vx,est_y,est_vy,est_z,est_vz,"
                 "var_x,var_vx,var_y,var_vy,var_z,var_vz\n");
    platform::close_log_file(f);
}

void write_trajectory_row(const char* path, long cycle, const platform::SystemTime& clock) {
    std::FILE* f = platform::open_log_file(path, "a", platform::LogOpen::quiet);
    if (!f) return;  // the header's failure has been reported
    std::fprintf(f, "%ld,%02d:%02d:%02d.%03d,%.3f,%d,%d,", cycle, clock.wHour, clock.wMinute,
                 clock.wSecond, clock.wMilliseconds, utc_seconds(clock), gps_fix.positionFix,
                 gps_fix.satelliteNo);
    if (gps_fix.positionFix != 0) {
        std::fprintf(f, "%d,%.7f,%.7f,%.2f,",
                     gps_fix.utcHour * 3600 + gps_fix.utcMinute * 60 + gps_fix.utcSecond,
                     signed_degrees(gps_fix.latitude, gps_fix.latDirection[0], 'S'),
                     signed_degrees(gps_fix.longitude, gps_fix.lonDirection[0], 'W'),
                     gps_fix.altitude);
    } else {
        std::fprintf(f, ",,,,");
    }
    const NavState& n = nav_state;
    std::fprintf(f, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f", n.posX, n.posY, n.posZ, n.velX, n.velY,
                 n.velZ);
    for (int r = 0; r < 6; ++r) std::fprintf(f, ",%.3f", state_estimate.element[r][0]);
    for (int r = 0; r < 6; ++r) std::fprintf(f, ",%.6f", covariance.element[r][r]);
    std::fprintf(f, "\n");
    platform::close_log_file(f);
}

void print_status_line(std::FILE* out, long cycle, const platform::SystemTime& clock,
                       bool ins_fresh) {
    const auto& e = state_estimate.element;  // x, vx, y, vy, z, vz
    std::fprintf(out,
                 "%02d:%02d:%02d.%03d cycle %ld  fix %d  sats %2d  pos %9.1f %9.1f %7.1f m  "
                 "vel %6.2f %6.2f %6.2f m/s%s\n",
                 clock.wHour, clock.wMinute, clock.wSecond, clock.wMilliseconds, cycle,
                 gps_fix.positionFix, gps_fix.satelliteNo, e[0][0], e[2][0], e[4][0], e[1][0],
                 e[3][0], e[5][0], ins_fresh ? "" : "  (earlier inertial sample)");
    std::fflush(out);
}
