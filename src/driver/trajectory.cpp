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
// without one. x..vz are the navigator's estimate at the row's time: with
// the unit bolted in (--ins-axes unit), the strapdown estimator's (every
// new sample integrated in the unit's axes, every fix taken at its time of
// validity), carried from its last sample at its velocity; with a levelled
// unit (--ins-axes earth) the dead reckoning's (see NavTrack). est_* repeat
// it with var_*, its variances (m^2, (m/s)^2). The columns after filter_vz
// give the same estimate on WGS-84, the vehicle's attitude (empty for a
// levelled unit; the heading empty until it is known), the 1 sigma of each
// and what the row rests on (NavRow). filter_* are the six-state filter's estimate of its last
// step, carried to the row's time by the dead reckoning since: its constant-velocity model and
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
    {"est_latitude", "deg, WGS-84"},
    {"est_longitude", "deg, WGS-84"},
    {"est_height", "m above the WGS-84 ellipsoid"},
    {"roll", "deg, right side down"},
    {"pitch", "deg, nose up"},
    {"heading", "deg, clockwise from north"},
    {"sd_north", "m, 1 sigma"},
    {"sd_east", "m, 1 sigma"},
    {"sd_up", "m, 1 sigma"},
    {"sd_roll", "deg, 1 sigma"},
    {"sd_pitch", "deg, 1 sigma"},
    {"sd_heading", "deg, 1 sigma"},
    {"basis", "gps, dr S (dead reckoning for S s), standing or aligning"},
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
                          const GpsFix* fix, const NavRow& e) {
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
    std::fprintf(f, "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f", e.pos[0], e.pos[1], e.pos[2], e.vel[0],
                 e.vel[1], e.vel[2]);
    for (int k = 0; k < 3; ++k) std::fprintf(f, ",%.3f,%.3f", e.pos[k], e.vel[k]);
    for (int k = 0; k < 3; ++k) std::fprintf(f, ",%.6f,%.6f", e.pos_variance[k], e.vel_variance[k]);
    // The filter's estimate of its last step, moved on as the dead reckoning
    // has moved since.
    const NavTrack::Point p = track_at(valid_ms, nullptr);
    const NavTrack::Point& step = nav_track.at_step;
    for (int r = 0; r < 6; ++r) {
        double v = state_estimate.element[r][0];
        if (r % 2 == 0) v += p.pos[r / 2] - step.pos[r / 2];
        std::fprintf(f, ",%.3f", v);
    }
    std::fprintf(f, ",%.9f,%.9f,%.3f", e.latitude, e.longitude, e.height);
    if (e.attitude) {
        std::fprintf(f, ",%.3f,%.3f,", e.roll, e.pitch);
        if (e.heading_known) std::fprintf(f, "%.3f", e.heading);
    } else {
        std::fprintf(f, ",,,");
    }
    std::fprintf(f, ",%.3f,%.3f,%.3f", e.sd[0], e.sd[1], e.sd[2]);
    if (e.attitude) {
        std::fprintf(f, ",%.3f,%.3f,", e.sd_roll, e.sd_pitch);
        if (e.heading_known) std::fprintf(f, "%.3f", e.sd_heading);
    } else {
        std::fprintf(f, ",,,");
    }
    // The PC's clock to the nearest ms first: the same text at any time of day.
    const long long pc_ms = std::llround(ms_of_day(valid_ms));
    std::fprintf(f, ",%s,%lld.%03lld\n", e.basis, pc_ms / 1000, pc_ms % 1000);
    return platform::close_log_file(f);
}
