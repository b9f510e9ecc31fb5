// trajectory.csv: what each cycle knew, one row per cycle, after a header
// row that names the columns; trajectory.json beside it: the origin, the
// axes and every column's unit.
//
// cycle,utc,utc_seconds,fix,satellites,gps_utc_seconds,latitude,longitude,...
// 12,2024-05-01T04:07:31.250Z,14851.250,1,8,14851,1.2901830,103.8503418,15.20,...
//
// The fix columns are empty in a cycle without a fix. The origin is where the
// filter started (its coordinates 0, 0, 0).
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "platform/platform.h"

const char* const kTrajectoryFile = "trajectory.csv";
const char* const kTrajectorySidecar = "trajectory.json";

namespace {

double signed_degrees(double magnitude, char direction, char negative) {
    return direction == negative ? -magnitude : magnitude;
}

double utc_seconds(const platform::SystemTime& t) {
    return t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond + t.wMilliseconds / 1000.0;
}

// The columns and their units, in order.
const struct {
    const char* name;
    const char* unit;
} kColumns[] = {
    {"cycle", ""},
    {"utc", "ISO 8601 UTC"},
    {"utc_seconds", "s"},
    {"fix", "GGA fix quality"},
    {"satellites", ""},
    {"gps_utc_seconds", "s"},
    {"latitude", "deg"},
    {"longitude", "deg"},
    {"altitude", "m"},
    {"x", "m"},
    {"y", "m"},
    {"z", "m"},
    {"vx", "m/s"},
    {"vy", "m/s"},
    {"vz", "m/s"},
    {"est_x", "m"},
    {"est_vx", "m/s"},
    {"est_y", "m"},
    {"est_vy", "m/s"},
    {"est_z", "m"},
    {"est_vz", "m/s"},
    {"var_x", "m^2"},
    {"var_vx", "(m/s)^2"},
    {"var_y", "m^2"},
    {"var_vy", "(m/s)^2"},
    {"var_z", "m^2"},
    {"var_vz", "(m/s)^2"},
};

void print_iso_time(std::FILE* f, const platform::SystemTime& t) {
    std::fprintf(f, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.wYear, t.wMonth, t.wDay, t.wHour,
                 t.wMinute, t.wSecond, t.wMilliseconds);
}

// trajectory.json for trajectory.csv: the same name, another ending.
std::string sidecar_path(const char* path) {
    std::string json = path;
    const std::size_t dot = json.rfind(".csv");
    if (dot != std::string::npos && dot + 4 == json.size()) json.erase(dot);
    return json + ".json";
}

void write_sidecar(const char* path) {
    const std::string json = sidecar_path(path);
    std::FILE* f = platform::open_log_file(json.c_str(), "w", platform::LogOpen::quiet);
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", json.c_str());
        return;
    }
    const InitialPosition& o = initial_position;
    std::fprintf(f, "{\n  \"version\": \"%s\",\n  \"start_utc\": \"", kGpsinsVersion);
    print_iso_time(f, step_end_time);
    std::fprintf(f,
                 "\",\n  \"origin\": {\"latitude\": %.7f, \"longitude\": %.7f, \"altitude\": "
                 "%.2f},\n",
                 signed_degrees(o.latitude, o.latDirection, 'S'),
                 signed_degrees(o.longitude, o.lonDirection, 'W'), o.altitude);
    std::fprintf(f,
                 "  \"axes\": \"x north, y east, z up, in metres from the origin on a sphere of "
                 "radius 6378.14 km; vx, vy, vz their rates; latitude and longitude south and "
                 "west negative\",\n  \"columns\": {");
    const char* separator = "\n";
    for (const auto& c : kColumns) {
        std::fprintf(f, "%s    \"%s\": \"%s\"", separator, c.name, c.unit);
        separator = ",\n";
    }
    std::fprintf(f, "\n  }\n}\n");
    platform::close_log_file(f);
}

}  // namespace

void write_trajectory_header(const char* path) {
    write_sidecar(path);
    std::FILE* f = platform::open_log_file(path, "w", platform::LogOpen::quiet);
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return;
    }
    const char* separator = "";
    for (const auto& c : kColumns) {
        std::fprintf(f, "%s%s", separator, c.name);
        separator = ",";
    }
    std::fprintf(f, "\n");
    platform::close_log_file(f);
}

void write_trajectory_row(const char* path, long cycle, const platform::SystemTime& clock) {
    std::FILE* f = platform::open_log_file(path, "a", platform::LogOpen::quiet);
    if (!f) return;  // the header's failure has been reported
    std::fprintf(f, "%ld,", cycle);
    print_iso_time(f, clock);
    std::fprintf(f, ",%.3f,%d,%d,", utc_seconds(clock), gps_fix.positionFix, gps_fix.satelliteNo);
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
