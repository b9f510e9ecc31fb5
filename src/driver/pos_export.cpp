// The fused track of a run as a solution file of GNSS tools (.pos): '%'
// lines of header, the last naming the columns, then a row a cycle:
//
// %  UTC                   latitude(deg) longitude(deg)  height(m)   Q  ns ...
// 2024/05/01 04:07:31.200    1.290183000  103.850341800    25.2000   5   8 ...
//
// Readers of the format take the time system from the words of the header
// (UTC, or GPS time when a line says GPST), so nothing else there may name
// one: the run's folder, which could, is not written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/platform.h"

namespace {

// The solution quality of a GGA fix quality: 1 fixed (RTK fixed, 4), 2
// float (5), 4 differential (2, and 9: SBAS), 0 for a receiver's own dead
// reckoning (6); a single fix (1) and the rest (3 PPS, 7 manual, 8
// simulated) 5, a single solution, the least a position can claim.
int solution_quality(int gga_quality) {
    switch (gga_quality) {
        case 4: return 1;
        case 5: return 2;
        case 2:
        case 9: return 4;
        case 6: return 0;
        default: return 5;
    }
}

// "2024/05/01 04:07:31.200"; `decimals` of the second, 1 or 3.
std::string pos_time(long long ms, int decimals) {
    const platform::SystemTime t = platform::utc_system_time(ms);
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d", t.wYear, t.wMonth,
                  t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    std::string s = text;
    return s.substr(0, s.size() - 3 + decimals);
}

// A whole field as a finite number.
bool read_number(const std::string& field, double& value) {
    char* end = nullptr;
    value = std::strtod(field.c_str(), &end);
    return !field.empty() && *end == '\0' && std::isfinite(value);
}

long second_of_day(long long ms) {
    const long long s = ms / 1000 % 86400;
    return static_cast<long>(s < 0 ? s + 86400 : s);
}

void write_header(std::FILE* f, const RunTracks& tracks, bool ellipsoidal) {
    const TrackPoint* first = nullptr;
    const TrackPoint* last = nullptr;
    for (const TrackPoint& p : tracks.fused) {
        if (!p.dated) continue;
        if (!first) first = &p;
        last = &p;
    }
    std::fprintf(f, "%% program   : gpsins-export %s\n", kGpsinsVersion);
    std::fprintf(f, "%% inp file  : %s (the navigator's fused track, a row a cycle)\n",
                 kTrajectoryFile);
    if (first) {
        std::fprintf(f, "%% obs start : %s UTC\n", pos_time(first->time_ms, 1).c_str());
        std::fprintf(f, "%% obs end   : %s UTC\n", pos_time(last->time_ms, 1).c_str());
    }
    std::fprintf(f,
                 "%% pos mode  : GPS/INS, the inertial unit's dead reckoning and the GPS fixes\n");
    if (ellipsoidal) {
        std::fprintf(f, "%% height    : the GGA's altitude plus its geoid separation\n");
    } else {
        std::fprintf(f,
                     "%% height    : above the geoid (the GGA's altitude): gps_log.txt gave no "
                     "geoid separation\n");
    }
    std::fprintf(f,
                 "%% Q=0       : dead reckoning, no GPS fix used for more than %.1f s; ns 0\n"
                 "%% age       : s since the cycle that used the last GPS fix\n"
                 "%% sdne sdeu sdun : 0, the error model keeps the axes apart\n"
                 "%%\n",
                 kGpsBackedMs / 1000.0);
    std::fprintf(f,
                 "%% (lat/lon/height=WGS84/%s,Q=1:fix,2:float,4:dgps,5:single,"
                 "0:dead reckoning,ns=# of satellites)\n",
                 ellipsoidal ? "ellipsoidal" : "geodetic");
    std::fprintf(f,
                 "%%  UTC                   latitude(deg) longitude(deg)  height(m)   Q  ns   "
                 "sdn(m)   sde(m)   sdu(m)  sdne(m)  sdeu(m)  sdun(m) age(s)  ratio\n");
}

}  // namespace

std::map<long, double> read_geoid_separations(const std::string& gps_log) {
    std::map<long, double> separations;
    std::ifstream in(gps_log);
    for (std::string line; std::getline(in, line);) {
        // $xxGGA,hhmmss.ss,lat,N,lon,E,quality,sats,hdop,alt,M,separation,M,...*hh
        line.erase(std::min(line.find_first_of("*\r"), line.size()));
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
        if (fields.size() < 12 || fields[0].size() != 6 || fields[0][0] != '$' ||
            fields[0].compare(3, 3, "GGA") != 0) {
            continue;
        }
        double hhmmss = 0.0, separation = 0.0;
        // The geoid lies within about 110 m of the ellipsoid everywhere.
        if (!read_number(fields[1], hhmmss) || hhmmss < 0.0 || hhmmss >= 240000.0 ||
            !read_number(fields[11], separation) || std::fabs(separation) > 200.0) {
            continue;
        }
        const long t = static_cast<long>(hhmmss);
        separations[t / 10000 * 3600 + t / 100 % 100 * 60 + t % 100] = separation;
    }
    return separations;
}

bool write_pos(const std::string& path, const RunTracks& tracks,
               const std::map<long, double>& separations) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    write_header(f, tracks, !separations.empty());
    // The fix in use, the time of the cycle that used it, and the geoid
    // separation at it (before the first, the log's first).
    const TrackPoint* fix = nullptr;
    long long used_ms = 0;
    double separation = separations.empty() ? 0.0 : separations.begin()->second;
    for (const TrackPoint& p : tracks.fused) {
        if (p.fix_used >= 0) {
            fix = &tracks.fixes[static_cast<std::size_t>(p.fix_used)];
            used_ms = p.time_ms;
            const auto found = separations.find(second_of_day(fix->time_ms));
            if (found != separations.end()) separation = found->second;
        }
        if (!p.dated) continue;
        const bool backed = fix && p.time_ms - used_ms <= kGpsBackedMs;
        const int quality = backed ? solution_quality(fix->fix) : 0;
        std::fprintf(
            f, "%s %14.9f %14.9f %10.4f %3d %3d %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %6.2f %6.1f\n",
            pos_time(p.time_ms, 3).c_str(), p.latitude, p.longitude, p.altitude + separation,
            quality, quality != 0 ? fix->satellites : 0, p.sigma[0], p.sigma[1], p.sigma[2], 0.0,
            0.0, 0.0, fix ? (p.time_ms - used_ms) / 1000.0 : 0.0, 0.0);
    }
    return closed_whole(f);
}
