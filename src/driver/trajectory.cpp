// trajectory.csv: where the navigator has the vehicle, one row at each
// multiple of 1/--rate seconds, after a header row that names the columns;
// trajectory.json beside it: the origin, the axes and every column's unit.
//
// cycle,utc,utc_seconds,fix,satellites,gps_utc_seconds,latitude,longitude,...
// 12,2024-05-01T04:07:31.200Z,14851.200,1,8,14851,1.2901830,103.8503418,15.20,...
//
// "cycle" numbers the rows; utc is the row's time of validity in GPS time,
// pc_utc (the last column) the PC's clock at it. The fix
// columns show the fix applied since the row before and are empty in a row
// without one. x..vz are the dead reckoning at the row's time, which is the
// navigator's estimate: every packet integrated, every fix applied at its own
// time, the velocity and bias corrected from the fixes (see NavTrack). est_*
// repeat it with var_*, its variances (m^2, (m/s)^2) from the error model.
// filter_* are the six-state filter's estimate of its last step, carried to
// the row's time by the dead reckoning since: its constant-velocity model and
// fixed noise lag the vehicle whenever it speeds up or turns, so it is shown
// beside the estimate, not as it. The origin is where the filter started
// (its coordinates 0, 0, 0).
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "filter/filter.h"
#include "gps/gps.h"
#include "platform/platform.h"

const char* const kTrajectoryFile = "trajectory.csv";
const char* const kTrajectorySidecar = "trajectory.json";

namespace {

constexpr double kMsPerDay = 86400000.0;

// The time of day of a time on the continuous clock, in ms.
double ms_of_day(double ms) {
    const double day = std::fmod(ms, kMsPerDay);
    return day < 0 ? day + kMsPerDay : day;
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
    {"filter_x", "m"},
    {"filter_vx", "m/s"},
    {"filter_y", "m"},
    {"filter_vy", "m/s"},
    {"filter_z", "m"},
    {"filter_vz", "m/s"},
    {"pc_utc", "s (the PC's clock)"},
};

// ISO 8601 UTC of a time on the continuous clock. Its date is that of the
// filter's last clock reading (step_end_time), a day on or back when the
// time of day lies more than half a day from the reading's: a row is valid
// within a second or so of the step before it.
void print_iso_time(std::FILE* f, double ms) {
    const platform::SystemTime& t = step_end_time;
    const double ref = ((t.wHour * 60.0 + t.wMinute) * 60.0 + t.wSecond) * 1000.0 + t.wMilliseconds;
    const double of_day = ms_of_day(ms);
    long long day = days_from_civil(t.wYear, t.wMonth, t.wDay);
    if (of_day - ref > kMsPerDay / 2) --day;
    if (ref - of_day > kMsPerDay / 2) ++day;
    int year = 0, month = 0, mday = 0;
    civil_from_days(day, year, month, mday);
    const long long v = static_cast<long long>(of_day);
    std::fprintf(f, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ", year, month, mday, v / 3600000,
                 v / 60000 % 60, v / 1000 % 60, v % 1000);
}

// trajectory.json for trajectory.csv: the same name, another ending.
std::string sidecar_path(const char* path) {
    std::string json = path;
    const std::size_t dot = json.rfind(".csv");
    if (dot != std::string::npos && dot + 4 == json.size()) json.erase(dot);
    return json + ".json";
}

void write_sidecar(const char* path, double pc_minus_gps_ms) {
    const std::string json = sidecar_path(path);
    std::FILE* f = platform::open_log_file(json.c_str(), "w", platform::LogOpen::quiet);
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", json.c_str());
        return;
    }
    const InitialPosition& o = initial_position;
    std::fprintf(f, "{\n  \"version\": \"%s\",\n  \"start_utc\": \"", kGpsinsVersion);
    const platform::SystemTime& t = step_end_time;
    std::fprintf(f, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.wYear, t.wMonth, t.wDay, t.wHour,
                 t.wMinute, t.wSecond, t.wMilliseconds);
    std::fprintf(f,
                 "\",\n  \"origin\": {\"latitude\": %.7f, \"longitude\": %.7f, \"altitude\": "
                 "%.2f},\n",
                 signed_degrees(o.latitude, o.latDirection, 'S'),
                 signed_degrees(o.longitude, o.lonDirection, 'W'), o.altitude);
    // What the rows' utc is: GPS time, from the PC's clock less this.
    if (std::isfinite(pc_minus_gps_ms)) {
        std::fprintf(f, "  \"pc_minus_gps_s\": %.3f,\n", pc_minus_gps_ms / 1000.0);
    } else {
        std::fprintf(f, "  \"pc_minus_gps_s\": null,\n");
    }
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

void write_trajectory_header(const char* path, double pc_minus_gps_ms) {
    write_sidecar(path, pc_minus_gps_ms);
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

bool write_trajectory_row(const char* path, long row, double valid_ms, double pc_minus_gps_ms,
                          const GpsFix* fix) {
    std::FILE* f = platform::open_log_file(path, "a", platform::LogOpen::quiet);
    if (!f) return false;  // the header's failure has been reported
    const double gps_ms = valid_ms - (std::isfinite(pc_minus_gps_ms) ? pc_minus_gps_ms : 0.0);
    std::fprintf(f, "%ld,", row);
    print_iso_time(f, gps_ms);
    std::fprintf(f, ",%.3f,", ms_of_day(gps_ms) / 1000.0);
    if (fix) {
        std::fprintf(f, "%d,%d,%d,%.7f,%.7f,%.2f,", fix_quality(*fix), satellites_in_use(*fix),
                     fix->utcHour * 3600 + fix->utcMinute * 60 + fix->utcSecond,
                     signed_degrees(fix->latitude, fix->latDirection[0], 'S'),
                     signed_degrees(fix->longitude, fix->lonDirection[0], 'W'), fix->altitude);
    } else {
        std::fprintf(f, "0,0,,,,,");
    }
    double variance[6];
    const NavTrack::Point p = track_at(valid_ms, variance);
    std::fprintf(f, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f", p.pos[0], p.pos[1], p.pos[2], p.vel[0],
                 p.vel[1], p.vel[2]);
    for (int k = 0; k < 3; ++k) std::fprintf(f, ",%.3f,%.3f", p.pos[k], p.vel[k]);
    for (int r = 0; r < 6; ++r) std::fprintf(f, ",%.6f", variance[r]);
    // The filter's estimate of its last step, moved on as the dead reckoning
    // has moved since.
    const NavTrack::Point& step = nav_track.at_step;
    for (int r = 0; r < 6; ++r) {
        double e = state_estimate.element[r][0];
        if (r % 2 == 0) e += p.pos[r / 2] - step.pos[r / 2];
        std::fprintf(f, ",%.3f", e);
    }
    // The PC's clock to the nearest ms first: the same text at any time of day.
    const long long pc_ms = std::llround(ms_of_day(valid_ms));
    std::fprintf(f, ",%lld.%03lld\n", pc_ms / 1000, pc_ms % 1000);
    return platform::close_log_file(f);
}
