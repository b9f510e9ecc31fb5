// A real recording of an inertial unit and an RTK receiver carried together,
// read from its folder: the unit's samples (<name>.csv, with the logger's
// time tags in <name>.csv.tag) and the receiver's solution (<name>.pos).
//
// The unit's file has one sample a line, "ax,ay,az,gx,gy,gz,ticks": specific
// force in g, rates in deg/s, the unit's own millisecond counter. The logger
// cut the stream at its start and end, so the first and the last line may be
// partial: either is dropped when it is not a whole sample. Any other line
// that is not one makes the file refused.
//
// Times. The tag file gives the GPS time at which the logger started and the
// logger's millisecond tick at each read. The unit's counter runs at its own
// rate, so the samples' times stretch the counter over the logger's ticks:
// the first sample at the first tag's tick, the last at the last tag's, the
// ones between in proportion to their counters. All times here are seconds
// since 1970 in GPS time (GPS time counted as if it were UTC); UTC is
// kGpsMinusUtc seconds less.
//
// Axes. The recorded unit was held turned roll 180, pitch 0, yaw -90 deg
// from the carrier's forward-right-down axes, which makes its x point left,
// its y back and its z up. At rest and level it reads about +1 g on z, and
// in the walk's turns the centripetal force shows on x positive in left
// turns (positive z rates): both agree with that. The samples are given in
// this system's unit axes (x forward, y left, z up, right-handed; rates by
// the right-hand rule):
//   x = -recorded y,   y = recorded x,   z = recorded z
// for specific force and rates alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// GPS time less UTC at the recording's date (2025): 18 leap seconds.
constexpr double kGpsMinusUtc = 18.0;

struct RecordedSample {
    double time = 0.0;            // of measurement, s since 1970, GPS time
    std::int64_t counter = 0;     // the unit's millisecond counter
    double rate[3] = {0, 0, 0};   // deg/s, the unit's axes (x forward, y left, z up)
    double force[3] = {0, 0, 0};  // specific force in g, gravity included (+1 g up at rest)
};

// One epoch of the receiver's solution.
struct RecordedFix {
    double time = 0.0;  // s since 1970, GPS time
    double utc() const { return time - kGpsMinusUtc; }
    double latitude = 0.0, longitude = 0.0;  // deg, north and east positive
    double height = 0.0;                     // m above the ellipsoid
    int quality = 0;                         // 1 RTK fixed, 2 float, 5 single
    int satellites = 0;
    double sdn = 0.0, sde = 0.0, sdu = 0.0;  // m, standard deviations
    double vn = 0.0, ve = 0.0, vu = 0.0;     // m/s north, east, up
};

// The logger's tag file: its start (GPS time) and, per read, the tick in
// ms since the start.
struct TimeTags {
    double start = 0.0;
    std::vector<std::uint32_t> ticks;
};

struct WalkRecording {
    std::vector<RecordedSample> samples;  // in time order
    std::vector<RecordedFix> fixes;       // in time order
};

// The parts, each from its file's whole content; `name` is the file's name
// for the messages. On a damaged file they return false with *error
// "<name>:<line>: <what>" (the tag file: "<name>: record <n>: <what>").
bool read_time_tags(const std::string& bytes, const std::string& name, TimeTags* tags,
                    std::string* error);
// The samples with their counters, their times not yet set.
bool read_unit_samples(const std::string& text, const std::string& name,
                       std::vector<RecordedSample>* samples, std::string* error);
bool read_solution(const std::string& text, const std::string& name,
                   std::vector<RecordedFix>* fixes, std::string* error);
// Sets each sample's time from its counter, stretched over the tags' first
// and last tick. False when there are fewer than two samples or ticks.
bool stretch_over_tags(const TimeTags& tags, std::vector<RecordedSample>* samples,
                       std::string* error);

// The whole recording in folder `dir`: its one *.csv with the *.csv.tag
// beside it and its one *.pos.
bool read_walk_recording(const std::string& dir, WalkRecording* recording, std::string* error);

}  // namespace sim
