// The inertial unit of a recorded walk as a unit answers its polls: at each
// poll the last sample it measured (recording_play.h), so a poll between two
// samples gets the same one again. Its packet carries the sample's rates
// (before angle mode) or the unit's own attitude (after it), its specific
// force as counts of g with gravity included, its number in the recording
// as the packet counter (word 7) and the recorded unit's millisecond counter
// as its clock (word 9), both to 16 bits.
//
// The unit's own attitude is what a unit in angle mode works out from its
// samples: roll and pitch from the rates, drawn slowly (kTiltTime) towards
// the tilt that gravity shows, and yaw from the rates alone, 0 at the first
// sample. Roll is right side down, pitch nose up and yaw clockwise seen
// from above (a heading less its start), in degrees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording_play.h"

namespace sim {

class RecordedUnit {
public:
    static constexpr double kTiltTime = 5.0;  // s

    explicit RecordedUnit(const RecordingPlay& play);

    struct Attitude {
        double roll = 0.0, pitch = 0.0, yaw = 0.0;  // deg
    };
    struct Reading {
        const RecordedSample* sample = nullptr;
        std::uint16_t counter = 0;   // the sample's number from 1
        std::uint16_t clock_ms = 0;  // the recorded unit's counter
        Attitude attitude;
    };
    // The unit at the PC's UTC `utc`.
    Reading at(double utc) const;
    // Its packet then.
    std::string packet(double utc, bool angle_mode) const;

    const std::vector<Attitude>& attitudes() const { return attitude_; }

private:
    const RecordingPlay& play_;
    std::vector<Attitude> attitude_;  // one per sample
};

}  // namespace sim
