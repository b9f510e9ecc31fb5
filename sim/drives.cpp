#include "drives.h"

#include <cmath>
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

// Residential streets: north up a hill of 6 % and down one of 7 % at
// 10 m/s; a tight right turn at 4 m/s; a stop; a left turn at 5 m/s; a
// straight of a minute at 12 m/s; a right turn at 6 m/s; a stop at 310 s.
std::unique_ptr<Motion> residential(const StartPoint& start) {
    return std::make_unique<Motion>(
        start,
        std::vector<Ramp>{{5, 15, 10.0},
                          {116, 122, -6.0},
                          {128, 136, 5.0},
                          {148, 156, -9.0},
                          {164, 172, 10.0},
                          {180, 186, -5.0},
                          {194, 200, 7.0},
                          {266, 272, -6.0},
                          {284, 290, 4.0},
                          {300, 310, -10.0}},
        std::vector<Ramp>{{121, 129, 90.0}, {186, 194, -90.0}, {272, 284, 90.0}}, 0.0,
        std::vector<Ramp>{{20, 30, 6.0}, {60, 70, -6.0}, {75, 85, -7.0}, {100, 110, 7.0}});
}

// A parking lot: four loops of its aisles, about 70 m and 35 m, clockwise
// at 7 m/s, slowing to 4 m/s at each corner.
std::unique_ptr<Motion> parking(const StartPoint& start) {
    std::vector<Ramp> speed = {{5, 12, 7.0}};
    std::vector<Ramp> heading;
    double t = 12.0;
    for (int corner = 0; corner < 16; ++corner) {
        t += corner % 2 == 0 ? 6.0 : 2.0;  // along a long or a short aisle
        speed.push_back({t, t + 2, -3.0});
        heading.push_back({t + 1, t + 7, 90.0});
        speed.push_back({t + 6, t + 8, 3.0});
        t += 8.0;
    }
    speed.push_back({t + 2, t + 8, -7.0});
    return std::make_unique<Motion>(start, speed, heading, 0.0);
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
    std::vector<Ramp> speed, heading, grade;
    double initial_heading = 0.0;
    char line[256];
    int number = 0;
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f)) {
        ++number;
        const char* p = skip_space(line);
        if (*p == '#' || *p == '\n' || *p == '\r' || *p == '\0') continue;
        // The kind, a comma, and the numbers.
        const char* comma = std::strchr(p, ',');
        std::string kind(p, comma ? comma : p);
        while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\t')) kind.pop_back();
        const std::string numbers = comma ? comma + 1 : "";
        double v[3];
        if ((kind == "speed" || kind == "heading" || kind == "grade") &&
            read_numbers(numbers, v, 3) && v[1] > v[0]) {
            (kind == "speed"     ? speed
             : kind == "heading" ? heading
                                 : grade)
                .push_back(Ramp{v[0], v[1], v[2]});
        } else if (kind == "initial_heading" && read_numbers(numbers, v, 1)) {
            initial_heading = v[0];
        } else {
            ok = false;
        }
    }
    std::fclose(f);
    if (!ok) {
        *error = path + ":" + std::to_string(number) +
                 ": not \"speed,T0,T1,CHANGE\", \"heading,T0,T1,CHANGE\", "
                 "\"grade,T0,T1,CHANGE\" (T1 after T0) or \"initial_heading,DEG\"";
        return nullptr;
    }
    auto motion = std::make_unique<Motion>(start, speed, heading, initial_heading, grade);
    for (double t = 0.0; t <= motion->duration(); t += 0.1) {
        const Truth x = motion->at(t);
        const char* wrong = x.speed < -1e-9 ? "the speed goes below zero"
                            : std::fabs(x.velUp) > 0.08 * std::hypot(x.velNorth, x.velEast) + 1e-9
                                ? "the grade goes beyond 8 %"
                                : nullptr;
        if (wrong) {
            *error = path + ": " + wrong + " at " + std::to_string(t) + " s";
            return nullptr;
        }
    }
    return motion;
}

}  // namespace

const std::vector<DriveInfo>& drives() {
    static const std::vector<DriveInfo> table = {
        {"reference", "north to 12 m/s, a right turn of 60 deg, a stop, a left turn of 90 deg"},
        {"city", "a loop of four blocks, each ended by a right-angle turn at 5 m/s"},
        {"motorway", "east at 30 m/s, a long bend of 40 deg to the left over a minute"},
        {"residential", "hills of 6-7 %, tight turns at 4-6 m/s, a stop, a straight minute"},
        {"parking", "four loops of a parking lot's aisles at 4-7 m/s"},
    };
    return table;
}

std::unique_ptr<Motion> make_drive(const std::string& name, const StartPoint& start,
                                   std::string* error) {
    if (name == "reference") return std::make_unique<Motion>(start);
    if (name == "city") return city(start);
    if (name == "motorway") return motorway(start);
    if (name == "residential") return residential(start);
    if (name == "parking") return parking(start);
    return from_file(name, start, error);
}

}  // namespace sim
