// The inertial unit of a recorded walk as a source of the unit's samples
// (inertial_source.h), which InsUnit plays through its own commands and
// packets: at each poll the last sample it measured (recording_play.h), so
// a poll between two samples gets the same one again. A sample's number is
// its place in the recording, its time the recorded unit's millisecond
// counter (the packet's clock word).
//
// The unit's own attitude, for angle mode, is what a unit works out from
// its samples: roll and pitch from the rates, drawn slowly (kTiltTime)
// towards the tilt that gravity shows, and yaw from the rates alone, 0 at
// the first sample. Roll is right side down, pitch nose up and yaw
// clockwise seen from above (a heading less its start), in degrees.
#pragma once

#include <vector>

#include "inertial_source.h"
#include "recording_play.h"

namespace sim {

class RecordedUnit : public InertialSource {
public:
    static constexpr double kTiltTime = 5.0;  // s

    explicit RecordedUnit(const RecordingPlay& play);

    // The sample the unit has `t` seconds after the run's time 0.
    InertialSample sample_at(double t) override;

private:
    struct Attitude {
        double roll = 0.0, pitch = 0.0, yaw = 0.0;  // deg
    };
    const RecordingPlay& play_;
    std::vector<Attitude> attitude_;  // one per sample
};

}  // namespace sim
