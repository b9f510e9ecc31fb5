// Where an inertial unit's samples come from: the simulated unit bolted in a
// car (BoltedUnit), or a recording played back. InsUnit answers its commands
// and makes its packets from whichever source it is given.
#pragma once

#include <cstdint>

namespace sim {

// One sample of the unit, in its own axes (x forward, y left, z up when
// bolted in square).
struct InertialSample {
    double t = 0.0;                             // s, the sample's time on the unit's clock
    std::uint32_t number = 0;                   // samples taken before this one
    double rate[3] = {0.0, 0.0, 0.0};           // deg/s
    double force[3] = {0.0, 0.0, 0.0};          // g, gravity included (+1 on z level at rest)
    double roll = 0.0, pitch = 0.0, yaw = 0.0;  // deg, as the unit's angle words give them
};

class InertialSource {
public:
    virtual ~InertialSource() = default;
    // The latest sample taken by `t` seconds (the same one again between two
    // samples). Times asked for never go back.
    virtual InertialSample sample_at(double t) = 0;
};

}  // namespace sim
