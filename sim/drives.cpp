/*
 * Builds the motion of a drive, either from ramps written out in the code or from the lines of a
 * text file. A drive is two lists of ramps, one of speed changes and one of heading changes,
 * handed to a Motion with the start point and an initial heading. make_drive tries the built-in
 * names first and takes any other name as a path. File input is checked line by line and then once
 * more as a finished motion, since ramps that are each well formed can still add up to a negative
 * speed.
 */
#include "drives.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "numbers.h"

namespace sim {

namespace {

// City loop: four blocks of 300 m or so, each ended by braking from 12 to
// 5 m/s and a right-angle turn to the right; back near the start after
// about 3.5 minutes.
std::unique_ptr<Motion> city(const StartPoint& start) {
    // Standing start: 0 to 12 m/s between 5 and 15 s.
    std::vector<Ramp> speed = {{5, 15, 12.0}};
    std::vector<Ramp> heading;
    double t = 15.0;
    for (int corner = 0; corner < 4; ++corner) {
        t += corner == 0 ? 18.0 : 22.0;  // cruising
        // At the first corner t is 33: braking runs from 33 to 39 s, the turn from 38 to 48 s and
        // speeding up from 47 to 53 s. The ramps overlap by a second at both ends of the turn. The
        // -7 and +7 must cancel, or the last ramp of -12 would not end at a standstill.
        speed.push_back({t, t + 6, -7.0});
        heading.push_back({t + 5, t + 15, 90.0});
        speed.push_back({t + 14, t + 20, 7.0});
        t += 20.0;
    }
    speed.push_back({t + 4, t + 14, -12.0});
    return std::make_unique<Motion>(start, speed, heading, 0.0);
}

// Motorway: up to 30 m/s heading east, a long bend of 40 degrees to the left
// over a minute (a radius of about 2.6 km), on and off the brakes.
std::unique_ptr<Motion> motorway(const StartPoint& start) {
    return std::make_unique<Motion>(start, std::vector<Ramp>{{5, 35, 30.0}, {245, 275, -30.0}},
                                    std::vector<Ramp>{{100, 160, -40.0}}, 90.0);
}

// Stops at a line end, so the caller can still recognise a blank line.
const char* skip_space(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

std::unique_ptr<Motion> from_file(const std::string& path, const StartPoint& start,
                                  std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        *error = "no drive called " + path + " and no such file";
        return nullptr;
    }
    std::vector<Ramp> speed, heading;
    double initial_heading = 0.0;
    char line[256];
    int number = 0;
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f)) {
        // Counted before comments and blank lines are skipped, so the error names the line's place
        // in the file.
        ++number;
        const char* p = skip_space(line);
        if (*p == '#' || *p == '\n' || *p == '\r' || *p == '\0') continue;
        // The kind, a comma, and the numbers.
        const char* comma = std::strchr(p, ',');
        // Without a comma the kind is empty, matches no branch below and so rejects the line.
        std::string kind(p, comma ? comma : p);
        while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\t')) kind.pop_back();
        const std::string numbers = comma ? comma + 1 : "";
        double v[3];
        if ((kind == "speed" || kind == "heading") && read_numbers(numbers, v, 3) && v[1] > v[0]) {
            (kind == "speed" ? speed : heading).push_back(Ramp{v[0], v[1], v[2]});
        } else if (kind == "initial_heading" && read_numbers(numbers, v, 1)) {
            initial_heading = v[0];
        } else {
            // The loop tests ok before it reads again, so number stays at the bad line.
            ok = false;
        }
    }
    std::fclose(f);
    if (!ok) {
        *error = path + ":" + std::to_string(number) +
                 ": not \"speed,T0,T1,CHANGE\", \"heading,T0,T1,CHANGE\" (T1 after T0) or "
                 "\"initial_heading,DEG\"";
        return nullptr;
    }
    auto motion = std::make_unique<Motion>(start, speed, heading, initial_heading);
    // Samples the whole drive every 0.1 s. The small tolerance lets rounding pass where ramps such
    // as +12 and -12 cancel to zero.
    for (double t = 0.0; t <= motion->duration(); t += 0.1) {
        if (motion->at(t).speed < -1e-9) {
            *error = path + ": the speed goes below zero at " + std::to_string(t) + " s";
            return nullptr;
        }
    }
    return motion;
}

}  // namespace

const std::vector<DriveInfo>& drives() {
    // Built on the first call and kept until the program ends, so the reference stays valid. A
    // name added here also needs its branch in make_drive, which would otherwise look for a file.
    static const std::vector<DriveInfo> table = {
        {"reference", "north to 12 m/s, a right turn of 60 deg, a stop, a left turn of 90 deg"},
        {"city", "a loop of four blocks, each ended by a right-angle turn at 5 m/s"},
        {"motorway", "east at 30 m/s, a long bend of 40 deg to the left over a minute"},
    };
    return table;
}

std::unique_ptr<Motion> make_drive(const std::string& name, const StartPoint& start,
                                   std::string* error) {
    if (name == "reference") return std::make_unique<Motion>(start);
    if (name == "city") return city(start);
    if (name == "motorway") return motorway(start);
    // A file that shares a built-in name needs a path such as ./city. Only this branch writes
    // *error, so error must not be null here.
    return from_file(name, start, error);
}

}  // namespace sim
